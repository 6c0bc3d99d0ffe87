// tarvik: start-up of the control center: creates the long-lived windows and runs the loop.
#include "EngineLogging.h"
#include "Fonts.h"
#include "HandOverListener.h"
#include "Icons.h"
#include "Messages.h"
#include "ProgramStart.h"
#include "SingleInstance.h"
#include "Unit1.h"
#include "Unit3.h"
#include "Unit6.h"
#include "WebViewModule.h"
#include "WindowPlacement.h"
#include "fmTraceRouteMainU.h"

#include <cstdio>
#include <memory>

namespace {
// What a second start asks of the first, and how long it waits for the first to act on it (a
// first that is itself still starting may take a while to serve its socket).
constexpr char HandOverRequest[] = "show";
constexpr int HandOverTimeoutMs = 20000;
} // namespace

int main(int argc, char *argv[])
{
    const int status = tarvik::BeginStart(argc, argv,
                                          {"tarvik", "The control center of a Brellic hosting account.",
                                           TARVIK_VERSION, "example.brellic.Tarvik"});
    if (status >= 0)
        return status;
    // One control center per user and display, since two web engines must never share the
    // account's profile folder: a second start brings the first forward and ends.
    tarvik::SingleInstance instance(tarvik::RuntimeFolder(), "tarvik", tarvik::SingleInstance::SessionDisplay());
    switch (instance.start(HandOverRequest, HandOverTimeoutMs)) {
    case tarvik::SingleInstance::Start::Running:
        return 0;
    case tarvik::SingleInstance::Start::NoAnswer:
        std::fprintf(stderr, "tarvik: a control center of this user runs on this display already but does not "
                             "answer; end it and start again\n");
        return 1;
    case tarvik::SingleInstance::Start::First:
    case tarvik::SingleInstance::Start::NoPlace:
        break;
    }

    tarvik::QuietWebEngineLogging();
    // The web engine draws through an OpenGL context shared with the application's own, which
    // only exists when asked for before the application is made.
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
    // The web view, last: it comes from a module, loaded on a thread of its own once the main
    // window has painted, and is made once the first-run steps are on screen too, since its
    // browser starts the web engine, which holds up the GUI thread a while (WebViewJoin decides
    // when). The main window's MDI area owns it.
    const auto webViewModule = std::make_shared<tarvik::cc::WebViewModule>();
    form1.setWebViewFactory(tarvik::cc::WebViewFactory(&form1, webViewModule),
                            [webViewModule] { webViewModule->startLoading(); });

    tarvik::HandOverListener handOver(instance, [&form1](const std::string &request) {
        if (request == HandOverRequest)
            form1.handOver();
    });
    form1.showMaximized();
    return app.exec();
}
