// tarvik: start-up of the control center: creates the long-lived windows and runs the loop.
#include "Capabilities.h"
#include "EngineLogging.h"
#include "FilePlaces.h"
#include "Fonts.h"
#include "Icons.h"
#include "Messages.h"
#include "Unit1.h"
#include "Unit3.h"
#include "Unit6.h"
#include "WebViewModule.h"
#include "WindowPlacement.h"
#include "fmTraceRouteMainU.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    // Before anything the environment can steer is loaded: no plugin runs with a capability the
    // executable was given (setcap) or its parent passed on.
    const std::string dropped = tarvik::DropCapabilities();
    if (!dropped.empty()) {
        std::fprintf(stderr, "tarvik: cannot give up the capabilities it was started with: %s\n", dropped.c_str());
        return 1;
    }

    // --help, --version and a missing display are answered before Qt needs a display.
    std::string out, err;
    const int status = tarvik::PrepareStart(argc, argv,
                                            {"tarvik", "The control center of a Brellic hosting account.",
                                             TARVIK_VERSION, "example.brellic.Tarvik"},
                                            &out, &err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    if (status >= 0)
        return status;
    // A copy in a folder that others may write keeps its files per user; it says so once.
    const std::string notice = tarvik::PlacesNotice(tarvik::PlacesFor(tarvik::CurrentPlaceInputs()));
    if (!notice.empty())
        std::fprintf(stderr, "tarvik: %s\n", notice.c_str());

    tarvik::QuietWebEngineLogging();
    // The web engine, loaded after the first paint, draws through an OpenGL context shared with
    // the application's own, which only exists when asked for before the application is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    tarvik::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("tarvik"));
    tarvik::Messages::setTitle(QStringLiteral("Tarvik XP Client r1.00"));
    tarvik::InstallFontSubstitutions();
    // Every window of the program, the web view's frame and the dialogs included, carries the logo.
    QApplication::setWindowIcon(tarvik::cc::Icons::application());

    // The long-lived windows, in this order; each lives until the program ends.
    tarvik::cc::TForm1 form1;
    tarvik::TForm3 form3;
    // A traceroute tool that is never shown: the menu and the tasks open windows of their own.
    tarvik::cc::TfmTracertMain fmTracertMain;
    fmTracertMain.setAttribute(Qt::WA_QuitOnClose, false);
    tarvik::cc::TForm6 form6(&form1); // the start screen, hidden until the first-run steps show it
    // Only the main window's closing ends the program.
    form3.setAttribute(Qt::WA_QuitOnClose, false);
    form1.setSettingsDialog(&form3);
    form1.setStartScreen(&form6);
    // The web view, last: made once the main window and the first-run steps are on screen, since
    // its browser starts the web engine, which takes a while. It comes from a module loaded only
    // then, so no library of the engine is mapped before the first window has painted. The main
    // window's MDI area owns it.
    form1.setWebViewFactory(tarvik::cc::WebViewFactory(&form1));

    form1.showMaximized();
    return app.exec();
}
