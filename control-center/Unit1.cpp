// Unit1: the control center's main window and its commands.
#include "Unit1.h"
#include "ui_Unit1.h"

#include "AccountCheck.h"
#include "AccountStore.h"
#include "FilePlaces.h"
#include "Icons.h"
#include "Messages.h"
#include "ProviderEndpoints.h"
#include "SendDialogs.h"
#include "Shell.h"
#include "StartTiming.h"
#include "Unit3.h"
#include "Unit6.h"
#include "WebViewModule.h"
#include "WebViewWindow.h"
#include "WindowPlacement.h"
#include "fmTraceRouteMainU.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <memory>

namespace tarvik::cc {

namespace {

const char *const ManualNotice =
    "Opening...\r\n\r\nMake sure you have Adobe Acrobat Reader installed before launching this!";
const char *const ManualNoticeKey = "ManualNotice";
const char *const AboutTitle = "Tarvik XP Client r1.00";
const char *const AccessControlPanelSuffix = ":2082/frontend/corporate/tarvik/index.html";

QString programFile(const char *fileName)
{
    return QString::fromStdString(LocalPagePath(fileName));
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::TForm1)
{
    ui->setupUi(this);
    m_baseTitle = windowTitle();
    // Boxes shown without a window of their own (the default error handler's) stand over this one.
    SetProgramWindow(this);

    ui->AdvListView1->header()->resizeSection(0, 180);
    ui->AdvListView1->header()->resizeSection(1, 420);
    ui->AdvListView1->header()->setSectionsClickable(false);
    ui->AdvListView1->header()->setSortIndicatorShown(false);
    ui->AdvListView1->setAccessibleName(tr("Tasks"));
    ui->sidetree->setAccessibleName(tr("Task tree"));
    ui->TreeView1->setAccessibleName(tr("Categories"));
    ui->ProgressBar1->setAccessibleName(tr("Loading progress"));

    // The task list panel keeps its design height; the splitter lets the user drag it.
    ui->dfsSplitter1->setSizes({122, 10000});
    ui->dfsSplitter1->setStretchFactor(0, 0);
    ui->dfsSplitter1->setStretchFactor(1, 1);
    ui->dfsSplitter1->handle(1)->setCursor(Qt::SizeVerCursor);
    ui->dfsSplitter1->setAccessibleName(tr("Task list height"));

    ui->startbtn->setIcon(Icons::start());
    ui->backbtn->setIcon(Icons::back());
    ui->forwardbtn->setIcon(Icons::forward());
    ui->stopbtn->setIcon(Icons::stop());
    ui->reloadbtn->setIcon(Icons::refresh());
    ui->findbtn->setIcon(Icons::find());
    ui->expandbtn->setIcon(Icons::expandAll());
    ui->SpeedButton1->setIcon(Icons::shrinkAll());
    for (QToolButton *button : {ui->startbtn, ui->backbtn, ui->forwardbtn, ui->stopbtn, ui->reloadbtn, ui->findbtn})
        button->setIconSize(QSize(16, 16));

    // The web view draws through OpenGL. A window that gains such a child once it is on screen
    // has its platform window made anew: it vanishes for a moment and comes back unmaximized. A
    // hidden OpenGL child from the start gives the window the right kind of surface at once.
    // (Only where OpenGL is at hand: elsewhere the web view paints without it. The application's
    // shared context, when it has one, already says so; a second context would cost as much again.)
    const QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    if (shared ? shared->isValid() : QOpenGLContext().create()) {
        auto *surface = new QOpenGLWidget(ui->centralwidget);
        surface->setObjectName(QStringLiteral("openGLSurface"));
        surface->setAttribute(Qt::WA_DontShowOnScreen);
        surface->hide();
    }

    ui->Label3->setText(QString::fromUtf8(RightsNotice));
    setWindowIcon(Icons::application());

    // The program's hint style: silver background, arrow colour (0, 64, 128).
    QPalette hint = QToolTip::palette();
    hint.setColor(QPalette::ToolTipBase, QColor(192, 192, 192));
    hint.setColor(QPalette::ToolTipText, Qt::black);
    hint.setColor(QPalette::Highlight, QColor(0, 64, 128));
    QToolTip::setPalette(hint);

    nameSeparators();
    fillTaskList();
    fillSideTree();
    fillCategoryTree();
    wireHandlers();
    addBrowserKeys();

    // The toolbar shows the state of the web view it acts on: the active one.
    // (The first view keeps the buttons as they start, enabled, until its first page tells.)
    connect(ui->mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
        auto *view = qobject_cast<WebViewWindow *>(window);
        if (!view)
            return;
        if (m_shownView && m_shownView != view)
            showWebViewState(view);
        m_shownView = view;
    });
}

void TForm1::addBrowserKeys()
{
    // A browser's keys, anywhere in this window (in a page's text fields too, which leave these
    // keys alone): each presses its toolbar button, so a disabled button's key does nothing.
    struct Key {
        QToolButton *button;
        QList<QKeySequence> keys;
        const char *name;
    };
    const Key keys[] = {
        {ui->backbtn, {QKeySequence(Qt::ALT | Qt::Key_Left)}, "backKey"},
        {ui->forwardbtn, {QKeySequence(Qt::ALT | Qt::Key_Right)}, "forwardKey"},
        {ui->stopbtn, {QKeySequence(Qt::Key_Escape)}, "stopKey"},
        {ui->reloadbtn, {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}, "reloadKey"},
    };
    const auto named = [](const QString &text, const QList<QKeySequence> &sequences) {
        QStringList names;
        for (const QKeySequence &sequence : sequences)
            names << sequence.toString(QKeySequence::NativeText);
        return QStringLiteral("%1 (%2)").arg(text, names.join(QStringLiteral(", ")));
    };
    for (const Key &key : keys) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(key.name));
        action->setShortcuts(key.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        QToolButton *button = key.button;
        connect(action, &QAction::triggered, button, [button] {
            if (button->isEnabled())
                button->click();
        });
        button->setToolTip(named(button->text(), key.keys));
    }
    // Find is also a menu command, which shows its key.
    ui->Find1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    ui->Find1->setShortcutContext(Qt::WindowShortcut);
    ui->findbtn->setToolTip(named(ui->findbtn->text(), {ui->Find1->shortcut()}));
}

