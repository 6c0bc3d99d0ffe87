// Unit2: the web view, the control center's MDI child that shows every page.
#include "Unit2.h"
#include "ui_Unit2.h"

#include "CertificateError.h"
#include "FindBox.h"
#include "LoginPrompt.h"
#include "Messages.h"
#include "PageFocus.h"
#include "ProviderEndpoints.h"
#include "UserInfo.h"
#include "WebDownloads.h"
#include "WebPopup.h"
#include "WebProfile.h"

#include <QAction>
#include <QAuthenticator>
#include <QCloseEvent>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <stdexcept>

namespace tarvik::cc {

namespace {

const char *const InvalidAddressText = "The address is not a valid URL.";
const char *const HistoryRefusedText = "Unspecified error";
const char *const QuitWhileDownloadingText =
    "A download is still running. Quit anyway and cancel it?";

// While a load waits on the network, the bar moves on every WaitTickMs by a twentieth of what is
// left below WaitCreepLimit (%), so that it slows down but never stands still or reaches the end.
constexpr int WaitTickMs = 500;
constexpr int WaitCreepLimit = 90;

// The largest saved page handed to the browser whole (it travels as an encoded address, which
// the engine limits to 2 MB); a larger one is shown as a local file.
constexpr qint64 MaxDocumentBytes = 1536 * 1024;

int defaultPort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url.port(443);
    if (scheme == QLatin1String("ftp"))
        return url.port(21);
    return url.port(80);
}

QString hostAndPort(const QUrl &url)
{
    return url.host() + QLatin1Char(':') + QString::number(defaultPort(url));
}

} // namespace

// The browser's page: reports the navigations it starts to the window, and has the window open
// the new windows its page asks for (openWindow), so that the engine fills them with the request
// as made (a form's method and body, the opener) rather than with a fresh load of its address.
class TForm2::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile *profile, TForm2 *owner)
        : QWebEnginePage(profile, owner)
        , m_owner(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        m_owner->onNavigationRequested(url, int(type), isMainFrame);
        return true;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return m_owner->openWindow(); }

private:
    TForm2 *m_owner;
};

TForm2::TForm2(TForm2 *root, TForm2 *opener, QWebEngineProfile *profile)
    : TForm2(nullptr)
{
    m_root = root;
    m_opener = opener;
    // Its downloads go to the main view's window, which takes every download of the session.
    m_page = new Page(profile, this);
    wirePage(m_page);
    browser->setPage(m_page);
}

TForm2::TForm2(QWidget *parent)
    : WebViewWindow(parent)
    , ui(new Ui::TForm2)
{
    setObjectName(QStringLiteral("TForm2"));
    auto *inner = new QWidget(this);
    ui->setupUi(inner);
    inner->setObjectName(QStringLiteral("TForm2Client"));
    setWidget(inner);

    browser = ui->browser;
    StatusBar1 = ui->StatusBar1;
    statusPanel = ui->statusPanel;
    pageStopped = ui->pageStopped;
    StatusBar1->addWidget(statusPanel);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *notice = PopupMenu1->addAction(QString::fromUtf8(RightsNotice));
    notice->setEnabled(false);

    m_downloads = new DownloadsWindow(this);
    m_downloads->setWindowFlag(Qt::Window);
    connect(m_downloads, &DownloadsWindow::downloadEnded, this,
            [this](const QString &path, bool ok, const QString &reason) {
                const QString name = QFileInfo(path).fileName();
                browserStatusTextChange(ok ? tr("Download finished: %1").arg(name)
                                           : tr("Download of %1 failed: %2").arg(name, reason));
            });

    m_waitTimer = new QTimer(this);
    m_waitTimer->setInterval(WaitTickMs);
    connect(m_waitTimer, &QTimer::timeout, this, &TForm2::onWaitTick);

    setWindowTitle(QString::fromLatin1(InitialWebViewCaption));
    resize(642, 411);
    browser->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(browser, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { browserShowContextMenu(browser->mapToGlobal(pos)); });

    // The browser's page comes with the first use (StartEngine, Navigate), once the window has
    // its place in the main window: the engine's surface is made for the window it is in.
}

