// Icons.h: the control center's own pictures (toolbar, task list, side tree, window), drawn in code.
#pragma once

#include <QIcon>

namespace tarvik::Icons {

// Each call draws a fresh icon at 16, 22 and 32 pixels. The toolbar's pictures that come in an
// enabled and a disabled form (back, forward, stop, refresh) carry a hand-made greyed
// QIcon::Disabled pixmap; the others carry one too, so any of them may sit on a disabled button.

QIcon start();       // Start button: a house
QIcon back();        // Back button: a blue arrow to the left
QIcon forward();     // Forward button: a blue arrow to the right
QIcon stop();        // Stop button: a red octagon
QIcon refresh();     // Refresh button: a green circular arrow
QIcon find();        // Find button: a magnifier
QIcon task();        // ImageList1 image 0: a small page
QIcon group();       // ImageList1 image 1: a yellow folder
QIcon expandAll();   // "Expand All": a tree with a plus
QIcon shrinkAll();   // "Shrink All": a tree with a minus
QIcon application(); // the program's window icon: a "T" in a rounded square

} // namespace tarvik::Icons
