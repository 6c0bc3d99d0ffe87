// WebViewModuleEntry: the web view module's one entry point, which the program looks up by name.
#include "Unit2.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

// C linkage: the program finds it with dlsym, without knowing any C++ name of the module.
extern "C" Q_DECL_EXPORT tarvik::cc::WebViewWindow *tarvik_make_webview()
{
    // What the engine sets up for itself when it is linked into a program, before the program's
    // application object exists; loaded later, it is set here, before its first window.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
    return new tarvik::cc::TForm2;
}
