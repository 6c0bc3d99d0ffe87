// tarvikdock: start-up of the tray launcher: its main window, the settings dialog, the icon.
#include "Capabilities.h"
#include "FilePlaces.h"
#include "Fonts.h"
#include "Messages.h"
#include "SingleInstance.h"
#include "Unit1.h"
#include "Unit3.h"
#include "WindowPlacement.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    // Before anything the environment can steer is loaded: no plugin runs with a capability the
    // executable was given (setcap) or its parent passed on.
    const std::string dropped = tarvik::DropCapabilities();
    if (!dropped.empty()) {
        std::fprintf(stderr, "tarvikdock: cannot give up the capabilities it was started with: %s\n", dropped.c_str());
        return 1;
    }

    // --help, --version and a missing display are answered before Qt needs a display.
    std::string out, err;
    const int status = tarvik::PrepareStart(
        argc, argv,
        {"tarvikdock", "The notification-area launcher of Tarvik, the Brellic hosting control center.",
         TARVIK_VERSION, "example.brellic.TarvikDock"},
        &out, &err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    if (status >= 0)
        return status;
    // A copy in a folder that others may write keeps its files per user; it says so once.
    const std::string notice = tarvik::PlacesNotice(tarvik::PlacesFor(tarvik::CurrentPlaceInputs()));
    if (!notice.empty())
        std::fprintf(stderr, "tarvikdock: %s\n", notice.c_str());

    tarvik::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("tarvikdock"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarvik Pingwise Tool"));
    tarvik::Messages::setTitle(QStringLiteral("Tarvik Pingwise Tool"));
    // Windows come and go while the launcher runs on: only Exit ends it.
    app.setQuitOnLastWindowClosed(false);

    // A second launcher in the same session leaves the first one alone.
    tarvik::dock::SingleInstance instance;
    if (!instance.acquire())
        return 0;
    tarvik::InstallFontSubstitutions();

    tarvik::dock::TForm1 form1;
    // The icon goes to the notification area as soon as the main window is loaded; the request
    // leaves at once, so the panel can take the icon while the rest is made.
    form1.startTray();
    QCoreApplication::processEvents();
    tarvik::TForm3 form3;
    form1.setSettingsDialog(&form3);
    return app.exec();
}
