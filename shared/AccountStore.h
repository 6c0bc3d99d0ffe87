// AccountStore: config.ini, the account, the ticket defaults, account URLs.
#pragma once

#include <QString>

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
// and is protected by the next save. Writes raise IniError ("Unable to write to <path>"), or a
// std::runtime_error naming a field too long to be saved ("The domain is too long to be saved.");
// each record (account, ticket) is written whole in one replacement of the file, or not at all.
// When the password key had to be replaced, the user is told once that the stored passwords
// must be entered again.
AccountSettings LoadAccountSettings();
AccountSettings LoadAccountSettings(const std::string &iniPath);
void SaveAccountSettings(const AccountSettings &account);
void SaveAccountSettings(const AccountSettings &account, const std::string &iniPath);
TicketDefaults LoadTicketDefaults();
TicketDefaults LoadTicketDefaults(const std::string &iniPath);
void SaveTicketDefaults(const TicketDefaults &ticket);
void SaveTicketDefaults(const TicketDefaults &ticket, const std::string &iniPath);

// Why a value cannot go to config.ini as it is: a line break would add lines to the file; a value
// longer than a read returns (for a password: once sealed) would come back cut.
enum class ValueFault { None,
                        LineBreak,
                        TooLong };
ValueFault CheckStoredValue(const std::string &value, bool isPassword = false);

// What a text typed or pasted into the domain field is as a host. Host: a domain name (also
// an international one) or a dotted IPv4 address, as it stands; blanks around it, which the file
// drops anyway, and a text of blanks only pass too. Address: a web address or "host:port/path" -
// host holds the host alone, without scheme, user info, port or path. Invalid: neither (a blank
// inside, a label too long, a character no host name has...).
enum class DomainForm { Host,
                        Address,
                        Invalid };
DomainForm DomainHost(const QString &text, QString &host);

// A stored text as an edit shows it: its UTF-8 reading when it is valid UTF-8, else its Latin-1
// reading (a file written with another system's single-byte code page).
QString FieldText(const std::string &stored);
// What an edit's text is saved as: the stored bytes themselves while the edit still shows them
// as FieldText did, so a value in another code page keeps its bytes; else the text as UTF-8.
std::string StoredText(const QString &field, const std::string &stored);

// The file test of the account-configured check: "domain", "username" and "p" all hold text.
bool AccountComplete();
bool AccountComplete(const std::string &iniPath);

// "http://" + user + ":" + password + "@" + domain + suffix, user and password percent-encoded
// as URL user info (everything but ASCII letters, digits and "-._~" as %XX, upper case).
std::string AccountUrl(const AccountSettings &account, const std::string &suffix);
// "http://" + domain + "/webmail/".
std::string WebmailUrl(const AccountSettings &account);
// The address of a page of the account, read afresh from config.ini: AccountUrl with the suffix
// (":2082/frontend/..."). Without the login, for a browser that asks for it itself:
// AddressWithoutUserInfo (UserInfo.h) of AccountUrl.
QString AccountPageAddress(const std::string &suffix);
// The webmail address of the account, read afresh from config.ini.
QString WebmailAddress();

} // namespace tarvik
