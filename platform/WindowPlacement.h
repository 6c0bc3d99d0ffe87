// WindowPlacement: placing a program's windows on the screen.
#pragma once

class QWidget;

namespace tarvik {

// Moves window so that its frame stands at the centre of its screen's available area.
void CentreOnScreen(QWidget *window);

} // namespace tarvik
