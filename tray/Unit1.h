// Unit1: the tray launcher's never-shown main window, which carries the tray icon and its menu.
#pragma once

#include "BrowserHandoff.h"
#include "FormMail.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace tarvik {
class TForm3;
}

namespace tarvik::dock {

namespace Ui {
class TForm1;
}

// Owns the notification-area icon LMDTrayIcon1 and its menu PopupMenu1. The window itself is
// never shown; closing it only hides it, and only "E&xit" ends the program. Pages open in the
// default browser: those of the account through a one-shot loopback redirector (BrowserHandoff),
// so the password never reaches a command line.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The settings dialog to show, its "&Lost Key" wired here. Without one, the window makes its
    // own the first time it is asked for (the menu's entry or the account check), so that the
    // idle launcher carries no dialog it has not shown.
    void setSettingsDialog(TForm3 *settings);
    TForm3 *settingsDialog();

    // Puts the icon into the notification area. A desktop whose panel is not up yet is waited
    // for, up to waitMs; then an error box says there is none and the program quits with 1.
    void startTray(int waitMs = 30000);

    // The account-configured check: true when the account is complete; otherwise the welcome
    // message, then the settings dialog (not waited for), and false.
    bool okconfig();

    QSystemTrayIcon *LMDTrayIcon1;
    QMenu *PopupMenu1; // no parent window: nothing a modal dialog blocks

    // What the launcher hands to the desktop: addresses to the default application (opener) and
    // the end of the program (quit, with the status). Tests put recorders here.
    UrlOpener urlOpener;
    std::function<void(int)> quit;
    int handoffTimeoutMs = 60000;

public Q_SLOTS:
    void LaunchControlCenter1Click();
    void SubmitNewSupportTicket1Click();
    void CheckforLiveSupport1Click();
    void VisitSupportCenterFAQpages1Click();
    void NetworkStatus1Click();
    void AccessOnlineControlPanel1Click();
    void a1Click();
    void ViewVisitorStatistics1Click();
    void FileManageruploaddownloadfiles1Click();
    void TelnetSSHAccess1Click();
    void AccountSettings2Click();
    void About1Click();
    void Exit2Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenu();
    void giveWindowsTheIcon();
    void openAddress(const QString &address);
    void openAccountPage(const std::string &suffix);
    ReplyPageViewer replyPageViewer();

    Ui::TForm1 *ui;
    std::unique_ptr<QMenu> m_menu;
    QPointer<TForm3> m_settings;
    std::unique_ptr<TForm3> m_ownSettings;
    bool m_exiting = false;
    QIcon m_programIcon;
    bool m_windowsHaveIcon = false;
};

} // namespace tarvik::dock
