// PageFocus: the keyboard focus leaving a window's page for the other controls of the main window.
#pragma once

class QWidget;

namespace tarvik::cc {

// Gives the focus to the next (or previous) control of the main window that takes it by Tab,
// outside container: the web view's page hands the focus on past its last link and before its
// first one, and a child window's own chain would only lead back into the page. False when the
// main window has no such control.
bool PassFocusOut(QWidget *container, bool next);

} // namespace tarvik::cc
