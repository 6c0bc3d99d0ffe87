// AccountStore: reads and writes the account and the ticket defaults in config.ini.
#include "AccountStore.h"

#include "DataProtection.h"
#include "FilePlaces.h"
#include "IniFile.h"
#include "Messages.h"

#include <QStringDecoder>

#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace tarvik {

namespace {

const char *const AccountSection = "Account Information";
const char *const TicketSection = "Ticket";

std::string readPassword(const IniFile &ini, const char *section, const char *key)
{
    return DataProtection::ForCurrentUser().Unprotect(ini.ReadString(section, key));
}

const char *const KeyReplacedText =
    "The password key %1 could not be used (it was damaged, or it belongs to another user). "
    "It has been moved to %2 and a new key made.\r\n\r\n"
    "The passwords stored before can no longer be read: enter them again.";

// A save writes all of its keys or none: every value is checked before anything is written.
void checkValues(const IniFile &ini, std::initializer_list<std::pair<const char *, const std::string *>> fields,
                 const std::string &password)
{
    for (const auto &field : fields) {
        switch (CheckStoredValue(*field.second)) {
        case ValueFault::None:
            break;
        case ValueFault::LineBreak:
            ini.CheckValue(*field.second);
            break;
        case ValueFault::TooLong:
            throw std::runtime_error(std::string("The ") + field.first + " is too long to be saved.");
        }
    }
    ini.CheckValue(password);
    if (CheckStoredValue(password, true) == ValueFault::TooLong)
        throw std::runtime_error("The password is too long to be saved.");
}

std::string protectPassword(const std::string &clear)
{
    const DataProtection protection = DataProtection::ForCurrentUser();
    bool keyReplaced = false;
    std::string sealed = protection.Protect(clear, &keyReplaced);
    if (keyReplaced)
        Messages::information(QString::fromUtf8(KeyReplacedText)
                                  .arg(QString::fromStdString(protection.KeyFilePath()),
                                       QString::fromStdString(protection.DamagedKeyFilePath())));
    return sealed;
}

} // namespace

AccountSettings LoadAccountSettings()
{
    return LoadAccountSettings(ConfigFilePath());
}

AccountSettings LoadAccountSettings(const std::string &iniPath)
{
    const IniFile ini(iniPath);
    AccountSettings account;
    account.domain = ini.ReadString(AccountSection, "domain");
    account.username = ini.ReadString(AccountSection, "username");
    account.password = readPassword(ini, AccountSection, "p");
    return account;
}

void SaveAccountSettings(const AccountSettings &account)
{
    SaveAccountSettings(account, ConfigFilePath());
}

void SaveAccountSettings(const AccountSettings &account, const std::string &iniPath)
{
    IniFile ini(iniPath);
    checkValues(ini, {{"domain", &account.domain}, {"username", &account.username}}, account.password);
    const std::string password = protectPassword(account.password);
    ini.WriteStrings(AccountSection, {{"domain", account.domain}, {"username", account.username}, {"p", password}});
}

TicketDefaults LoadTicketDefaults()
{
    return LoadTicketDefaults(ConfigFilePath());
}

TicketDefaults LoadTicketDefaults(const std::string &iniPath)
{
    const IniFile ini(iniPath);
    TicketDefaults ticket;
    ticket.name = ini.ReadString(TicketSection, "name");
    ticket.email = ini.ReadString(TicketSection, "email");
    ticket.secondary = ini.ReadString(TicketSection, "secondary");
    ticket.domain = ini.ReadString(TicketSection, "domain");
    ticket.username = ini.ReadString(TicketSection, "username");
    ticket.password = readPassword(ini, TicketSection, "pass");
    return ticket;
}

void SaveTicketDefaults(const TicketDefaults &ticket)
{
    SaveTicketDefaults(ticket, ConfigFilePath());
}

void SaveTicketDefaults(const TicketDefaults &ticket, const std::string &iniPath)
{
    IniFile ini(iniPath);
    checkValues(ini,
                {{"name", &ticket.name}, {"e-mail address", &ticket.email}, {"secondary e-mail", &ticket.secondary}, {"domain", &ticket.domain}, {"username", &ticket.username}},
                ticket.password);
    const std::string password = protectPassword(ticket.password);
    ini.WriteStrings(TicketSection, {{"name", ticket.name},
                                     {"email", ticket.email},
                                     {"secondary", ticket.secondary},
                                     {"domain", ticket.domain},
                                     {"username", ticket.username},
                                     {"pass", password}});
}

ValueFault CheckStoredValue(const std::string &value, bool isPassword)
{
    if (value.find_first_of("\r\n") != std::string::npos)
        return ValueFault::LineBreak;
    const std::size_t stored = isPassword ? DataProtection::ProtectedSize(value.size()) : value.size();
    return stored > IniFile::MaxValueLength ? ValueFault::TooLong : ValueFault::None;
}

QString FieldText(const std::string &stored)
{
    const QByteArrayView bytes(stored.data(), static_cast<qsizetype>(stored.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

std::string StoredText(const QString &field, const std::string &stored)
{
    if (field == FieldText(stored))
        return stored;
    return field.toStdString();
}

bool AccountComplete()
{
    return AccountComplete(ConfigFilePath());
}

bool AccountComplete(const std::string &iniPath)
{
    const IniFile ini(iniPath);
    if (ini.ReadString(AccountSection, "domain").empty())
        return false;
    if (ini.ReadString(AccountSection, "username").empty())
        return false;
    // A protected password that cannot be opened for this user reads as empty: not configured.
    return !readPassword(ini, AccountSection, "p").empty();
}

namespace {

std::string encodeUserInfo(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

} // namespace

std::string AccountUrl(const AccountSettings &account, const std::string &suffix)
{
    return "http://" + encodeUserInfo(account.username) + ":" + encodeUserInfo(account.password) + "@"
           + account.domain + suffix;
}

std::string WebmailUrl(const AccountSettings &account)
{
    return "http://" + account.domain + "/webmail/";
}

} // namespace tarvik
