// WebPopup: a new window of the web view, opened beside its opener when a page asks for one.
#include "WebPopup.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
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

} // namespace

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
// without an address is shown only once what it holds has been loaded again as its own document,
// with the opener's address as base (a browser's blank window takes its opener's address and
// origin too, so the opener keeps its hold on it). A window that loads an address shows at once.
void WebPopup::showWhenLoaded(const QUrl &base)
{
    m_base = base;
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
    currentPage()->toHtml([self = QPointer<WebPopup>(this)](const QString &html) {
        if (!self || self->m_waiting != Waiting::ForContent)
            return; // closed, or gone to an address meanwhile
        QWebEnginePage *page = self->currentPage();
        if (!isBlank(page->requestedUrl()) || !isBlank(page->url())) {
            self->showNow(); // on its way to an address: not to be interrupted
            return;
        }
        self->m_waiting = Waiting::ForReload;
        const QByteArray content = html.toUtf8();
        // Too large to load again: an empty document rather than one the engine cannot show.
        page->setContent(content.size() <= MaxAdoptedBytes ? content : QByteArray(),
                         QStringLiteral("text/html;charset=UTF-8"), self->m_base);
    });
}

void WebPopup::showNow()
{
    if (m_waiting == Waiting::No)
        return;
    m_waiting = Waiting::No;
    Show();
}

QWebEnginePage *TForm2::openWindow()
{
    auto *window = new WebPopup(m_root, this, currentPage()->profile());
    window->setWindowIcon(windowIcon());
    m_root->m_windows.append(window);
    // The host wires it as it wired the main view, before it shows.
    emit m_root->windowOpened(window);
    if (QMdiArea *area = mdiArea())
        area->addSubWindow(window);
    window->showWhenLoaded(currentPage()->url());
    return window->currentPage();
}

} // namespace tarvik::cc
