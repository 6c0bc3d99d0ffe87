// tarvikdock: start-up of the tray launcher: its main window, the settings dialog, the icon.
#include "Fonts.h"
#include "Messages.h"
#include "SingleInstance.h"
#include "Unit1.h"
#include "Unit3.h"

int main(int argc, char *argv[])
{
    tarvik::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("tarvikdock"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarvik Pingwise Tool"));
    tarvik::Messages::setTitle(QStringLiteral("Tarvik Pingwise Tool"));
    // Windows come and go while the launcher runs on: only Exit ends it.
    app.setQuitOnLastWindowClosed(false);

    // A second launcher in the same session leaves the first one alone.
    tarvik::SingleInstance instance;
    if (!instance.acquire())
        return 0;
    tarvik::InstallFontSubstitutions();

    tarvik::TForm1 form1;
    tarvik::TForm3 form3;
    form1.setSettingsDialog(&form3);
    form1.startTray();
    return app.exec();
}
