// Shell: hands addresses and documents to the desktop's default applications.
#include "Shell.h"

#include "Messages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tarvik::Shell {

namespace {

// xdg-open's own exit status when it found no way at all to open the file.
constexpr int XdgOpenNoMethod = 3;

} // namespace

QString NoOpenerText()
{
    const bool xdgOpen = !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
    return QStringLiteral("This cannot be opened: no program to open addresses and documents was found.\r\n\r\n")
           + (xdgOpen ? QStringLiteral("xdg-open could not be started.")
                      : QStringLiteral("xdg-open is missing: install the package xdg-utils."));
}

QString NoViewerText(const QString &path, const QString &openerSaid)
{
    const QFileInfo file(path);
    const QString kind = file.suffix().isEmpty() ? QMimeDatabase().mimeTypeForFile(file).comment()
                                                 : file.suffix().toUpper();
    QString text = QStringLiteral("%1 could not be opened: no program for %2 files was found.\r\n\r\n"
                                  "Install one, or choose one for them in the desktop's settings.")
                       .arg(file.fileName(), kind);
    if (!openerSaid.isEmpty())
        text += QStringLiteral("\r\n\r\n") + openerSaid;
    return text;
}

void open(const QString &addressOrPath)
{
    openUrl(QDir::isAbsolutePath(addressOrPath) ? QUrl::fromLocalFile(addressOrPath)
                                                : QUrl(addressOrPath, QUrl::TolerantMode));
}

void openUrl(const QUrl &url)
{
    // A document goes to xdg-open, watched: it says at its end whether any program took the
    // file, and without a viewer for the type that would otherwise reach only standard error.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (url.isLocalFile() && !xdgOpen.isEmpty()) {
        auto *opener = new QProcess(QCoreApplication::instance());
        opener->setProgram(xdgOpen);
        opener->setArguments({url.toLocalFile()});
        opener->setStandardInputFile(QProcess::nullDevice());
        opener->setStandardOutputFile(QProcess::nullDevice());
        const QString path = url.toLocalFile();
        QObject::connect(opener, &QProcess::finished, opener, [opener, path](int code, QProcess::ExitStatus status) {
            opener->deleteLater();
            if (status != QProcess::NormalExit || code != XdgOpenNoMethod)
                return;
            const QStringList said =
                QString::fromLocal8Bit(opener->readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            Messages::error(NoViewerText(path, said.isEmpty() ? QString() : said.last().trimmed()));
        });
        QObject::connect(opener, &QProcess::errorOccurred, opener, [opener](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            opener->deleteLater();
            Messages::error(NoOpenerText());
        });
        opener->start();
        return;
    }
    // Qt's opener starts xdg-open (for a web address also $BROWSER or a browser it knows) and says
    // false only when it could start none: what the opener shows after that is all the user sees.
    if (!QDesktopServices::openUrl(url))
        Messages::error(NoOpenerText());
}

} // namespace tarvik::Shell
