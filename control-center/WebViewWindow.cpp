// WebViewWindow: the web view's interface towards the main window (its signals live here).
#include "WebViewWindow.h"

namespace tarvik {

WebViewWindow::WebViewWindow(QWidget *parent)
    : QMdiSubWindow(parent)
{
}

WebViewWindow::~WebViewWindow() = default;

} // namespace tarvik
