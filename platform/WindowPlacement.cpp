// WindowPlacement: placing a program's windows on the screen.
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace tarvik {

void CentreOnScreen(QWidget *window)
{
    QScreen *where = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    window->move(frame.topLeft());
}

void UseDialogBorder(QWidget *window, bool fixedSize)
{
    // Without the minimize and maximize hints the window manager is told (through the Motif hints)
    // to offer only moving and closing; a fixed size also rules out resizing and maximizing.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (fixedSize)
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    flags |= window->windowFlags() & Qt::WindowStaysOnTopHint;
    window->setWindowFlags(flags);
    if (fixedSize)
        window->setFixedSize(window->size());
}

} // namespace tarvik
