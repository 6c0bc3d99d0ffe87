// WebViewWindow: what the main window knows of the web view, so that the view can live in a module.
#pragma once

#include <QMdiSubWindow>
#include <QString>
#include <QUrl>

namespace tarvik::cc {

// The web view's caption from its making until its first page names itself.
inline constexpr const char *InitialWebViewCaption = "Accessing Web";

// The web view as its host sees it: the operations of the toolbar, the commands and the tasks,
// and the signals that say what to show of its loading progress and history. TForm2 is the one
// implementation; it lives in the web view module, which the program loads only once its first
// window is on screen, so the main window reaches it through these virtual operations and never
// through a symbol of the module. Every operation is a pure virtual on purpose: a non-virtual call
// would bind the program to the module at link time, and with it to the web engine.
class WebViewWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit WebViewWindow(QWidget *parent = nullptr);
    ~WebViewWindow() override;

    // Navigate takes an http(s) URL, with or without user info, or a plain local file path. A
    // refused operation raises std::runtime_error with the browser's text.
    virtual void Show() = 0;
    virtual void Navigate(const QString &address) = 0;
    virtual void Back() = 0;
    virtual void Forward() = 0;
    virtual void Stop() = 0;
    virtual void Refresh() = 0;
    virtual void Find() = 0;
    // Shows a saved page (filePath) as the page that came from sourceUrl.
    virtual void ShowDocument(const QString &filePath, const QUrl &sourceUrl) = 0;
    // The configured account (any text empty: none); the view keeps that account's site data and
    // drops the previous account's logins at once.
    virtual void SetAccount(const QString &domain, const QString &user, const QString &password) = 0;
    // Whether the history has a page to go back or forward to.
    virtual bool CanGoBack() const = 0;
    virtual bool CanGoForward() const = 0;

    // Starts the browser's engine without a page, so that its renderer is ready early.
    virtual void StartEngine() = 0;
    // True once the browser's renderer has joined the window.
    virtual bool EngineReady() const = 0;

    // Downloads still running; CanClose() asks the user whether to cancel them (true: the
    // program may end).
    virtual int RunningDownloads() const = 0;
    virtual bool CanClose() = 0;

Q_SIGNALS:
    // What the host shows of the web view: the history buttons' state, the progress bar's
    // maximum and position (in the browser's own units), the page title and the status text.
    void canGoBackChanged(bool enable);
    void canGoForwardChanged(bool enable);
    void progressMaximumChanged(int maximum);
    void progressPositionChanged(int position);
    void titleChanged(const QString &title);
    void statusTextChanged(const QString &text);
    // A page of this view or of one of its new windows asked for a window: view is that new
    // window, placed beside its opener in the same MDI area (and shown right after this signal).
    // It sends the same signals as this view; it closes for good and is then deleted.
    void windowOpened(tarvik::cc::WebViewWindow *view);
};

} // namespace tarvik::cc
