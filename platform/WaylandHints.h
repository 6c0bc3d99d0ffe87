// WaylandHints: what the program tells a Wayland compositor about its windows beyond what Qt's
// xdg-shell windows say.
#pragma once

class QWindow;

namespace tarvik {

// Whether the program runs natively on Wayland (not on X11, also not through Xwayland).
bool OnWayland();

// Whether the title bars of the program's windows are drawn by Qt itself, not by the compositor:
// natively on Wayland, where the compositor offers no title bars of its own (GNOME's, weston).
// Qt's own title bar offers minimize and maximize on every window, whatever its flags say.
bool ProgramDrawsTitleBars();

// GNOME's compositor (mutter) gives a window with a parent the place of a dialog, centred on the
// parent, only when the window is marked a modal dialog through GNOME's own protocol (gtk_shell1):
// a plain xdg_toplevel with a parent it places as a window of its own, wherever there is room
// (beside or below the parent). This marks window so before its first frame, when the compositor
// places it. A modal window stays marked (GNOME keeps it on its parent and gives the parent's focus
// to it); any other is unmarked after its first frame, once it has its place, so that its parent
// still takes the keyboard and the pointer. Returns false (nothing done) when the program is not on
// Wayland, the compositor has no gtk_shell1, or window has no surface yet.
bool MarkDialog(QWindow *window, bool modal);

// What the program does on Wayland from the moment its application object exists, once (a no-op
// when not on Wayland; calling it again does nothing):
// - every window with a transient parent is marked (MarkDialog) as it comes up, before its first
//   frame: modal or not, as the window is;
// - a window drawn through OpenGL draws its first frame at the size the compositor configured,
//   not at the size it had when its platform window was made (a window shown maximized would
//   otherwise show its restored size first, and mutter would keep it at that size);
// - Qt's own activation request on every change of the keyboard focus within the program is
//   stopped. Qt 6.4 asks the compositor to activate the focus window whenever the focus moves
//   from one widget to another (a window shown or closed, a click, the menu bar's Alt), each time
//   with a new xdg-activation token for the last input serial; the compositor then refuses it as
//   a request from the background and says so: GNOME with a "... is ready" notification, Plasma
//   with a task entry that demands attention. A window newly shown gets the keyboard from the
//   compositor itself.
void AdaptToWayland();

} // namespace tarvik
