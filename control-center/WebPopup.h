// WebPopup: a new window of the web view, opened beside its opener when a page asks for one.
#pragma once

#include "Unit2.h"

#include <QUrl>

class QWebEngineLoadingInfo;

namespace tarvik::cc {

// The window that a link or form with a target, or window.open(), gets: a web view of the same
// session as its opener (same logins and cookies), whose page the engine fills with the request
// as made, so window.opener, a form's body and document.write all work. It has its own caption,
// status bar, history and find box; unlike the main view it closes for good, by the user or by
// its page's window.close(). Its own new windows are the main view's too (windowOpened).
class WebPopup : public TForm2 {
    Q_OBJECT
public:
    WebPopup(TForm2 *root, TForm2 *opener, QWebEngineProfile *profile);

    // Shows the window once its page holds a document of its own: at once for a page that loads
    // an address; a window left blank, or written into by its opener, first loads what it holds
    // as its own document, with base (its opener's address) as its address (see the .cpp).
    void showWhenLoaded(const QUrl &base);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void adoptWrittenDocument();
    void showNow();

    // Until it shows: its first load, then what it holds, then that loaded again.
    enum class Waiting {
        No,
        ForLoad,
        ForContent,
        ForReload,
    };
    Waiting m_waiting = Waiting::No;
    QUrl m_base; // the opener's address when the window was asked for
};

} // namespace tarvik::cc
