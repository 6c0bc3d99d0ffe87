// AccountCheck: the account-configured check both programs run, and the provider's page addresses.
#pragma once

#include "AccountStore.h"

#include <QString>

#include <functional>

class QWidget;

namespace tarvik {

class TForm3;

// The body of each program's okconfig: true when config.ini holds a domain, a user name and a
// password. Otherwise shows the welcome message (over parent), then the settings dialog that
// settings gives (asked for only then: a program may make it on first use) without waiting for
// it, and returns false.
bool CheckAccountConfigured(const std::function<TForm3 *()> &settings, QWidget *parent);

// Shows the one settings dialog modelessly and brings it to the front.
void ShowSettingsDialog(TForm3 *settings);

// The provider's public and billing pages: the site's address followed by the path.
QString ProviderPageAddress(const char *path);
QString BillingPageAddress(const char *path);

} // namespace tarvik
