// WebViewModule: the web view module's loader, what stops the engine, and the view interface's members.
#include "WebViewModule.h"

#include "Messages.h"
#include "ProgramFolder.h"
#include "WebViewWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <QWidget>

#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace tarvik::cc {

namespace {

const char ModuleFileName[] = "tarvik_webview.so";
const char EntryPoint[] = "tarvik_make_webview";

const char SandboxCause[] = "The web engine refuses to start as root with its sandbox on.";
const char SandboxRemedy[] = "Start Tarvik as an ordinary user, or, to run it as root, set "
                             "QTWEBENGINE_DISABLE_SANDBOX=1 in its environment (this switches the "
                             "web engine's sandbox off).";
const char HelperCause[] = "The web engine's helper program is missing (looked for %1).";
const char HelperRemedy[] = "Install the package libqt6webenginecore6-bin, or name the program in "
                            "QTWEBENGINEPROCESS_PATH.";
const char ResourcesCause[] = "The web engine's resources are missing (no qtwebengine_resources.pak in %1).";
const char ResourcesRemedy[] = "Install the package libqt6webengine6-data, or name their folder in "
                               "QTWEBENGINE_RESOURCES_PATH.";
const char ModuleCause[] = "The web view module could not be loaded: %1.";
const char ModuleRemedy[] = "Install the web engine's libraries (package libqt6webenginewidgets6), "
                            "or install Tarvik again.";
const char UntrustedCause[] = "%1: the web view module is not loaded.";
const char UntrustedRemedy[] = "Keep Tarvik in a folder of your own that no other user may write (for "
                               "example: chmod go-w on the folder and its files), or install it.";
const char BoxHeading[] = "The web view cannot start, so pages cannot be shown.";
const char BoxFooter[] = "Everything else (settings, tickets, traceroute, the start screen) works as usual.";

// Whether the web engine runs without its sandbox: it reads the switch from the environment, from
// its own flags in the environment and from the program's arguments.
bool sandboxSwitchedOff()
{
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return true;
    QStringList words = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (QCoreApplication::instance())
        words += QCoreApplication::arguments();
    return words.contains(QLatin1String("--no-sandbox"));
}

QStringList helperCandidates()
{
    const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment};
    const QString name = QStringLiteral("/QtWebEngineProcess");
    return {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + name,
            QCoreApplication::applicationDirPath() + name};
}

QStringList resourceCandidates()
{
    const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment};
    const QString data = QLibraryInfo::path(QLibraryInfo::DataPath);
    return {data + QStringLiteral("/resources"), data, QCoreApplication::applicationDirPath()};
}

} // namespace

// Defined here, beside the loader that every program with a web view calls, so that the program
// itself holds the interface's destructor, vtable and type information: the module binds to
// them when it is loaded and carries no copy of its own.
WebViewWindow::WebViewWindow(QWidget *parent)
    : QMdiSubWindow(parent)
{
}

WebViewWindow::~WebViewWindow() = default;

WebViewObstacle FindWebEngineObstacle()
{
    // Checked here because the engine itself, finding the sandbox on as root, ends the process
    // with status 1 from deep inside its start-up, before anything could be shown.
    if ((::geteuid() == 0 || ::getuid() == 0) && !sandboxSwitchedOff())
        return {QString::fromLatin1(SandboxCause), QString::fromLatin1(SandboxRemedy)};

    const QStringList helpers = helperCandidates();
    bool helperFound = false;
    for (const QString &path : helpers) {
        const QFileInfo info(path);
        helperFound = helperFound || (info.isFile() && info.isExecutable());
    }
    if (!helperFound)
        return {QString::fromLatin1(HelperCause).arg(helpers.join(QLatin1String(", "))),
                QString::fromLatin1(HelperRemedy)};

    const QStringList folders = resourceCandidates();
    bool resourcesFound = false;
    for (const QString &folder : folders)
        resourcesFound = resourcesFound || QFileInfo(folder + QStringLiteral("/qtwebengine_resources.pak")).isFile();
    if (!resourcesFound)
        return {QString::fromLatin1(ResourcesCause).arg(folders.join(QLatin1String(", "))),
                QString::fromLatin1(ResourcesRemedy)};
    return {};
}

QString WebViewModulePath()
{
    return QString::fromStdString(ProgramFolder()) + QLatin1String(ModuleFileName);
}

WebViewObstacle FindModuleObstacle(const QString &modulePath, uid_t user)
{
    const std::string why = WhyUntrustedWithFolder(QFile::encodeName(modulePath).toStdString(), user);
    if (why.empty())
        return {};
    return {QString::fromLatin1(UntrustedCause).arg(QString::fromLocal8Bit(why.c_str())),
            QString::fromLatin1(UntrustedRemedy)};
}

WebViewWindow *LoadWebView(const QString &modulePath, WebViewObstacle *obstacle)
{
    // Before anything else: the module's code would run as this user the moment it is loaded.
    WebViewObstacle found = FindModuleObstacle(modulePath);
    if (found.isEmpty())
        found = FindWebEngineObstacle();
    if (found.isEmpty()) {
        // Bound at once (RTLD_NOW): a missing library or symbol shows here, not as a crash at
        // the first call. The module stays loaded until the program ends.
        const QByteArray path = QFile::encodeName(modulePath);
        void *module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        using MakeWebView = WebViewWindow *(*)();
        MakeWebView make = nullptr;
        if (module)
            make = reinterpret_cast<MakeWebView>(::dlsym(module, EntryPoint));
        if (make) {
            if (WebViewWindow *view = make())
                return view;
        }
        const char *why = ::dlerror();
        found = {QString::fromLatin1(ModuleCause).arg(why ? QString::fromLocal8Bit(why) : modulePath),
                 QString::fromLatin1(ModuleRemedy)};
    }
    if (obstacle)
        *obstacle = found;
    return nullptr;
}

QString WebViewObstacleLine(const WebViewObstacle &obstacle)
{
    QString program = QCoreApplication::applicationName();
    if (program.isEmpty())
        program = QStringLiteral("tarvik");
    QString line = program + QLatin1String(": no web view: ") + obstacle.cause + QLatin1Char(' ') + obstacle.remedy;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QString WebViewObstacleBox(const WebViewObstacle &obstacle)
{
    return QString::fromLatin1(BoxHeading) + QLatin1String("\r\n\r\n") + obstacle.cause + QLatin1String("\r\n\r\n")
           + obstacle.remedy + QLatin1String("\r\n\r\n") + QString::fromLatin1(BoxFooter);
}

std::function<WebViewWindow *()> WebViewFactory(QWidget *boxParent, const QString &modulePath)
{
    return [boxParent, modulePath] {
        WebViewObstacle obstacle;
        WebViewWindow *view = LoadWebView(modulePath, &obstacle);
        if (!view) {
            std::fprintf(stderr, "%s\n", qPrintable(WebViewObstacleLine(obstacle)));
            std::fflush(stderr);
            Messages::error(WebViewObstacleBox(obstacle), boxParent);
        }
        return view;
    };
}

} // namespace tarvik::cc
