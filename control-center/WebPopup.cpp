// WebPopup: a new window of the web view, opened beside its opener when a page asks for one.
#include "WebPopup.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace tarvik::cc {

namespace {

// A data address, which is how a written document is loaded again, takes about 2 MB.
constexpr qsizetype MaxAdoptedBytes = 1536 * 1024;

// No document of its own: the blank document a window starts with, or about:blank.
bool isBlank(const QUrl &url)
{
    return url.isEmpty() || url.scheme() == QLatin1String("about");
}

// Read in a world of our own, where nothing the page's scripts defined can answer for the engine:
// the written document's origin (that of the frame that opened the window), its base address and
// its markup. <noscript> goes: it showed nothing where the scripts ran, and the copy is loaded
// with scripts off.
const char *const ReadWrittenDocument = R"(
(function () {
    var markup = '';
    if (document.documentElement) {
        var root = document.documentElement.cloneNode(true);
        root.querySelectorAll('noscript').forEach(function (e) { e.remove(); });
        markup = root.outerHTML;
    }
    var doctype = document.doctype ? new XMLSerializer().serializeToString(document.doctype) : '';
    return [self.origin, document.baseURI, doctype + markup];
})()
)";

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

} // namespace

// The address a written document is loaded again with: the engine gives the copy the origin of
// that address, so it must be the writer's own. Its base address where that lies in the writer's
// origin, else the origin itself; an opaque origin (a sandboxed frame, a data address) gets no
// address, and so an opaque origin again.
QUrl WebPopup::addressForWrittenDocument(const QString &origin, const QString &baseAddress)
{
    const QUrl base(baseAddress);
    if (origin == QLatin1String("file://"))
        return base.isLocalFile() ? base.adjusted(QUrl::RemoveFragment) : QUrl();
    const QUrl originUrl(origin, QUrl::StrictMode);
    if (!originUrl.isValid() || originUrl.host().isEmpty() || !originUrl.path().isEmpty())
        return QUrl();
    if (sameOrigin(base, originUrl) && base.userInfo().isEmpty())
        return base.adjusted(QUrl::RemoveFragment);
    return QUrl(origin + QLatin1Char('/'));
}

WebPopup::WebPopup(TForm2 *root, TForm2 *opener, QWebEngineProfile *profile)
    : TForm2(root, opener, profile)
{
    setObjectName(QStringLiteral("WebPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A size asked for by window.open(): the page's size, the frame and status bar around it.
    connect(currentPage(), &QWebEnginePage::geometryChangeRequested, this, [this](const QRect &geometry) {
        if (isMaximized() || geometry.isEmpty())
            return;
        const QSize around = size() - browser->size();
        resize(geometry.size() + around);
    });
}

void WebPopup::closeEvent(QCloseEvent *event)
{
    event->accept();
    // It took the maximized state from the view under it: the view that comes back takes it again.
    QMdiArea *area = mdiArea();
    if (!area || !isMaximized())
        return;
    // (Once it has left the area, which restores the others while it goes.)
    connect(this, &QObject::destroyed, area, [area] {
        QTimer::singleShot(0, area, [area] {
            QMdiSubWindow *next = area->activeSubWindow();
            if (!next && !area->subWindowList().isEmpty())
                next = area->subWindowList().first();
            if (next && !next->isMaximized() && !next->isMinimized()) {
                next->showMaximized();
                area->setActiveSubWindow(next);
            }
        });
    });
}

// Why a window waits before it shows: the web engine of this platform (Qt WebEngine 6.4) brings
// the whole program down the moment a view shows a page whose document was never loaded but
// written into by its opener (window.open('') or 'about:blank', then document.write(), as pages
// do to print a receipt); the same page loaded from an address, or loaded again from what was
// written, shows fine, and the opener can go on writing into it. So a window that is asked for
// without an address is shown only once what it holds has been loaded again as its own document.
// What that must not give up:
// - the origin. The copy takes the origin of the address it is loaded with, and the writer may be
//   a frame of another site inside the account's page (an ad): the address is the writer's own,
//   read from the written document itself (addressForWrittenDocument), never the opener's page.
//   A browser's blank window has its writer's origin too, so the writer keeps its hold on it.
// - running what was written once. The scripts ran in the written document already; the copy is
//   loaded with scripts off, so they and its load handlers do not run a second time, and scripts
//   come back on once it has loaded, for its buttons and for what the opener writes later. What
//   the first run set up in memory (listeners added by script) is not in the copy: a written page
//   that prints or posts does it once, which matters more.
// A window that loads an address shows at once.
void WebPopup::showWhenLoaded()
{
    m_waiting = Waiting::ForLoad;
    connect(currentPage(), &QWebEnginePage::loadingChanged, this, &WebPopup::onLoadingChanged);
    // A blank window may report no load at all.
    QTimer::singleShot(2000, this, [this] {
        if (m_waiting == Waiting::ForLoad)
            adoptWrittenDocument();
    });
}

void WebPopup::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    const bool finished = info.status() != QWebEngineLoadingInfo::LoadStartedStatus;
    switch (m_waiting) {
    case Waiting::No:
        return;
    case Waiting::ForLoad:
    case Waiting::ForContent:
        if (!isBlank(info.url()))
            showNow(); // a link, a form, or a script sending it to an address: the engine's own load
        else if (finished && m_waiting == Waiting::ForLoad)
            adoptWrittenDocument();
        return;
    case Waiting::ForReload:
        if (finished) {
            currentPage()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
            // The blank it started as is no page to go back to.
            currentPage()->history()->clear();
            showNow();
        }
        return;
    }
}

void WebPopup::adoptWrittenDocument()
{
    m_waiting = Waiting::ForContent;
    // What the opener wrote in the script that opened the window is all there: the question is
    // answered after that script.
    currentPage()->runJavaScript(QString::fromLatin1(ReadWrittenDocument), QWebEngineScript::ApplicationWorld,
                                 [self = QPointer<WebPopup>(this)](const QVariant &result) {
                                     if (self)
                                         self->loadWrittenDocument(result.toList());
                                 });
}

void WebPopup::loadWrittenDocument(const QVariantList &written)
{
    if (m_waiting != Waiting::ForContent)
        return; // gone to an address meanwhile
    QWebEnginePage *page = currentPage();
    if (!isBlank(page->requestedUrl()) || !isBlank(page->url())) {
        showNow(); // on its way to an address: not to be interrupted
        return;
    }
    m_waiting = Waiting::ForReload;
    const QUrl address = addressForWrittenDocument(written.value(0).toString(), written.value(1).toString());
    QByteArray content = written.value(2).toString().toUtf8();
    // Too large to load again: an empty document rather than one the engine cannot show.
    if (content.size() > MaxAdoptedBytes)
        content.clear();
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    // The engine hands the settings over on its next turn: the load goes after them.
    QTimer::singleShot(0, this, [this, content, address] {
        if (m_waiting == Waiting::ForReload)
            currentPage()->setContent(content, QStringLiteral("text/html;charset=UTF-8"), address);
    });
}

void WebPopup::showNow()
{
    if (m_waiting == Waiting::No)
        return;
    m_waiting = Waiting::No;
    Show();
}

} // namespace tarvik::cc
