// WebViewModule: loads the web view module after the first paint, or says why the engine cannot run.
#pragma once

#include <QString>

#include <functional>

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

// Loads the module at modulePath and makes a web view from it (no parent: the main window's MDI
// area takes it). Null when the module is not to be trusted, the engine cannot run here or the
// module cannot be loaded, with the reason in *obstacle.
WebViewWindow *LoadWebView(const QString &modulePath, WebViewObstacle *obstacle);

// The program's way to make its web view: LoadWebView with the module at modulePath (the one
// beside the program unless given); when that fails, one line on standard error and one error
// box (parented to boxParent) say what is missing and what to do, and the program goes on
// without pages.
std::function<WebViewWindow *()> WebViewFactory(QWidget *boxParent, const QString &modulePath = WebViewModulePath());

// The texts of that report: the line on standard error and the box.
QString WebViewObstacleLine(const WebViewObstacle &obstacle);
QString WebViewObstacleBox(const WebViewObstacle &obstacle);

} // namespace tarvik::cc
