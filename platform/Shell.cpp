// Shell: hands addresses and documents to the desktop's default applications.
#include "Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace tarvik::Shell {

void open(const QString &addressOrPath)
{
    const QUrl url = QDir::isAbsolutePath(addressOrPath) ? QUrl::fromLocalFile(addressOrPath)
                                                         : QUrl(addressOrPath, QUrl::TolerantMode);
    // What the desktop shows when nothing can open it is all the user sees.
    QDesktopServices::openUrl(url);
}

} // namespace tarvik::Shell