TForm2::~TForm2()
{
    // The pages go before their profiles: the new windows' first.
    if (m_root == this)
        for (const QPointer<TForm2> &window : std::as_const(m_windows))
            delete window.data();
    delete m_findBox;
    delete m_page;
    m_page = nullptr;
    delete ui;
    // The profiles are children of this window and go with it.
}

TForm2::Page *TForm2::page()
{
    if (!m_page) {
        // The first session: the account's profile when one was set, else the engine's default
        // profile (in memory only).
        QWebEngineProfile *profile = m_nextProfile;
        m_nextProfile = nullptr;
        startSession(profile, false);
    }
    return m_page;
}

QWebEnginePage *TForm2::currentPage() const
{
    return m_page;
}

void TForm2::startSession(QWebEngineProfile *newProfile, bool carryOver)
{
    Page *oldPage = m_page;
    QWebEngineProfile *oldProfile = m_profile;
    // The new windows belong to the session that goes.
    closeWindows();
    QByteArray history;
    if (oldPage && carryOver) {
        QDataStream out(&history, QIODevice::WriteOnly);
        out << *oldPage->history();
    }

    m_profile = newProfile;
    QWebEngineProfile *profile = m_profile ? m_profile : QWebEngineProfile::defaultProfile();
    connect(profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest *download) {
        // The default profile may serve other windows too: take only the downloads of this view
        // and of its new windows.
        if (download->page()) {
            auto *view = qobject_cast<TForm2 *>(download->page()->parent());
            if (!view || view->m_root != this)
                return;
        }
        m_downloads->start(download);
    });

    m_page = new Page(profile, this);
    wirePage(m_page);
    browser->setPage(m_page);
    delete m_findBox; // it searched the page that goes
    m_findBox = nullptr;
    if (oldPage) {
        // The page on screen is loaded again in the new session (the history's current entry).
        QDataStream in(history);
        in >> *m_page->history();
        oldPage->deleteLater();
    }
    // A download of the previous profile goes on: the profile then stays until the window goes.
    // No page uses its logins any more.
    if (oldProfile && m_downloads->runningCount() == 0)
        oldProfile->deleteLater(); // after its pages, deleted just before
    if (oldProfile && !oldProfile->isOffTheRecord()) {
        // Its folder is gone already (WebProfileStore), but the engine writes its last state out
        // as the profile goes: remove what that leaves. (Should a profile outlive the window, the
        // store removes the rest at the next start.)
        const QString folder = oldProfile->persistentStoragePath();
        connect(oldProfile, &QObject::destroyed, this, [folder] {
            QDir(folder).removeRecursively();
            QTimer::singleShot(1000, [folder] { QDir(folder).removeRecursively(); });
        });
    }
}

void TForm2::closeWindows()
{
    for (const QPointer<TForm2> &window : std::as_const(m_windows)) {
        if (window) {
            if (window->m_page)
                window->m_page->setUrl(QUrl(QStringLiteral("about:blank")));
            // Deleted later (it may be delivering the very event that led here), closed as the
            // user closes it, so that the window under it comes back as it should.
            window->close();
        }
    }
    m_windows.clear();
}

// A window that a page of this view asks for: beside it, of the same session.
QWebEnginePage *TForm2::openWindow()
{
    auto *window = new WebPopup(m_root, this, currentPage()->profile());
    window->setWindowIcon(windowIcon());
    m_root->m_windows.append(window);
    // The host wires it as it wired the main view, before it shows.
    emit m_root->windowOpened(window);
    if (QMdiArea *area = mdiArea())
        area->addSubWindow(window);
    window->showWhenLoaded();
    return window->currentPage();
}

