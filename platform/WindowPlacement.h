// WindowPlacement: how a program's windows meet the desktop: the display, placing and stacking.
#pragma once

#include <string>

class QWidget;

namespace tarvik {

// Moves window so that its frame stands at the centre of its screen's available area.
void CentreOnScreen(QWidget *window);

// A dialog border: a title bar with only the close box, so the window manager offers neither
// minimize nor maximize. With fixedSize the window also keeps its present size (the user cannot
// resize it). Whether the window stays on top is kept as it was. A window with an owner (a parent
// widget) is a dialog of it; one without is a window of its own (see KeepAbove).
void UseDialogBorder(QWidget *window, bool fixedSize = true);

// Keeps window above owner, as a transient child of it: every window manager and Wayland
// compositor keeps such a window above its owner, also when the owner is clicked, and stacks the
// program's own boxes over it (a keep-above hint would cover those too, and Wayland has none).
// Any keep-above hint the window had is dropped.
// With no owner the window stands alone: it is transient for nothing. (X11 window managers are
// otherwise told that a dialog without an owner belongs to the program's hidden leader window,
// which some refuse and some stack it under.)
void KeepAbove(QWidget *window, QWidget *owner);

// While window is up it stays centred on owner as owner moves or changes its size: a window
// manager may put the owner in its place (maximize it) only after the window went up.
void KeepCentredOn(QWidget *window, QWidget *owner);

// Shows window in front of the program's other windows, with the keyboard, whatever became of
// it: hidden, minimized, or left behind (or on another desktop) by the window manager. A window
// that is up but not active is taken off the screen and put up again, which every window manager
// and compositor maps anew, in front, on the present desktop. On Wayland that is all: no request
// to raise or activate follows (see WaylandHints).
void BringForward(QWidget *window);

// The window of the program that lies on top of window: of the visible windows kept above it
// (KeepAbove), the one shown or activated last, and so on up; window itself when none is up.
QWidget *TopWindowOver(QWidget *window);

// The window that the program's boxes and modal windows belong to when they name none (the
// control center's main window). The tray launcher has none.
void SetProgramWindow(QWidget *window);

// Which window a box or a modal window stands over; every box and modal window of the program
// goes by it. requested's window, or the program window when none is given; a dialog running
// modally over that one instead (other than coming, the window being placed); then the topmost of
// the windows kept above it (TopWindowOver), such as the start screen. Null when the program has
// no window to give (the tray launcher): the box stands alone.
// A modal window that comes up over a window kept above its owner (a page's login prompt, a file
// chooser that names the main window while the start screen is up) is made a transient child of
// the one on top before it is mapped, as soon as any window is kept above another (KeepAbove).
QWidget *OwnerFor(QWidget *requested, QWidget *coming = nullptr);

// What a program tells the terminal and the desktop about itself.
struct ProgramIdentity {
    const char *command;     // the executable's name, "tarvik"
    const char *summary;     // one line for --help
    const char *version;     // "1.0"
    const char *desktopFile; // the base name of its desktop entry, which is also its Wayland app id
};

// Before the application object exists. Answers --help and --version on standard output (status
// 0, with or without a display); says "no display" on standard error when there is none to show
// windows on (status 1); otherwise chooses the window system (see the README: in a Wayland session
// the X11 one through Xwayland where it is there, else Wayland itself), names the desktop entry,
// and returns -1: go on. Qt's own arguments are left in argv for it; any other is ignored.
// Messages for the terminal go to out and err.
int PrepareStart(int &argc, char **&argv, const ProgramIdentity &program, std::string *out, std::string *err);

} // namespace tarvik
