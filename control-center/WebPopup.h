// WebPopup: a new window of the web view, opened beside its opener when a page asks for one.
#pragma once

#include "Unit2.h"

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

protected:
    void closeEvent(QCloseEvent *event) override;
};

} // namespace tarvik::cc