TForm1::~TForm1()
{
    delete ui;
}

void TForm1::nameSeparators()
{
    // The menus' separators, in the names of the form: File N1; Edit N2, N4; Tools N3, N5.
    const std::pair<QMenu *, QStringList> names[] = {
        {ui->File1, {QStringLiteral("N1")}},
        {ui->Edit1, {QStringLiteral("N2"), QStringLiteral("N4")}},
        {ui->Tools1, {QStringLiteral("N3"), QStringLiteral("N5")}},
    };
    for (const auto &[menu, separatorNames] : names) {
        int next = 0;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator() && next < separatorNames.size())
                action->setObjectName(separatorNames.at(next++));
        }
    }
}

void TForm1::fillTaskList()
{
    const QIcon taskIcon = Icons::task();
    for (const TaskEntry &entry : TaskCatalogue::Tasks()) {
        if (!entry.inTaskList)
            continue;
        auto *row = new QTreeWidgetItem(ui->AdvListView1,
                                        {QString::fromUtf8(entry.caption), QString::fromUtf8(entry.description)});
        row->setIcon(0, taskIcon);
    }
}

void TForm1::fillSideTree()
{
    const QIcon taskIcon = Icons::task();
    const QIcon groupIcon = Icons::group();
    for (const TaskEntry &entry : TaskCatalogue::Tasks()) {
        if (entry.group)
            continue;
        auto *node = new QTreeWidgetItem(ui->sidetree, {QString::fromUtf8(entry.caption)});
        node->setIcon(0, taskIcon);
    }
    for (const char *group : TaskCatalogue::Groups()) {
        auto *groupNode = new QTreeWidgetItem(ui->sidetree, {QString::fromUtf8(group)});
        groupNode->setIcon(0, groupIcon);
        for (const TaskEntry &entry : TaskCatalogue::Tasks()) {
            if (entry.group && std::string(entry.group) == group) {
                auto *node = new QTreeWidgetItem(groupNode, {QString::fromUtf8(entry.caption)});
                node->setIcon(0, taskIcon);
            }
        }
        groupNode->setExpanded(false);
    }
}

