// tarvikdock: start-up of the tray launcher: its main window and the icon.
#include "Fonts.h"
#include "HandOverListener.h"
#include "Messages.h"
#include "ProgramStart.h"
#include "SingleInstance.h"
#include "Unit1.h"
#include "WindowPlacement.h"

int main(int argc, char *argv[])
{
    const int status = tarvik::BeginStart(
        argc, argv,
        {"tarvikdock", "The notification-area launcher of Tarvik, the Brellic hosting control center.",
         TARVIK_VERSION, "example.brellic.TarvikDock"});
    if (status >= 0)
        return status;
    // A second launcher in the same session leaves the first one alone and ends.
    tarvik::SingleInstance instance(tarvik::RuntimeFolder(), "tarvikdock", tarvik::SingleInstance::SessionDisplay());
    if (!instance.claim())
        return 0;

    tarvik::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("tarvikdock"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarvik Pingwise Tool"));
    tarvik::Messages::setTitle(QStringLiteral("Tarvik Pingwise Tool"));
    // Windows come and go while the launcher runs on: only Exit ends it.
    app.setQuitOnLastWindowClosed(false);
    tarvik::InstallFontSubstitutions();

    tarvik::dock::TForm1 form1;
    // The icon goes to the notification area as soon as the main window is loaded. Nothing else
    // is made at start: the settings dialog and the other dialogs come when first asked for.
    form1.startTray();
    return app.exec();
}