QWebEngineProfile *TForm2::accountProfile(const QString &identity)
{
    // The kept profile of the account, or one in memory where none can be kept.
    const QString folder = WebProfileStore::ForCurrentUser().FolderFor(identity);
    if (folder.isEmpty())
        return identity.isEmpty() && !m_page ? nullptr : new QWebEngineProfile(this);
    auto *profile = new QWebEngineProfile(QStringLiteral("tarvik-") + QFileInfo(folder).fileName(), this);
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(folder + QStringLiteral("/cache"));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    return profile;
}

void TForm2::SetAccount(const QString &domain, const QString &user, const QString &password)
{
    const bool complete = !domain.isEmpty() && !user.isEmpty() && !password.isEmpty();
    const QString identity = complete ? domain + QLatin1Char('\n') + user + QLatin1Char('\n') + password
                                      : QLatin1String("");
    if (m_accountSet && identity == m_identity)
        return;
    m_accountSet = true;
    m_identity = identity;
    m_account = complete ? user + QLatin1Char('\n') + password : QString();
    QWebEngineProfile *profile = accountProfile(identity);
    if (!m_page) {
        delete m_nextProfile;
        m_nextProfile = profile;
        return;
    }

    // The page on screen comes back in the new session: with the new login where it is on the
    // account's domain, so the user sees the new account's page rather than a login prompt.
    const QUrl onScreen = m_page->url();
    const QString domainHost = QUrl(QStringLiteral("http://") + domain).host();
    m_credentials = PendingCredentials();
    if (complete && !domainHost.isEmpty() && onScreen.host().compare(domainHost, Qt::CaseInsensitive) == 0) {
        m_credentials.host = onScreen.host();
        m_credentials.port = defaultPort(onScreen);
        m_credentials.user = user;
        m_credentials.password = password;
        m_credentials.active = true;
        m_credentials.untilUsed = true;
    }
    startSession(profile, true);
}

void TForm2::wirePage(QWebEnginePage *page)
{
    // Local pages (the about page, a saved reply without its address) may not read other local
    // files.
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // Scripts open windows only on a user's click: the engine's popup blocking.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);

    connect(page, &QWebEnginePage::linkHovered, this,
            [this](const QString &url) { browserStatusTextChange(AddressWithoutUserInfo(url)); });
    connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo &info) {
        if (page != currentPage())
            return;
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            onLoadStarted(info.url());
        else
            m_waitTimer->stop(); // over, whatever else follows (a download goes on in its window)
    });
    connect(page, &QWebEnginePage::loadProgress, this, &TForm2::onLoadProgress);
    connect(page, &QWebEnginePage::loadFinished, this, &TForm2::onLoadEnded);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, page](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (page == currentPage())
                    onRenderProcessTerminated(int(status), exitCode);
            });
    connect(page, &QWebEnginePage::titleChanged, this,
            [this](const QString &title) { browserTitleChange(AddressWithoutUserInfo(title)); });

    QAction *backAction = page->action(QWebEnginePage::Back);
    QAction *forwardAction = page->action(QWebEnginePage::Forward);
    connect(backAction, &QAction::changed, this, [this, backAction] {
        browserCommandStateChange(CSC_NAVIGATEBACK, backAction->isEnabled());
    });
    connect(forwardAction, &QAction::changed, this, [this, forwardAction] {
        browserCommandStateChange(CSC_NAVIGATEFORWARD, forwardAction->isEnabled());
    });
    auto historyNotice = [this, page] {
        QWebEngineHistory *history = page->history();
        browserCommandStateChange(CSC_NAVIGATEBACK, history->canGoBack());
        browserCommandStateChange(CSC_NAVIGATEFORWARD, history->canGoForward());
    };
    connect(page, &QWebEnginePage::urlChanged, this, historyNotice);
    connect(page, &QWebEnginePage::loadFinished, this, historyNotice);

    connect(page, &QWebEnginePage::authenticationRequired, this, &TForm2::onAuthenticationRequired);
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, this, &TForm2::onProxyAuthenticationRequired);
    // Only a window that a script opened may be closed by a script: the main view stays.
    connect(page, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (m_root != this)
            close();
    });
    new CertificateGuard(page, this);
}

