// WebPopup: a new window of the web view, opened beside its opener when a page asks for one.
#pragma once

#include "Unit2.h"

#include <QUrl>
#include <QVariantList>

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
    // as its own document, with its writer's origin and without running it again (see the .cpp).
    void showWhenLoaded();

    // The address a written document is loaded again with, from what the document says of itself
    // (its origin as serialized by the engine, its base address): an address of that origin, or
    // an empty one for an opaque origin.
    static QUrl addressForWrittenDocument(const QString &origin, const QString &baseAddress);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void adoptWrittenDocument();
    void loadWrittenDocument(const QVariantList &written);
    void showNow();

    // Until it shows: its first load, then what it holds, then that loaded again.
    enum class Waiting {
        No,
        ForLoad,
        ForContent,
        ForReload,
    };
    Waiting m_waiting = Waiting::No;
};

} // namespace tarvik::cc
