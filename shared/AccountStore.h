// AccountStore: config.ini, the account, the ticket defaults, account URLs.
#pragma once

#include <string>

namespace tarvik {

// The hosting account, section "Account Information" (keys "domain", "username", "p").
struct AccountSettings {
    std::string domain;
    std::string username;
    std::string password;
};

// What the support ticket dialog remembers, section "Ticket".
struct TicketDefaults {
    std::string name;
    std::string email;
    std::string secondary;
    std::string domain;
    std::string username;
    std::string password;
};

// Where config.ini and r.htm (the provider's reply to the last message sent) live: FilePlaces.h.
std::string ConfigFilePath();
std::string ReplyFilePath();

// Each reads or writes the file afresh; the overloads without a path use ConfigFilePath().
// Passwords are stored protected for the current user; a clear stored password reads as itself
// and is protected by the next save. Writes raise IniError ("Unable to write to <path>").
AccountSettings LoadAccountSettings();
AccountSettings LoadAccountSettings(const std::string &iniPath);
void SaveAccountSettings(const AccountSettings &account);
void SaveAccountSettings(const AccountSettings &account, const std::string &iniPath);
TicketDefaults LoadTicketDefaults();
TicketDefaults LoadTicketDefaults(const std::string &iniPath);
void SaveTicketDefaults(const TicketDefaults &ticket);
void SaveTicketDefaults(const TicketDefaults &ticket, const std::string &iniPath);

// The file test of the account-configured check: "domain", "username" and "p" all hold text.
bool AccountComplete();
bool AccountComplete(const std::string &iniPath);

// "http://" + user + ":" + password + "@" + domain + suffix, user and password percent-encoded
// as URL user info (everything but ASCII letters, digits and "-._~" as %XX, upper case).
std::string AccountUrl(const AccountSettings &account, const std::string &suffix);
// "http://" + domain + "/webmail/".
std::string WebmailUrl(const AccountSettings &account);

} // namespace tarvik
