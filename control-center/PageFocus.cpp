// PageFocus: Tab and Shift+Tab out of a child window into the main window's focus chain.
#include "PageFocus.h"

#include <QWidget>

namespace tarvik::cc {

namespace {

bool takesTabFocus(const QWidget *w)
{
    const QWidget *proxy = w;
    while (proxy->focusProxy())
        proxy = proxy->focusProxy();
    return (proxy->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

} // namespace

bool PassFocusOut(QWidget *container, bool next)
{
    QWidget *top = container->window();
    if (top == container)
        return false;
    QWidget *start = container->focusWidget() ? container->focusWidget() : container;
    QWidget *w = start;
    // The chain is a ring: once round at most.
    for (int guard = 0; guard < 10000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            return false;
        // Not in the container, nor the frame around it (the MDI area), nor another window.
        if (w == container || container->isAncestorOf(w) || w->isAncestorOf(container) || w->window() != top)
            continue;
        if (!takesTabFocus(w) || !w->isVisibleTo(top) || !w->isEnabled())
            continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

} // namespace tarvik::cc