void TForm2::Show()
{
    if (!isMinimized())
        show();
    else if (m_shownState & Qt::WindowMaximized) {
        // Straight from minimized to maximized the MDI area leaves it restored at its normal size
        // once it was activated meanwhile: through the normal state.
        showNormal();
        showMaximized();
    } else {
        showNormal();
    }
    if (QMdiArea *area = mdiArea())
        area->setActiveSubWindow(this);
    raise();
}

void TForm2::Navigate(const QString &address)
{
    QUrl url;
    if (address.startsWith(QLatin1Char('/'))) {
        url = QUrl::fromLocalFile(address);
    } else {
        url = QUrl(address, QUrl::TolerantMode);
        // The parser's own message quotes the address, password and all: give a plain one.
        if (!url.isValid())
            throw std::runtime_error(InvalidAddressText);
    }

    // A user name and password in the address are answered to that server's first challenge
    // instead of being loaded as part of the address, where the page and the caption would see
    // them.
    m_credentials = PendingCredentials();
    const QString user = url.userName(QUrl::FullyDecoded);
    const QString password = url.password(QUrl::FullyDecoded);
    if (!user.isEmpty() || !password.isEmpty()) {
        // Another account than the last one: the engine would still answer with the old login
        // it keeps, so the old one goes with its session.
        const QString account = user + QLatin1Char('\n') + password;
        if (!m_account.isNull() && account != m_account) {
            // Not the configured account's login: a session in memory only.
            if (m_page)
                startSession(new QWebEngineProfile(this), false);
            else
                m_nextProfile = new QWebEngineProfile(this);
        }
        m_account = account;
        m_credentials.host = url.host();
        m_credentials.port = defaultPort(url);
        m_credentials.user = user;
        m_credentials.password = password;
    }
    m_credentials.active = true;
    page()->setUrl(url.adjusted(QUrl::RemoveUserInfo));
}

void TForm2::ShowDocument(const QString &filePath, const QUrl &sourceUrl)
{
    QFile file(filePath);
    const bool whole = sourceUrl.isValid() && !sourceUrl.isLocalFile() && !sourceUrl.isEmpty()
                       && file.open(QIODevice::ReadOnly) && file.size() <= MaxDocumentBytes;
    if (!whole) {
        Navigate(filePath);
        return;
    }
    const QByteArray content = file.readAll();
    m_credentials = PendingCredentials();
    page()->setContent(content, QStringLiteral("text/html"), sourceUrl.adjusted(QUrl::RemoveUserInfo));
}

bool TForm2::CanGoBack() const
{
    return m_page && m_page->history()->canGoBack();
}

bool TForm2::CanGoForward() const
{
    return m_page && m_page->history()->canGoForward();
}

TForm2 *TForm2::Opener() const
{
    return m_opener;
}

void TForm2::Back()
{
    if (!page()->history()->canGoBack())
        throw std::runtime_error(HistoryRefusedText);
    m_page->triggerAction(QWebEnginePage::Back);
}

void TForm2::Forward()
{
    if (!page()->history()->canGoForward())
        throw std::runtime_error(HistoryRefusedText);
    m_page->triggerAction(QWebEnginePage::Forward);
}

void TForm2::Stop()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

void TForm2::Refresh()
{
    if (!m_page)
        return;
    // A page whose process ended comes back with a new one.
    showBrowser();
    m_page->triggerAction(QWebEnginePage::Reload);
}

void TForm2::Find()
{
    if (!m_page || m_page->url().isEmpty())
        return;
    if (!m_findBox)
        m_findBox = new FindBox(m_page, this);
    m_findBox->popUp();
}

void TForm2::StartEngine()
{
    // Asking for the still empty history starts the engine without a page.
    page()->history();
}

bool TForm2::EngineReady() const
{
    return browser->focusProxy() != nullptr;
}

int TForm2::RunningDownloads() const
{
    return m_downloads->runningCount();
}

