// AccountCheck: the account-configured check both programs run, and the addresses of the pages.
#pragma once

#include "AccountStore.h"

#include <QString>

#include <string>

class QWidget;

namespace tarvik {

class TForm3;

// The body of each program's okconfig: true when config.ini holds a domain, a user name and a
// password. Otherwise shows the welcome message (over parent), then the settings dialog without
// waiting for it, and returns false.
bool CheckAccountConfigured(TForm3 *settings, QWidget *parent);

// Shows the one settings dialog modelessly and brings it to the front.
void ShowSettingsDialog(TForm3 *settings);

// The address of a page of the account, read afresh from config.ini: the account URL with the
// suffix (":2082/frontend/..."), with the user name and password as its user info.
QString AccountPageAddress(const std::string &suffix);
// The same page without user info, for the browser to ask for the login itself.
std::string AccountUrlWithoutUserInfo(const AccountSettings &account, const std::string &suffix);
// The webmail address of the account, read afresh from config.ini.
QString WebmailAddress();
// The provider's public and billing pages: the site's address followed by the path.
QString ProviderPageAddress(const char *path);
QString BillingPageAddress(const char *path);

} // namespace tarvik
