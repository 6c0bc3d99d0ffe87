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

} // namespace tarvik