bool TForm2::CanClose()
{
    if (RunningDownloads() == 0)
        return true;
    Question question;
    question.title = windowTitle();
    question.text = QString::fromLatin1(QuitWhileDownloadingText);
    question.objectName = QStringLiteral("quitWhileDownloadingBox");
    question.answers = {{QMessageBox::Yes, QString(), QMessageBox::InvalidRole},
                        {QMessageBox::No, QString(), QMessageBox::InvalidRole}};
    question.defaultAnswer = 1;
    if (Messages::question(question, this) != 0)
        return false;
    m_downloads->cancelAll();
    return true;
}

DownloadsWindow *TForm2::Downloads() const
{
    return m_downloads;
}

void TForm2::browserStatusTextChange(const QString &text)
{
    statusPanel->setText(text);
    emit statusTextChanged(text);
}

void TForm2::browserProgressChange(int progress, int progressMax)
{
    // Over (negative): back to 0, the maximum as it was. Otherwise the browser's own units, the
    // maximum first.
    if (progress < 0) {
        emit progressPositionChanged(0);
    } else {
        emit progressMaximumChanged(progressMax);
        emit progressPositionChanged(progress);
    }
}

void TForm2::browserTitleChange(const QString &text)
{
    setWindowTitle(text);
    emit titleChanged(text);
}

void TForm2::browserCommandStateChange(int command, bool enable)
{
    if (command == CSC_NAVIGATEFORWARD)
        emit canGoForwardChanged(enable);
    else if (command == CSC_NAVIGATEBACK)
        emit canGoBackChanged(enable);
}

void TForm2::browserShowContextMenu(const QPoint &screenPoint)
{
    PopupMenu1->popup(screenPoint);
}

void TForm2::closeEvent(QCloseEvent *event)
{
    event->ignore();
    const Qt::WindowStates before = windowState();
    showMinimized();
    if (!(before & Qt::WindowMinimized))
        m_shownState = before;
}

void TForm2::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        if (!(before & Qt::WindowMinimized))
            m_shownState = before;
    }
    QMdiSubWindow::changeEvent(event);
}

bool TForm2::focusNextPrevChild(bool next)
{
    // Tab past the page's last link (Shift+Tab before its first) goes on to the main window's
    // task list and toolbar, as a browser's goes on to its address bar. Only the page's own
    // surface hands the focus on so (its keys go to the page, which passes the focus at its
    // ends); from the view's frame Tab still goes into the page. A window on its way out of
    // sight (the MDI area hides it while it changes state) only moves the focus off itself the
    // default way: handed to another window, it would make that one the active window in turn.
    QWidget *surface = browser->focusProxy();
    QWidget *focus = focusWidget();
    if (isVisible() && surface && focus && (focus == surface || surface->isAncestorOf(focus)) && PassFocusOut(this, next))
        return true;
    // A minimized window holds no control of its own: Tab goes on to the main window's next
    // control, where the MDI area would keep it on the window's title for good.
    if (isVisible() && isMinimized() && PassFocusOut(this, next))
        return true;
    return QMdiSubWindow::focusNextPrevChild(next);
}

void TForm2::onNavigationRequested(const QUrl &, int type, bool isMainFrame)
{
    // The address's own credentials serve the load that Navigate started (and its redirects);
    // once the user follows a link, goes back or reloads, a login is asked for.
    if (!isMainFrame)
        return;
    if (m_credentials.untilUsed && !m_credentials.used)
        return; // the new session's login, for whichever load of the domain asks first
    if (type != QWebEnginePage::NavigationTypeTyped && type != QWebEnginePage::NavigationTypeRedirect)
        m_credentials.active = false;
}

void TForm2::onLoadStarted(const QUrl &url)
{
    showBrowser();
    m_engineSpoke = false;
    m_waitTimer->start();
    // Until the load ends the status says whom the view waits for (a local page: nobody).
    const QString authority = url.adjusted(QUrl::RemoveUserInfo).authority();
    if (url.isLocalFile() || authority.isEmpty())
        return;
    m_waitingText = tr("Waiting for %1...").arg(authority);
    browserStatusTextChange(m_waitingText);
}

