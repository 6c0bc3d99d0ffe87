// AccountStore: reads and writes the account and the ticket defaults in config.ini.
#include "AccountStore.h"

#include "DataProtection.h"
#include "FilePlaces.h"
#include "IniFile.h"

#include <initializer_list>
#include <stdexcept>

namespace tarvik {

namespace {

const char *const AccountSection = "Account Information";
const char *const TicketSection = "Ticket";

std::string readPassword(const IniFile &ini, const char *section, const char *key)
{
    return DataProtection::ForCurrentUser().Unprotect(ini.ReadString(section, key));
}

// A save writes all of its keys or none: every value is checked before the first is written.
void checkValues(const IniFile &ini, std::initializer_list<const std::string *> values)
{
    for (const std::string *value : values)
        ini.CheckValue(*value);
}

std::string protectPassword(const std::string &clear)
{
    std::string sealed = DataProtection::ForCurrentUser().Protect(clear);
    // A value longer than a read returns would come back cut, and so unreadable.
    if (sealed.size() > IniFile::MaxValueLength)
        throw std::runtime_error("The password is too long to be saved.");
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
    checkValues(ini, {&account.domain, &account.username, &account.password});
    const std::string password = protectPassword(account.password);
    ini.WriteString(AccountSection, "domain", account.domain);
    ini.WriteString(AccountSection, "username", account.username);
    ini.WriteString(AccountSection, "p", password);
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
    checkValues(ini, {&ticket.name, &ticket.email, &ticket.secondary, &ticket.domain, &ticket.username,
                      &ticket.password});
    const std::string password = protectPassword(ticket.password);
    ini.WriteString(TicketSection, "name", ticket.name);
    ini.WriteString(TicketSection, "email", ticket.email);
    ini.WriteString(TicketSection, "secondary", ticket.secondary);
    ini.WriteString(TicketSection, "domain", ticket.domain);
    ini.WriteString(TicketSection, "username", ticket.username);
    ini.WriteString(TicketSection, "pass", password);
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
