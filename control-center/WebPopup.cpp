// WebPopup: a new window of the web view, opened beside its opener when a page asks for one.
#include "WebPopup.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tarvik::cc {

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

QWebEnginePage *TForm2::openWindow()
{
    auto *window = new WebPopup(m_root, this, currentPage()->profile());
    window->setWindowIcon(windowIcon());
    m_root->m_windows.append(window);
    // The host wires it as it wired the main view, before it shows.
    emit m_root->windowOpened(window);
    if (QMdiArea *area = mdiArea())
        area->addSubWindow(window);
    window->Show();
    return window->currentPage();
}

} // namespace tarvik::cc
