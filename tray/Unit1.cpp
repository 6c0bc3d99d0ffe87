// Unit1: the tray launcher's main window: the icon, its eighteen-entry menu and the handlers.
#include "Unit1.h"
#include "ui_Unit1.h"

#include "AccountCheck.h"
#include "AccountStore.h"
#include "Artwork.h"
#include "Messages.h"
#include "ProgramFolder.h"
#include "ProviderEndpoints.h"
#include "SendDialogs.h"
#include "Unit3.h"
#include "UserInfo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tarvik::dock {

namespace {

const char *const ToolTip = "Tarvik XP r1.00\nTarvik Control Panel";
const char *const AboutTitle = "Tarvik XP r1.00";
const char *const NoTrayText =
    "Tarvik cannot show its icon: this desktop has no notification area (system tray).\r\n\r\n"
    "GNOME has none as shipped: install its AppIndicator extension (Debian package "
    "gnome-shell-extension-appindicator), switch it on in the Extensions application, log in again "
    "and start the launcher once more.\r\n\r\n"
    "On other desktops, start the launcher again once the desktop's panel is running.";
const char *const ControlCenterProgram = "tarvik";

const char *const OnlineControlPanelSuffix = ":2082/frontend/corporate/tarvik/index.html";
const char *const StatisticsSuffix = ":2082/frontend/corporate/tarvik/stats/index.html";
const char *const FileManagerSuffix = ":2082/frontend/corporate/tarvik/files/index.html";
const char *const TelnetSuffix = ":2082/frontend/corporate/tarvik/telnet/index.html";

// How often the notification area is looked for while the desktop starts.
constexpr int TrayPollMs = 250;

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
    , urlOpener(DesktopOpener())
    , quit([](int status) { QCoreApplication::exit(status); })
    , ui(new Ui::TForm1)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(323, 125);
    m_programIcon = Artwork::applicationIcon();

    buildMenu();

    LMDTrayIcon1 = new QSystemTrayIcon(this);
    LMDTrayIcon1->setObjectName(QStringLiteral("LMDTrayIcon1"));
    LMDTrayIcon1->setIcon(m_programIcon);
    LMDTrayIcon1->setToolTip(QString::fromUtf8(ToolTip));
    // The menu opens on the right button's press; the left button does nothing.
    LMDTrayIcon1->setContextMenu(PopupMenu1);
}

TForm1::~TForm1()
{
    delete ui;
}

void TForm1::buildMenu()
{
    m_menu = std::make_unique<QMenu>();
    PopupMenu1 = m_menu.get();
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));

    int separators = 0;
    auto separator = [this, &separators](bool enabled) {
        QAction *line = PopupMenu1->addSeparator();
        line->setObjectName(QStringLiteral("N%1").arg(++separators));
        line->setEnabled(enabled);
    };
    // Every handler runs behind the error boundary (ConnectHandled); the launcher has no window
    // of its own on screen, so its error boxes stand alone.
    auto item = [this](QAction *action, void (TForm1::*handler)()) {
        PopupMenu1->addAction(action);
        if (handler) {
            connect(action, &QAction::triggered, this, &TForm1::giveWindowsTheIcon);
            ConnectHandled(action, &QAction::triggered, this, handler);
        }
    };
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::giveWindowsTheIcon);

    item(ui->TarvikXPr1001, nullptr);
    separator(false);
    item(ui->LaunchControlCenter1, &TForm1::LaunchControlCenter1Click);
    item(ui->SubmitNewSupportTicket1, &TForm1::SubmitNewSupportTicket1Click);
    item(ui->CheckforLiveSupport1, &TForm1::CheckforLiveSupport1Click);
    separator(true);
    item(ui->VisitSupportCenterFAQpages1, &TForm1::VisitSupportCenterFAQpages1Click);
    item(ui->NetworkStatus1, &TForm1::NetworkStatus1Click);
    item(ui->AccessOnlineControlPanel1, &TForm1::AccessOnlineControlPanel1Click);
    item(ui->a1, &TForm1::a1Click);
    separator(true);
    item(ui->ViewVisitorStatistics1, &TForm1::ViewVisitorStatistics1Click);
    item(ui->FileManageruploaddownloadfiles1, &TForm1::FileManageruploaddownloadfiles1Click);
    item(ui->TelnetSSHAccess1, &TForm1::TelnetSSHAccess1Click);
    separator(true);
    item(ui->AccountSettings2, &TForm1::AccountSettings2Click);
    item(ui->About1, &TForm1::About1Click);
    item(ui->Exit2, &TForm1::Exit2Click);
}

void TForm1::giveWindowsTheIcon()
{
    // The launcher's boxes and dialogs carry the program's icon in their title bars, as its icon
    // in the notification area does. Given before the first of them opens rather than at start:
    // the idle launcher's only window is the notification-area icon's own, and a window icon is
    // handed to the X server at every size, each rendering read and converted.
    if (m_windowsHaveIcon)
        return;
    m_windowsHaveIcon = true;
    QApplication::setWindowIcon(m_programIcon);
}