void TForm1::fillCategoryTree()
{
    const QIcon groupIcon = Icons::group();
    for (const char *name : {"Common", "Management", "Ecommerce", "Email", "Statistics", "eServices", "Billing"}) {
        auto *node = new QTreeWidgetItem(ui->TreeView1, {QString::fromUtf8(name)});
        node->setIcon(0, groupIcon);
    }
}

void TForm1::wireHandlers()
{
    // Every handler runs behind the error boundary (ConnectHandled).
    auto on = [this](auto *sender, auto signal, void (TForm1::*handler)()) {
        ConnectHandled(sender, signal, this, handler);
    };
    on(ui->AdvListView1, &QTreeWidget::itemDoubleClicked, &TForm1::AdvListView1DblClick);
    on(ui->sidetree, &QTreeWidget::itemDoubleClicked, &TForm1::sidetreeDblClick);

    on(ui->startbtn, &QToolButton::clicked, &TForm1::startbtnClick);
    on(ui->backbtn, &QToolButton::clicked, &TForm1::backbtnClick);
    on(ui->forwardbtn, &QToolButton::clicked, &TForm1::forwardbtnClick);
    on(ui->stopbtn, &QToolButton::clicked, &TForm1::stopbtnClick);
    on(ui->reloadbtn, &QToolButton::clicked, &TForm1::reloadbtnClick);
    on(ui->findbtn, &QToolButton::clicked, &TForm1::findbtnClick);
    on(ui->expandbtn, &QToolButton::clicked, &TForm1::expandbtnClick);
    on(ui->SpeedButton1, &QToolButton::clicked, &TForm1::SpeedButton1Click);

    on(ui->StartWelcomeScreen1, &QAction::triggered, &TForm1::startbtnClick);
    on(ui->Exit1, &QAction::triggered, &TForm1::Exit1Click);
    on(ui->Find1, &QAction::triggered, &TForm1::findbtnClick);
    on(ui->AccountSettings1, &QAction::triggered, &TForm1::AccountSettings1Click);
    on(ui->ExpandAll1, &QAction::triggered, &TForm1::expandbtnClick);
    on(ui->ShrinkAll1, &QAction::triggered, &TForm1::SpeedButton1Click);
    on(ui->AccessWebmail1, &QAction::triggered, &TForm1::AccessWebmail1Click);
    on(ui->AccessControlPanel1, &QAction::triggered, &TForm1::AccessControlPanel1Click);
    on(ui->OpenaSupportTicket1, &QAction::triggered, &TForm1::OpenaSupportTicket1Click);
    on(ui->BenchmarkTool1, &QAction::triggered, &TForm1::BenchmarkTool1Click);
    on(ui->NetworkStatusPage1, &QAction::triggered, &TForm1::NetworkStatusPage1Click);
    on(ui->SupportCenterFAQ1, &QAction::triggered, &TForm1::SupportCenterFAQ1Click);
    on(ui->About1, &QAction::triggered, &TForm1::About1Click);
    // "&Cut" and "&Copy" have no action.
}

void TForm1::setSettingsDialog(TForm3 *settings)
{
    m_settings = settings;
    // Above this window on every desktop, and beneath the boxes shown over it.
    if (settings)
        KeepAbove(settings, this);
    WireLostKey(settings, replyPageViewer(), this);
}

