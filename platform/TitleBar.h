// TitleBar: the title bar a fixed-size window draws itself where nobody else draws a fitting one.
#pragma once

class QWidget;

namespace tarvik {

// Where the program's title bars are Qt's own (ProgramDrawsTitleBars: natively on Wayland without
// the compositor's title bars), which offer minimize and maximize whatever a window's flags say,
// window gets the program's own title bar instead (AddTitleBar) and Qt draws none. Elsewhere the
// window manager draws the title bar from the window's hints, and nothing is done. Call it before
// the window is first shown.
void UseCloseOnlyTitleBar(QWidget *window);

// Puts a title bar on top of window: the window's icon, its title (both kept up to date) and a
// close button that closes the window as the window manager's would; pressing the bar moves the
// window. The contents keep their size and their places below the bar: a layout gets the bar's
// height as a margin, other children move down by it, and a window of fixed size grows by it when
// first shown. The close button takes no keyboard focus (Escape and the desktop's close key still
// close). The window is shown without the window system's own frame from then on.
void AddTitleBar(QWidget *window);

} // namespace tarvik
