// ProxyLibrary: the system's proxy settings through libproxy, loaded at the first question.
#pragma once

#include <QStringList>
#include <QUrl>

namespace tarvik {

// The proxies the system (environment variables, the desktop's settings, a PAC script) names for
// url, best first, as libproxy gives them: "direct://", "http://host:port", "socks5://host:port",
// with a login as user info where one is set. libproxy and what it loads are mapped only once the
// program first asks (the tray launcher sits idle without them); where it cannot be loaded, a
// direct connection.
QStringList SystemProxies(const QUrl &url);

} // namespace tarvik
