// Unit1: the control center's main window: task list, toolbar, menu, dispatch and commands.
#pragma once

#include "FormMail.h"
#include "TaskCatalogue.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>

class QFileSystemWatcher;
class QMdiArea;
class QToolButton;
class QTreeWidget;

namespace tarvik {
class TForm3;
}

namespace tarvik::cc {

namespace Ui {
class TForm1;
}

class TForm6;
class WebViewJoin;
class WebViewWindow;

// The MDI frame of the control center. It hosts the web view as its only MDI child and fills the
// task list and the side tree from the task catalogue.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The long-lived windows it works with, handed over by the start-up in creation order.
    void setSettingsDialog(TForm3 *settings);
    void setStartScreen(TForm6 *startScreen);
    void setWebView(WebViewWindow *webView); // becomes the MDI child, maximized
    // Or: the web view is made by makeWebView when the web view module says (WebViewJoin: once
    // the first-run steps are on screen, so that the window shows before the web engine starts),
    // prepare (when given) having run once the task list has painted. It is called once; when it
    // gives no view (the engine cannot run here), the program goes on without pages.
    void setWebViewFactory(std::function<WebViewWindow *()> makeWebView, std::function<void()> prepare = {});

    // The account-configured check: true when the account is complete; otherwise the welcome
    // message, then the settings dialog (not waited for), and false.
    bool okconfig();

    // The web view that toolbar buttons, web commands and web actions act on; null when no MDI
    // child is active.
    WebViewWindow *activeWebView() const;

    // A second start of the program hands over to this one: the window comes to the front as it
    // was before it was minimized, with the start screen shown as "Start" shows it.
    void handOver();

public Q_SLOTS:
    void FormShow();

    void AdvListView1DblClick();
    void sidetreeDblClick();
    void RunTask(const tarvik::cc::TaskEntry &entry);

    void startbtnClick();
    void backbtnClick();
    void forwardbtnClick();
    void stopbtnClick();
    void reloadbtnClick();
    void findbtnClick();
    void expandbtnClick();
    void SpeedButton1Click();

    void supportcenter();
    void SupportCenterFAQ1Click();
    void NetworkStatusPage1Click();
    void AccessControlPanel1Click();
    void AccessWebmail1Click();

    void AccountSettings1Click();
    void OpenaSupportTicket1Click();
    void BenchmarkTool1Click();
    void About1Click();
    void Exit1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void firstRun();
    void joinWebView(WebViewWindow *view);
    void wireWebView(WebViewWindow *view);
    void showWebViewState(WebViewWindow *view);
    void accountToWebView();
    void addBrowserKeys();
    void showAboutPage();
    void dispatch(const QString &caption, bool selected);
    void showWebView();
    void navigateActive(const QString &address);
    ReplyPageViewer replyPageViewer();
    void openManual(const char *fileName);
    void fillTaskList();
    void fillSideTree();
    void fillCategoryTree();
    void nameSeparators();
    void wireHandlers();

    Ui::TForm1 *ui;
    QPointer<TForm3> m_settings;
    QPointer<WebViewWindow> m_webView;
    QPointer<TForm6> m_startScreen;
    WebViewJoin *m_webViewJoin = nullptr;        // the web view still to come (a child of this window)
    const WebViewWindow *m_shownView = nullptr;  // whose state the toolbar shows (only compared, never used)
    QFileSystemWatcher *m_configWatch = nullptr; // config.ini's folder: an account saved by either program
    QString m_baseTitle;                         // the frame's own caption
    bool m_shown = false;
    bool m_aboutPending = false;
    bool m_remaximize = false;
};

} // namespace tarvik::cc