ReplyPageViewer TForm1::replyPageViewer()
{
    // The provider's reply to a message just sent, in the web view, as the page of the address
    // it came from.
    return [this](const ReplyPage &reply) {
        showWebView();
        if (!m_webView)
            Shell::open(reply.filePath); // no web view here: the desktop's browser shows it
        else if (activeWebView())
            m_webView->ShowDocument(reply.filePath, reply.sourceUrl);
    };
}

void TForm1::setStartScreen(TForm6 *startScreen)
{
    m_startScreen = startScreen;
}

void TForm1::setWebView(WebViewWindow *webView)
{
    m_webView = webView;
    wireWebView(webView);
    // Its new windows (a page's pickers, forms with a target, pop-ups) are wired the same way.
    connect(webView, &WebViewWindow::windowOpened, this, &TForm1::wireWebView);
    // The frame puts the maximized view's caption beside the one it finds: its own.
    setWindowTitle(m_baseTitle);
    ui->mdiArea->addSubWindow(webView);
    // The configured account's kept profile, from the first page on; an account saved later, by
    // this program's settings dialog or the tray launcher's, changes it at once. Set, and the
    // browser's page made with it (StartEngine, which starts the engine), before the view first
    // shows: a view shown without a page makes one of the engine's default profile for itself,
    // only to drop it for this one.
    accountToWebView();
    webView->StartEngine();
    webView->showMaximized();
    if (!m_configWatch) {
        m_configWatch = new QFileSystemWatcher(this);
        // config.ini is replaced whole when written: watch its folder, not the file.
        m_configWatch->addPath(QFileInfo(QString::fromStdString(ConfigFilePath())).absolutePath());
        // A save may take several writes: read the account once they are over.
        auto *settle = new QTimer(this);
        settle->setSingleShot(true);
        settle->setInterval(250);
        ConnectHandled(settle, &QTimer::timeout, this, &TForm1::accountToWebView);
        connect(m_configWatch, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
    }
}

void TForm1::wireWebView(WebViewWindow *view)
{
    // Its frame and, while it is maximized, the menu bar's window menu show the program's logo.
    view->setWindowIcon(windowIcon());
    // The web view says what to show; the buttons and the bar are this window's own, and show
    // the active view's state.
    connect(view, &WebViewWindow::canGoBackChanged, this, [this, view](bool enable) {
        if (activeWebView() == view)
            ui->backbtn->setEnabled(enable);
    });
    connect(view, &WebViewWindow::canGoForwardChanged, this, [this, view](bool enable) {
        if (activeWebView() == view)
            ui->forwardbtn->setEnabled(enable);
    });
    connect(view, &WebViewWindow::progressMaximumChanged, this, [this, view](int maximum) {
        if (activeWebView() == view)
            ui->ProgressBar1->setMaximum(maximum);
    });
    connect(view, &WebViewWindow::progressPositionChanged, this, [this, view](int position) {
        if (activeWebView() != view)
            return;
        ui->ProgressBar1->setValue(position);
        ui->ProgressBar1->repaint();
    });
    connect(view, &WebViewWindow::titleChanged, this, [this, view](const QString &title) {
        // The MDI frame shows a maximized child's caption beside its own, but keeps the last
        // one when the caption becomes empty: show the frame's own caption alone then.
        if (title.isEmpty() && activeWebView() == view)
            setWindowTitle(m_baseTitle);
    });
}

void TForm1::showWebViewState(WebViewWindow *view)
{
    ui->backbtn->setEnabled(view->CanGoBack());
    ui->forwardbtn->setEnabled(view->CanGoForward());
}

void TForm1::accountToWebView()
{
    if (!m_webView)
        return;
    const AccountSettings account = LoadAccountSettings();
    m_webView->SetAccount(QString::fromStdString(account.domain), QString::fromStdString(account.username),
                          QString::fromStdString(account.password));
}

WebViewWindow *TForm1::activeWebView() const
{
    return qobject_cast<WebViewWindow *>(ui->mdiArea->currentSubWindow());
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        // The first-run steps run once the window has painted its task list, so that the user
        // sees the window at once; the web engine joins it after them (joinWebView).
        AfterFirstPaint(ui->AdvListView1->viewport(), [this] { firstRun(); });
    }
}

