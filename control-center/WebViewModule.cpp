// WebViewModule: the web view module's loader, when its view joins, what stops the engine, and the view
// interface's members.
#include "WebViewModule.h"

#include "Messages.h"
#include "ProgramFolder.h"
#include "StartTiming.h"
#include "WebViewWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <dlfcn.h>
#include <system_error>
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

WebViewModule::WebViewModule(QString modulePath)
    : m_path(std::move(modulePath))
{
}

WebViewModule::~WebViewModule()
{
    // The program may end while the engine's initialisers still run: they finish first.
    if (m_loader.joinable())
        m_loader.join();
}

void WebViewModule::startLoading()
{
    if (m_checked)
        return;
    m_checked = true;
    // Before anything else: the module's code would run as this user the moment it is loaded.
    m_obstacle = FindModuleObstacle(m_path);
    if (m_obstacle.isEmpty())
        m_obstacle = FindWebEngineObstacle();
    if (!m_obstacle.isEmpty())
        return;
    // dlopen may run on any thread. The engine's initialiser, run by it, finds the application
    // and its shared OpenGL context made already and only reads them; nothing else of the engine
    // starts before the GUI thread makes the view. Without a thread, makeView loads it.
    try {
        m_loader = std::thread([this] { load(); });
    } catch (const std::system_error &) {
    }
}

void WebViewModule::load()
{
    // Bound at once (RTLD_NOW): a missing library or symbol shows here, not as a crash at the
    // first call. The module stays loaded until the program ends.
    m_handle = ::dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
    // dlerror() is the calling thread's: taken here.
    const char *why = m_handle ? nullptr : ::dlerror();
    m_loadError = why ? why : "";
    m_loaded = true;
}

WebViewWindow *WebViewModule::makeView(WebViewObstacle *obstacle)
{
    startLoading();
    WebViewObstacle found = m_obstacle;
    if (found.isEmpty()) {
        if (m_loader.joinable())
            m_loader.join();
        if (!m_loaded)
            load();
        const char *why = m_loadError.empty() ? nullptr : m_loadError.c_str();
        using MakeWebView = WebViewWindow *(*)();
        MakeWebView make = nullptr;
        if (m_handle) {
            make = reinterpret_cast<MakeWebView>(::dlsym(m_handle, EntryPoint));
            if (!make)
                why = ::dlerror();
        }
        if (make) {
            if (WebViewWindow *view = make())
                return view;
        }
        found = {QString::fromLatin1(ModuleCause).arg(why ? QString::fromLocal8Bit(why) : m_path),
                 QString::fromLatin1(ModuleRemedy)};
    }
    if (obstacle)
        *obstacle = found;
    return nullptr;
}

WebViewWindow *LoadWebView(const QString &modulePath, WebViewObstacle *obstacle)
{
    return WebViewModule(modulePath).makeView(obstacle);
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

std::function<WebViewWindow *()> WebViewFactory(QWidget *boxParent, std::shared_ptr<WebViewModule> module)
{
    return [boxParent, module] {
        WebViewObstacle obstacle;
        WebViewWindow *view = module->makeView(&obstacle);
        if (!view) {
            std::fprintf(stderr, "%s\n", qPrintable(WebViewObstacleLine(obstacle)));
            std::fflush(stderr);
            Messages::error(WebViewObstacleBox(obstacle), boxParent);
        }
        return view;
    };
}

std::function<WebViewWindow *()> WebViewFactory(QWidget *boxParent, const QString &modulePath)
{
    return WebViewFactory(boxParent, std::make_shared<WebViewModule>(modulePath));
}

WebViewJoin::WebViewJoin(std::function<WebViewWindow *()> makeView, std::function<void()> prepare,
                         std::function<void(WebViewWindow *)> joined, QWidget *owner)
    : QObject(owner)
    , m_makeView(std::move(makeView))
    , m_prepare(std::move(prepare))
    , m_joined(std::move(joined))
    , m_owner(owner)
{
}

void WebViewJoin::firstRunDone(QWidget *startScreen)
{
    // The module loads beside the start screen's showing and painting; the main window and its
    // task list have painted without it.
    if (m_prepare) {
        const auto prepare = std::move(m_prepare);
        m_prepare = nullptr;
        RunHandled(m_owner, prepare);
    }
    // The web view's browser starts its engine, which holds up the GUI thread a while: let the
    // start screen paint first. Should that paint not come (or no start screen be up), the web
    // view joins all the same.
    const bool startScreenUp = startScreen && startScreen->isVisible();
    if (startScreenUp)
        AfterFirstPaint(startScreen, [self = QPointer<WebViewJoin>(this)] {
            if (self)
                self->join();
        });
    QTimer::singleShot(startScreenUp ? 2000 : 0, this, [this] { join(); });
}

void WebViewJoin::join()
{
    if (!m_makeView)
        return;
    // Once only: a factory that found no engine has said so, and says it no more.
    const auto makeView = std::move(m_makeView);
    m_makeView = nullptr;
    RunHandled(m_owner, [&] { m_joined(makeView()); });
}

} // namespace tarvik::cc
