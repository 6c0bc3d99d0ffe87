// Unit2: the web view, the control center's MDI child that shows every page.
#pragma once

#include <QMdiSubWindow>
#include <QPointer>
#include <QString>
#include <QUrl>

class QAbstractButton;
class QAuthenticator;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QWebEngineView;

namespace Ui {
class TForm2;
}

namespace tarvik {

class FindBox;

// The web view: one browser above a one-panel status bar. The page title becomes the caption,
// the status text goes to the status panel, loading progress and history availability go to the
// main window's progress bar and Back/Forward buttons. Closing it only minimizes it.
class TForm2 : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // The main window's controls that the web view writes to (any may be null).
    void setHistoryButtons(QAbstractButton *backbtn, QAbstractButton *forwardbtn);
    void setProgressBar(QProgressBar *bar);

    // Operations. Navigate takes an http(s) URL, with or without user info, or a plain local
    // file path. A refused operation raises std::runtime_error with the browser's text.
    void Show();
    void Navigate(const QString &address);
    void Back();
    void Forward();
    void Stop();
    void Refresh();
    void Find();

    // Controls (object names as in the form).
    QWebEngineView *browser;
    QStatusBar *StatusBar1;
    QLabel *statusPanel; // panel 0 of StatusBar1, 300 px
    QMenu *PopupMenu1;

public Q_SLOTS:
    // Event handlers.
    void browserStatusTextChange(const QString &text);
    void browserProgressChange(int progress, int progressMax);
    void browserTitleChange(const QString &text);
    void browserCommandStateChange(int command, bool enable);
    void browserShowContextMenu(const QPoint &screenPoint);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *authenticator);

    Ui::TForm2 *ui;
    QPointer<QAbstractButton> m_backbtn;
    QPointer<QAbstractButton> m_forwardbtn;
    QPointer<QProgressBar> m_progress;
    FindBox *m_findBox = nullptr;

    // Credentials taken out of the last navigated URL: answered once for that host and port.
    struct PendingCredentials {
        QString host;
        int port = -1;
        QString user;
        QString password;
        bool used = true;
    } m_credentials;
};

// Command numbers of browserCommandStateChange.
enum BrowserCommand { CSC_UPDATECOMMANDS = -1, CSC_NAVIGATEFORWARD = 1, CSC_NAVIGATEBACK = 2 };

} // namespace tarvik
