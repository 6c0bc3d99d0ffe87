// tarvik: start-up of the control center: creates the long-lived windows and runs the loop.
#include "EngineLogging.h"
#include "Fonts.h"
#include "Messages.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "fmTraceRouteMainU.h"

int main(int argc, char *argv[])
{
    tarvik::QuietWebEngineLogging();
    tarvik::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("tarvik"));
    tarvik::Messages::setTitle(QStringLiteral("Tarvik XP Client r1.00"));
    tarvik::InstallFontSubstitutions();

    // The long-lived windows, in this order; each lives until the program ends.
    tarvik::TForm1 form1;
    tarvik::TForm3 form3;
    // A traceroute tool that is never shown: the menu and the tasks open windows of their own.
    tarvik::TfmTracertMain fmTracertMain;
    fmTracertMain.setAttribute(Qt::WA_QuitOnClose, false);
    // Only the main window's closing ends the program.
    form3.setAttribute(Qt::WA_QuitOnClose, false);
    form1.setSettingsDialog(&form3);
    auto *form2 = new tarvik::TForm2; // owned by the main window's MDI area
    form1.setWebView(form2);

    form1.showMaximized();
    return app.exec();
}
