// WindowPlacement: placing a program's windows on the screen.
#pragma once

class QWidget;

namespace tarvik {

// Moves window so that its frame stands at the centre of its screen's available area.
void CentreOnScreen(QWidget *window);

// A dialog border: a title bar with only the close box, so the window manager offers neither
// minimize nor maximize. With fixedSize the window also keeps its present size (the user cannot
// resize it). Whether the window stays on top is kept as it was.
void UseDialogBorder(QWidget *window, bool fixedSize = true);

} // namespace tarvik
