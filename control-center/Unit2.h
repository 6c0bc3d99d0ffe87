// Unit2: the web view, the control center's MDI child that shows every page.
#pragma once

#include <QMdiSubWindow>
#include <QString>
#include <QUrl>

class QAuthenticator;
class QLabel;
class QMenu;
class QStatusBar;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace Ui {
class TForm2;
}

namespace tarvik {

class DownloadsWindow;
class FindBox;

// The web view: one browser above a one-panel status bar. The page title becomes the caption and
// the status text goes to the status panel. The window tells whoever hosts it, through its
// signals, what to show of its loading progress and of its history; it never touches the host's
// controls. Closing it only minimizes it.
//
// Beyond showing pages it acts as a user's browser would: downloads ask where to save and show
// their progress in a downloads window, a link or script asking for a new window opens its page
// here (keeping the history), and logins other than the navigated address's own get a prompt.
class TForm2 : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // Operations. Navigate takes an http(s) URL, with or without user info, or a plain local
    // file path. A refused operation raises std::runtime_error with the browser's text.
    void Show();
    void Navigate(const QString &address);
    void Back();
    void Forward();
    void Stop();
    void Refresh();
    void Find();
    // Shows a saved page (filePath) as the page that came from sourceUrl: its relative pictures,
    // style sheets and links resolve against that address, and it gets that address's rights,
    // not a local file's. Without a source address, or for a file too large to hand over whole,
    // the file is shown as a local page.
    void ShowDocument(const QString &filePath, const QUrl &sourceUrl);

    // Starts the browser's engine without a page, so that its renderer is ready early.
    void StartEngine();
    // True once the browser's renderer has joined the window.
    bool EngineReady() const;

    // Downloads still running; CanClose() asks the user whether to cancel them (true: the
    // program may end, the running downloads were cancelled; true at once when none runs).
    int RunningDownloads() const;
    bool CanClose();
    DownloadsWindow *Downloads() const;

    // Controls (object names as in the form).
    QWebEngineView *browser;
    QStatusBar *StatusBar1;
    QLabel *statusPanel; // panel 0 of StatusBar1, 300 px
    QMenu *PopupMenu1;

Q_SIGNALS:
    // What the host shows of the web view: the history buttons' state, the progress bar's
    // maximum and position (in the browser's own units), the page title and the status text.
    void canGoBackChanged(bool enable);
    void canGoForwardChanged(bool enable);
    void progressMaximumChanged(int maximum);
    void progressPositionChanged(int position);
    void titleChanged(const QString &title);
    void statusTextChanged(const QString &text);

public Q_SLOTS:
    // Event handlers.
    void browserStatusTextChange(const QString &text);
    void browserProgressChange(int progress, int progressMax);
    void browserTitleChange(const QString &text);
    void browserCommandStateChange(int command, bool enable);
    void browserShowContextMenu(const QPoint &screenPoint);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    class Page;
    friend class Page;

    // A browsing session: a page in a login store of its own. A new one starts when the account
    // in the navigated addresses changes, so no request carries the previous account's login.
    void startSession();
    Page *page(); // the current session's page, made on first use
    void wirePage(QWebEnginePage *page);
    void onAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *authenticator);
    void onProxyAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *authenticator,
                                       const QString &proxyHost);
    void onNewWindowRequested(QWebEngineNewWindowRequest &request);
    void onNavigationRequested(const QUrl &url, int type, bool isMainFrame);

    Ui::TForm2 *ui;
    FindBox *m_findBox = nullptr;
    DownloadsWindow *m_downloads = nullptr;
    QWebEngineProfile *m_profile = nullptr; // null: the engine's default profile
    Page *m_page = nullptr;
    QString m_account; // user and password of the last address that carried them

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
    } m_credentials;
};

// Command numbers of browserCommandStateChange.
enum BrowserCommand { CSC_UPDATECOMMANDS = -1,
                      CSC_NAVIGATEFORWARD = 1,
                      CSC_NAVIGATEBACK = 2 };

} // namespace tarvik
