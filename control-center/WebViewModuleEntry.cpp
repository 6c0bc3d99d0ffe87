// WebViewModuleEntry: the web view module's one entry point, which the program looks up by name.
#include "Unit2.h"

// C linkage: the program finds it with dlsym, without knowing any C++ name of the module.
extern "C" Q_DECL_EXPORT tarvik::WebViewWindow *tarvik_make_webview()
{
    return new tarvik::TForm2;
}
