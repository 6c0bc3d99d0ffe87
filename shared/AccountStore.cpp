// AccountStore: reads and writes the account and the ticket defaults in config.ini.
#include "AccountStore.h"

#include "DataProtection.h"
#include "FilePlaces.h"
#include "IniFile.h"
#include "Messages.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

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

namespace {

bool isDottedIpv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (!c.isDigit() || c.unicode() > 0x7f)
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

// Labels of letters, digits, hyphens (and the underscores some hosts have), 1 to 63 characters,
// 253 in all, in their ASCII form; a trailing dot is the root. All-numeric: a dotted IPv4 address.
bool isHostName(const QString &text)
{
    if (text.isEmpty())
        return false;
    bool numeric = true;
    for (const QChar c : text)
        numeric = numeric && ((c.isDigit() && c.unicode() <= 0x7f) || c == QLatin1Char('.'));
    if (numeric)
        return isDottedIpv4(text);
    QString ascii = QString::fromLatin1(QUrl::toAce(text, QUrl::AceProcessingOption::IgnoreIDNWhitelist));
    if (ascii.isEmpty())
        return false;
    if (ascii.endsWith(QLatin1Char('.')))
        ascii.chop(1);
    if (ascii.isEmpty() || ascii.size() > 253)
        return false;
    for (const QString &label : ascii.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                                 || u == '_';
            if (!allowed)
                return false;
        }
    }
    return true;
}

} // namespace

DomainForm DomainHost(const QString &text, QString &host)
{
    // Blanks around the value go when the file is read: they are no part of the host.
    int from = 0;
    int to = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    const QString bare = text.mid(from, to - from);
    if (bare.isEmpty()) {
        host = text;
        return DomainForm::Host;
    }
    if (isHostName(bare)) {
        host = text;
        return DomainForm::Host;
    }
    // A pasted address: what a browser's address bar or a mail would give.
    static const QString addressMarks = QStringLiteral(":/@?#");
    bool looksLikeAddress = false;
    for (const QChar c : bare)
        looksLikeAddress = looksLikeAddress || addressMarks.contains(c);
    if (looksLikeAddress) {
        const QString full = bare.contains(QLatin1String("://")) ? bare : QStringLiteral("http://") + bare;
        const QUrl url(full, QUrl::StrictMode);
        // An international name as the user wrote it, not in its ASCII form.
        const QString urlHost = QUrl::fromAce(QUrl::toAce(url.host(QUrl::FullyDecoded)),
                                              QUrl::AceProcessingOption::IgnoreIDNWhitelist);
        if (url.isValid() && isHostName(urlHost)) {
            host = urlHost;
            return DomainForm::Address;
        }
    }
    host.clear();
    return DomainForm::Invalid;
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

QString AccountPageAddress(const std::string &suffix)
{
    return QString::fromStdString(AccountUrl(LoadAccountSettings(), suffix));
}

QString WebmailAddress()
{
    return QString::fromStdString(WebmailUrl(LoadAccountSettings()));
}

} // namespace tarvik