void TForm1::firstRun()
{
    RunHandled(this, [this] { FormShow(); });
    // The web view module decides when its view joins (after the start screen has painted).
    if (m_webViewJoin && !m_webView)
        m_webViewJoin->firstRunDone(m_startScreen);
}

void TForm1::setWebViewFactory(std::function<WebViewWindow *()> makeWebView, std::function<void()> prepare)
{
    delete m_webViewJoin;
    m_webViewJoin = nullptr;
    if (!makeWebView)
        return;
    m_webViewJoin = new WebViewJoin(
        std::move(makeWebView), std::move(prepare), [this](WebViewWindow *view) { joinWebView(view); }, this);
    // The web view is on its way, maximized: the caption says so from the first showing, as the
    // frame will once it is there (and no box of the program's, whose caption is the program's
    // own, comes up beside a main window of the same caption).
    if (!m_webView)
        setWindowTitle(QStringLiteral("%1 - [%2]").arg(m_baseTitle, QString::fromLatin1(InitialWebViewCaption)));
}

void TForm1::joinWebView(WebViewWindow *view)
{
    if (!m_webView) {
        if (view) {
            setWebView(view);
        } else {
            setWindowTitle(m_baseTitle);
        }
    }
    if (m_aboutPending && m_webView) {
        m_aboutPending = false;
        showAboutPage();
    }
}

