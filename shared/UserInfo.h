// UserInfo: the user name and password that an address carries, taken out of what is shown.
#pragma once

#include <QString>

#include <string>

namespace tarvik {

// A text that is an address ("scheme://user:password@host/..."), its user name and password taken
// out ("scheme://host/..."): for every address a user or a browser gets to see (a caption, the
// status text, the account page the browser asks the login for itself). Any other text, and an
// address without user info, comes back unchanged.
QString AddressWithoutUserInfo(const QString &text);
std::string AddressWithoutUserInfo(const std::string &text);

} // namespace tarvik
