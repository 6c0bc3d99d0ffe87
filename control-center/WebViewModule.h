// WebViewModule: loads the web view module, decides when its view joins the main window, or says
// why the engine cannot run.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

class QWidget;

namespace tarvik::cc {

class WebViewWindow;

// Why the web view cannot start in this process, found before anything of the engine is loaded:
// what is wrong, and what the user can do about it. Empty when nothing stands in the way.
struct WebViewObstacle {
    QString cause;
    QString remedy;
    bool isEmpty() const { return cause.isEmpty(); }
};

// What the web engine would refuse in this process: running as root with its sandbox on (it
// ends the whole program then, silently), its helper program or its resources missing.
WebViewObstacle FindWebEngineObstacle();

// The module file the program loads: "tarvik_webview.so" in the program's folder.
QString WebViewModulePath();

// Why the module at modulePath must not be loaded by user: it, or the folder that holds it,
// belongs to someone else than user and root or may be written by other users, who could put
// their own code in its place. Empty when it may be loaded.
WebViewObstacle FindModuleObstacle(const QString &modulePath, uid_t user = ::geteuid());

// The web view module of this process. Loading it maps the web engine's libraries and runs their
// static initialisers, which takes a while: startLoading() does that on a thread of its own, so
// that it overlaps what the GUI thread does meanwhile (the start screen's showing and painting, as
// WebViewJoin starts it). Only the loading runs there; the view is made on the GUI thread
// (makeView).
class WebViewModule {
public:
    explicit WebViewModule(QString modulePath = WebViewModulePath());
    ~WebViewModule(); // waits for a loading still under way
    WebViewModule(const WebViewModule &) = delete;
    WebViewModule &operator=(const WebViewModule &) = delete;

    // Checks first what stands in the way (nothing of the module runs before): when nothing does,
    // starts loading the module on a thread. Called on the GUI thread once the application object
    // exists (the engine's initialiser looks for the application's shared OpenGL context). Once:
    // later calls do nothing.
    void startLoading();
    // A web view of the module (no parent: the main window's MDI area takes it), made on the GUI
    // thread: starts the loading when nothing did, and waits for it.
    // Null when the module is not to be trusted, the engine cannot run here or the module cannot
    // be loaded, with the reason in *obstacle.
    WebViewWindow *makeView(WebViewObstacle *obstacle);

private:
    void load(); // on the loader's thread, or on the GUI thread when there is none

    QString m_path;
    bool m_checked = false;
    bool m_loaded = false;
    WebViewObstacle m_obstacle; // found by the check
    std::thread m_loader;
    void *m_handle = nullptr; // set by the loader, read once it has been joined
    std::string m_loadError;  // dlerror() of a failed load, taken on the thread that loaded
};

// Loads the module at modulePath now and makes a web view from it (WebViewModule::makeView).
WebViewWindow *LoadWebView(const QString &modulePath, WebViewObstacle *obstacle);

// The program's way to make its web view: the module's view (the one beside the program unless
// given); when there is none, one line on standard error and one error box (parented to boxParent)
// say what is missing and what to do, and the program goes on without pages.
std::function<WebViewWindow *()> WebViewFactory(QWidget *boxParent, std::shared_ptr<WebViewModule> module);
std::function<WebViewWindow *()> WebViewFactory(QWidget *boxParent, const QString &modulePath = WebViewModulePath());

// When the web view joins the main window. Once the main window's first-run steps are done (its
// task list has painted), prepare runs (the module starts loading); the view is made (makeView)
// once the start screen those steps brought up has painted too (or 2 s later, should that paint
// not come), at once without a start screen: the user sees the main window, its task list and the
// start screen before the engine starts. The view is made once and handed to joined, null when
// there is none (the factory has said why). All of it runs behind the error boundary, over owner.
class WebViewJoin : public QObject {
public:
    WebViewJoin(std::function<WebViewWindow *()> makeView, std::function<void()> prepare,
                std::function<void(WebViewWindow *)> joined, QWidget *owner);

    // The main window has run its first-run steps; startScreen is the start screen, when it is up.
    void firstRunDone(QWidget *startScreen);

private:
    void join();

    std::function<WebViewWindow *()> m_makeView;
    std::function<void()> m_prepare;
    std::function<void(WebViewWindow *)> m_joined;
    QPointer<QWidget> m_owner;
};

// The texts of that report: the line on standard error and the box.
QString WebViewObstacleLine(const WebViewObstacle &obstacle);
QString WebViewObstacleBox(const WebViewObstacle &obstacle);

} // namespace tarvik::cc