void TForm2::onLoadProgress(int progress)
{
    // The engine's word; the bar never goes back while a load runs.
    m_engineSpoke = true;
    m_shownProgress = qMax(m_shownProgress, progress);
    browserProgressChange(m_shownProgress, 100);
}

void TForm2::onWaitTick()
{
    if (m_engineSpoke) {
        m_engineSpoke = false;
        return;
    }
    if (m_shownProgress >= WaitCreepLimit)
        return;
    m_shownProgress += qMax(1, (WaitCreepLimit - m_shownProgress) / 20);
    browserProgressChange(m_shownProgress, 100);
}

void TForm2::onLoadEnded()
{
    m_waitTimer->stop();
    m_shownProgress = 0;
    browserProgressChange(-1, 0);
    // The status the load put up goes with it; anything said since stays.
    if (!m_waitingText.isEmpty() && statusPanel->text() == m_waitingText)
        browserStatusTextChange(QString());
    m_waitingText.clear();
}

void TForm2::onRenderProcessTerminated(int status, int exitCode)
{
    // A process ends normally only when its page goes: nothing to say then.
    QString what;
    switch (QWebEnginePage::RenderProcessTerminationStatus(status)) {
    case QWebEnginePage::NormalTerminationStatus:
        return;
    case QWebEnginePage::AbnormalTerminationStatus:
        what = tr("failed");
        break;
    case QWebEnginePage::CrashedTerminationStatus:
        what = tr("crashed");
        break;
    case QWebEnginePage::KilledTerminationStatus:
        what = tr("was killed");
        break;
    }
    m_waitTimer->stop();
    m_shownProgress = 0;
    browserProgressChange(-1, 0);
    m_waitingText.clear();
    // Where the page was, the notice; the engine's own surface would stay an empty grey.
    pageStopped->setText(tr("The page stopped: the web engine's process that showed it %1 (exit status %2), "
                            "out of memory or after a fault.\n\nRefresh loads the page again.")
                             .arg(what)
                             .arg(exitCode));
    browser->hide();
    pageStopped->show();
    browserStatusTextChange(tr("Page stopped (%1): Refresh loads it again").arg(what));
}

void TForm2::showBrowser()
{
    if (!pageStopped->isVisibleTo(this))
        return;
    pageStopped->hide();
    browser->show();
    browserStatusTextChange(QString());
}

void TForm2::onAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *authenticator)
{
    const QString realm = authenticator->realm();
    const bool navigatedServer = m_credentials.active && !m_credentials.host.isNull()
                                 && requestUrl.host().compare(m_credentials.host, Qt::CaseInsensitive) == 0
                                 && defaultPort(requestUrl) == m_credentials.port;
    if (navigatedServer && !m_credentials.used) {
        authenticator->setUser(m_credentials.user);
        authenticator->setPassword(m_credentials.password);
        m_credentials.used = true; // answered once
        m_credentials.realm = realm;
        return;
    }
    if (navigatedServer && realm == m_credentials.realm) {
        // The server refused the address's credentials: no retry; the browser shows its page.
        *authenticator = QAuthenticator();
        return;
    }
    LoginPrompt prompt(hostAndPort(requestUrl), realm, false, this);
    if (prompt.exec() != QDialog::Accepted) {
        *authenticator = QAuthenticator(); // the browser shows the server's own page
        return;
    }
    authenticator->setUser(prompt.user());
    authenticator->setPassword(prompt.password());
}

void TForm2::onProxyAuthenticationRequired(const QUrl &, QAuthenticator *authenticator, const QString &proxyHost)
{
    LoginPrompt prompt(proxyHost, authenticator->realm(), true, this);
    if (prompt.exec() != QDialog::Accepted) {
        *authenticator = QAuthenticator();
        return;
    }
    authenticator->setUser(prompt.user());
    authenticator->setPassword(prompt.password());
}

} // namespace tarvik::cc