void TForm1::showAboutPage()
{
    m_webView->Show();
    m_webView->Navigate(programFile("about.htm"));
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Running downloads are not dropped without asking.
    if (m_webView && !m_webView->CanClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TForm1::event(QEvent *event)
{
    // Should the platform window ever be made anew (it forgets that it was maximized), maximize
    // it again.
    if (event->type() == QEvent::WinIdChange) {
        if (!internalWinId()) {
            m_remaximize = windowState() & Qt::WindowMaximized;
        } else if (m_remaximize) {
            m_remaximize = false;
            QTimer::singleShot(0, this, [this] { showMaximized(); });
        }
    }
    return QMainWindow::event(event);
}

bool TForm1::okconfig()
{
    return CheckAccountConfigured([this] { return m_settings.data(); }, this);
}

void TForm1::FormShow()
{
    okconfig();
    // The about page goes to the web view as soon as it exists (see joinWebView).
    if (m_webView)
        showAboutPage();
    else
        m_aboutPending = true;
    startbtnClick();
}

void TForm1::showWebView()
{
    if (m_webView)
        m_webView->Show();
}

void TForm1::navigateActive(const QString &address)
{
    // Tasks and commands go to the main view (shown just before), never to a page's new window.
    if (!m_webView || !activeWebView())
        return;
    accountToWebView();
    m_webView->Navigate(address);
}

void TForm1::AdvListView1DblClick()
{
    QTreeWidgetItem *row = ui->AdvListView1->currentItem();
    const bool selected = row && row->isSelected();
    dispatch(selected ? row->text(0) : QString(), selected);
}

void TForm1::sidetreeDblClick()
{
    QTreeWidgetItem *node = ui->sidetree->currentItem();
    const bool selected = node && node->isSelected();
    dispatch(selected ? node->text(0) : QString(), selected);
}

void TForm1::dispatch(const QString &caption, bool selected)
{
    if (!selected)
        return;
    showWebView();
    const QByteArray bytes = caption.toUtf8();
    if (const TaskEntry *entry = LookupTask(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        RunTask(*entry);
}

void TForm1::RunTask(const TaskEntry &entry)
{
    switch (entry.action) {
    case TaskAction::AccountPage:
        navigateActive(AccountPageAddress(entry.argument));
        break;
    case TaskAction::ProviderPage:
        navigateActive(ProviderPageAddress(entry.argument));
        break;
    case TaskAction::BillingPage:
        navigateActive(BillingPageAddress(entry.argument));
        break;
    case TaskAction::WebmailPage:
        AccessWebmail1Click();
        break;
    case TaskAction::LocalPage:
        navigateActive(programFile(entry.argument));
        break;
    case TaskAction::SettingsDialog:
        AccountSettings1Click();
        break;
    case TaskAction::TicketDialog:
        OpenaSupportTicket1Click();
        break;
    case TaskAction::TracerouteTool:
        BenchmarkTool1Click();
        break;
    case TaskAction::ManualDocument:
        openManual(entry.argument);
        break;
    case TaskAction::OutsideSite:
        Shell::open(QString::fromUtf8(entry.argument));
        break;
    case TaskAction::NoAction:
        break;
    }
}

void TForm1::openManual(const char *fileName)
{
    Messages::informationOnce(QString::fromUtf8(ManualNotice), QString::fromUtf8(ManualNoticeKey), this);
    Shell::open(programFile(fileName));
}

void TForm1::startbtnClick()
{
    if (!m_startScreen)
        return;
    BringForward(m_startScreen);
}

void TForm1::handOver()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    startbtnClick();
}

void TForm1::backbtnClick()
{
    // An account saved since the last request changes the session first.
    accountToWebView();
    if (WebViewWindow *view = activeWebView())
        view->Back();
}

void TForm1::forwardbtnClick()
{
    // An account saved since the last request changes the session first.
    accountToWebView();
    if (WebViewWindow *view = activeWebView())
        view->Forward();
}

void TForm1::stopbtnClick()
{
    // An account saved since the last request changes the session first.
    accountToWebView();
    if (WebViewWindow *view = activeWebView())
        view->Stop();
}

void TForm1::reloadbtnClick()
{
    // An account saved since the last request changes the session first.
    accountToWebView();
    if (WebViewWindow *view = activeWebView())
        view->Refresh();
}

void TForm1::findbtnClick()
{
    // An account saved since the last request changes the session first.
    accountToWebView();
    if (WebViewWindow *view = activeWebView())
        view->Find();
}

void TForm1::expandbtnClick()
{
    ui->sidetree->expandAll();
}

void TForm1::SpeedButton1Click()
{
    ui->sidetree->collapseAll();
}

void TForm1::supportcenter()
{
    showWebView();
    navigateActive(ProviderPageAddress("/supportcenter/"));
}

void TForm1::SupportCenterFAQ1Click()
{
    supportcenter();
}

void TForm1::NetworkStatusPage1Click()
{
    showWebView();
    navigateActive(ProviderPageAddress("/netstatus/"));
}

void TForm1::AccessControlPanel1Click()
{
    if (!okconfig())
        return;
    showWebView();
    navigateActive(AccountPageAddress(AccessControlPanelSuffix));
}

void TForm1::AccessWebmail1Click()
{
    if (!okconfig())
        return;
    showWebView();
    navigateActive(WebmailAddress());
}

void TForm1::AccountSettings1Click()
{
    ShowSettingsDialog(m_settings);
}

void TForm1::OpenaSupportTicket1Click()
{
    OpenTicketDialog(replyPageViewer(), this);
}

void TForm1::BenchmarkTool1Click()
{
    auto tool = std::make_unique<TfmTracertMain>(this);
    tool->exec();
}

void TForm1::About1Click()
{
    Messages::information(QString::fromUtf8(AboutTitle) + QStringLiteral("\r\n") + QString::fromUtf8(RightsNotice),
                          this);
}

void TForm1::Exit1Click()
{
    close();
}

} // namespace tarvik::cc
