// Shell: hands addresses and documents to the desktop's default applications.
#include "Shell.h"

#include "Messages.h"

#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace tarvik::Shell {

QString NoOpenerText()
{
    const bool xdgOpen = !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
    return QStringLiteral("This cannot be opened: no program to open addresses and documents was found.\r\n\r\n")
           + (xdgOpen ? QStringLiteral("xdg-open could not be started.")
                      : QStringLiteral("xdg-open is missing: install the package xdg-utils."));
}

void open(const QString &addressOrPath)
{
    openUrl(QDir::isAbsolutePath(addressOrPath) ? QUrl::fromLocalFile(addressOrPath)
                                                : QUrl(addressOrPath, QUrl::TolerantMode));
}

void openUrl(const QUrl &url)
{
    // Qt's opener starts xdg-open (for a web address also $BROWSER or a browser it knows) and says
    // false only when it could start none: what the opener shows after that is all the user sees.
    if (!QDesktopServices::openUrl(url))
        Messages::error(NoOpenerText());
}

} // namespace tarvik::Shell