void TForm1::setSettingsDialog(TForm3 *settings)
{
    m_settings = settings;
    WireLostKey(settings, replyPageViewer(), nullptr);
}

TForm3 *TForm1::settingsDialog()
{
    if (!m_settings) {
        m_ownSettings = std::make_unique<TForm3>();
        setSettingsDialog(m_ownSettings.get());
    }
    return m_settings;
}

void TForm1::startTray(int waitMs)
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        LMDTrayIcon1->show();
        return;
    }
    // A login session may start the launcher before its panel: look again until it is up.
    auto *wait = new QTimer(this);
    const QDeadlineTimer deadline(waitMs);
    connect(wait, &QTimer::timeout, this, [this, wait, deadline] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            wait->stop();
            wait->deleteLater();
            LMDTrayIcon1->show();
        } else if (deadline.hasExpired()) {
            // Stopped first: the box runs a loop of its own.
            wait->stop();
            wait->deleteLater();
            giveWindowsTheIcon();
            Messages::error(QString::fromUtf8(NoTrayText));
            quit(1);
        }
    });
    wait->start(TrayPollMs);
}

bool TForm1::okconfig()
{
    // The settings dialog is made only when it is to be shown. The window is never shown: the
    // boxes stand on their own.
    return CheckAccountConfigured([this] { return settingsDialog(); }, nullptr);
}

ReplyPageViewer TForm1::replyPageViewer()
{
    // The provider's reply to a message just sent, in the default browser: served once from
    // loopback as the page of the address it came from, so that its pictures and links work and
    // a confined browser, which may not read the reply file's folder, still shows it.
    return [this](const ReplyPage &reply) {
        QFile file(reply.filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            openAddress(reply.filePath);
            return;
        }
        BrowserHandoff::Page page{file.readAll(), reply.sourceUrl, QUrl::fromLocalFile(reply.filePath)};
        auto *handoff = new BrowserHandoff(page, urlOpener, this);
        page.html.fill('\0');
        handoff->timeoutMs = handoffTimeoutMs;
        connect(handoff, &BrowserHandoff::finished, handoff, &QObject::deleteLater);
        handoff->start();
    };
}

void TForm1::openAddress(const QString &address)
{
    const QUrl url = address.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(address)
                                                          : QUrl(address, QUrl::TolerantMode);
    if (urlOpener)
        urlOpener(url);
}

void TForm1::openAccountPage(const std::string &suffix)
{
    if (!okconfig())
        return;
    const AccountSettings account = LoadAccountSettings();
    auto *handoff = new BrowserHandoff(AccountUrl(account, suffix), AddressWithoutUserInfo(AccountUrl(account, suffix)),
                                       urlOpener, this);
    handoff->timeoutMs = handoffTimeoutMs;
    connect(handoff, &BrowserHandoff::finished, handoff, &QObject::deleteLater);
    handoff->start();
}

void TForm1::LaunchControlCenter1Click()
{
    // The control center beside this program's own executable, never one found through the
    // working directory or PATH. A missing one starts nothing, and nothing is said.
    const QString program = QString::fromStdString(ProgramFolder()) + QString::fromUtf8(ControlCenterProgram);
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable())
        return;
    QProcess::startDetached(program, {});
}

void TForm1::SubmitNewSupportTicket1Click()
{
    OpenTicketDialog(replyPageViewer(), nullptr);
}

void TForm1::CheckforLiveSupport1Click()
{
    openAddress(ProviderPageAddress("/livesupport/check.shtml"));
}

void TForm1::VisitSupportCenterFAQpages1Click()
{
    openAddress(ProviderPageAddress("/supportcenter/"));
}

void TForm1::NetworkStatus1Click()
{
    openAddress(ProviderPageAddress("/netstatus/"));
}

void TForm1::AccessOnlineControlPanel1Click()
{
    openAccountPage(OnlineControlPanelSuffix);
}

void TForm1::a1Click()
{
    // Webmail carries no password: it opens directly.
    if (!okconfig())
        return;
    openAddress(WebmailAddress());
}

void TForm1::ViewVisitorStatistics1Click()
{
    openAccountPage(StatisticsSuffix);
}

void TForm1::FileManageruploaddownloadfiles1Click()
{
    openAccountPage(FileManagerSuffix);
}

void TForm1::TelnetSSHAccess1Click()
{
    openAccountPage(TelnetSuffix);
}

void TForm1::AccountSettings2Click()
{
    ShowSettingsDialog(settingsDialog());
}

void TForm1::About1Click()
{
    Messages::information(QString::fromUtf8(AboutTitle) + QStringLiteral("\r\n") + QString::fromUtf8(RightsNotice));
}

void TForm1::Exit2Click()
{
    m_exiting = true;
    LMDTrayIcon1->hide();
    // Every dialog closes with the program: a ticket being sent has its post aborted, so nothing
    // is saved and no page opens.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            dialog->reject();
    }
    PopupMenu1->close();
    close();
    // Ends the main loop and every loop of a modal dialog still on the stack.
    quit(0);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Only Exit ends the program: any other close only hides the window.
    if (!m_exiting) {
        event->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace tarvik::dock
