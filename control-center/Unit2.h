// Unit2: the web view, the control center's MDI child that shows every page.
#pragma once

#include "WebViewWindow.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

class QAuthenticator;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace tarvik::cc {

namespace Ui {
class TForm2;
}

class DownloadsWindow;
class FindBox;

// The web view: one browser above a one-panel status bar. The page title becomes the caption and
// the status text goes to the status panel. The window tells whoever hosts it, through its
// signals, what to show of its loading progress and of its history; it never touches the host's
// controls. Closing it only minimizes it.
//
// Beyond showing pages it acts as a user's browser would: downloads ask where to save and show
// their progress in a downloads window, a link, form or script asking for a new window gets one
// beside this one (a WebPopup, whose window.opener is the page that asked), and logins other than
// the navigated address's own get a prompt. The configured account's cookies and site data are
// kept between runs (SetAccount).
class TForm2 : public WebViewWindow {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // The account whose pages the view shows (all three texts as configured; any empty: none).
    // Its profile is kept on disk in the user's private folder, so a site's "remember me" holds
    // across runs. Another account than the one before starts a fresh profile at once and removes
    // the old one: the new windows of the old profile close, and the page on screen is loaded
    // again in the new profile, its history kept, answered with the new login where it is on the
    // account's domain (elsewhere the server asks the user). Without an account the view keeps
    // nothing on disk.
    void SetAccount(const QString &domain, const QString &user, const QString &password) override;

    // Operations. Navigate takes an http(s) URL, with or without user info, or a plain local
    // file path. A refused operation raises std::runtime_error with the browser's text.
    void Show() override;
    void Navigate(const QString &address) override;
    void Back() override;
    void Forward() override;
    void Stop() override;
    void Refresh() override;
    void Find() override;
    // Shows a saved page (filePath) as the page that came from sourceUrl: its relative pictures,
    // style sheets and links resolve against that address, and it gets that address's rights,
    // not a local file's. Without a source address, or for a file too large to hand over whole,
    // the file is shown as a local page.
    void ShowDocument(const QString &filePath, const QUrl &sourceUrl) override;

    // Whether the history has a page to go back or forward to.
    bool CanGoBack() const override;
    bool CanGoForward() const override;
    // The window that opened this one; null for the main view.
    TForm2 *Opener() const;

    // Starts the browser's engine without a page, so that its renderer is ready early.
    void StartEngine() override;
    // True once the browser's renderer has joined the window.
    bool EngineReady() const override;

    // Downloads still running; CanClose() asks the user whether to cancel them (true: the
    // program may end, the running downloads were cancelled; true at once when none runs).
    int RunningDownloads() const override;
    bool CanClose() override;
    DownloadsWindow *Downloads() const;

    // Controls (object names as in the form).
    QWebEngineView *browser;
    QStatusBar *StatusBar1;
    QLabel *statusPanel; // panel 0 of StatusBar1, 300 px
    QLabel *pageStopped; // in the browser's place once the engine's process for its page ended
    QMenu *PopupMenu1;

public Q_SLOTS:
    // Event handlers.
    void browserStatusTextChange(const QString &text);
    void browserProgressChange(int progress, int progressMax);
    void browserTitleChange(const QString &text);
    void browserCommandStateChange(int command, bool enable);
    void browserShowContextMenu(const QPoint &screenPoint);

protected:
    // A new window of root's session: its page is made in profile, for the engine to adopt.
    TForm2(TForm2 *root, TForm2 *opener, QWebEngineProfile *profile);
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    // The page that a new window's engine contents go into.
    QWebEnginePage *currentPage() const;
    bool focusNextPrevChild(bool next) override;

private:
    class Page;
    friend class Page;

    // A browsing session: a page in a login store (a profile) of its own. A new one starts when
    // the account changes, so no request carries the previous account's login. profile null: the
    // engine's default profile. carryOver: the page on screen and its history go along.
    void startSession(QWebEngineProfile *profile, bool carryOver);
    QWebEngineProfile *accountProfile(const QString &identity);
    void closeWindows();
    Page *page(); // the current session's page, made on first use
    void wirePage(QWebEnginePage *page);
    void onAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *authenticator);
    void onProxyAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *authenticator,
                                       const QString &proxyHost);
    void onNavigationRequested(const QUrl &url, int type, bool isMainFrame);
    // A load of the page: its start, its progress and its end (loadingChanged's status).
    void onLoadStarted(const QUrl &url);
    void onLoadProgress(int progress);
    void onLoadEnded();
    void onWaitTick();
    // The engine's process that drew the page ended (a crash, killed for lack of memory): the
    // view says so in the page's place until a load starts again.
    void onRenderProcessTerminated(int status, int exitCode);
    void showBrowser();
    // A page's request for a new window (Unit2.cpp): the page that the engine fills.
    QWebEnginePage *openWindow();

    Ui::TForm2 *ui;
    FindBox *m_findBox = nullptr;
    DownloadsWindow *m_downloads = nullptr;
    QWebEngineProfile *m_profile = nullptr;     // null: the engine's default profile
    QWebEngineProfile *m_nextProfile = nullptr; // the account's profile before the first page
    Page *m_page = nullptr;
    QString m_account;  // user and password of the last address that carried them
    QString m_identity; // the account of SetAccount
    bool m_accountSet = false;
    // How the window stood before it was last minimized (closing minimizes it): Show brings it back so.
    Qt::WindowStates m_shownState = Qt::WindowMaximized;
    TForm2 *m_root = this;             // the main view, whose session a new window shares
    QPointer<TForm2> m_opener;         // the window whose page asked for this one
    QList<QPointer<TForm2>> m_windows; // the main view's new windows, all generations

    // A load under way: while the engine has nothing to tell (a server that takes its time, a
    // network that drops the packets), the bar still moves on and the status says whom the view
    // waits for.
    QTimer *m_waitTimer = nullptr;
    QString m_waitingText; // the status text while waiting; cleared at the end if still shown
    int m_shownProgress = 0;
    bool m_engineSpoke = false; // progress from the engine since the last tick

    // Credentials taken out of the last navigated URL: answered once to that host and port, as
    // long as the load that Navigate started goes on (no link followed since).
    struct PendingCredentials {
        QString host;
        int port = -1;
        QString user;
        QString password;
        QString realm; // the realm they were given to
        bool active = false;
        bool used = false;
        bool untilUsed = false; // a new session's login: not only for a typed load
    } m_credentials;
};

// Command numbers of browserCommandStateChange.
enum BrowserCommand { CSC_UPDATECOMMANDS = -1,
                      CSC_NAVIGATEFORWARD = 1,
                      CSC_NAVIGATEBACK = 2 };

} // namespace tarvik::cc
