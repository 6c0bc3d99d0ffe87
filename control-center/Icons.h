// Icons.h: the control center's own pictures (toolbar, task list, side tree, window), from the artwork files.
#pragma once

#include <QIcon>

namespace tarvik::cc::Icons {

// Each call loads a fresh icon from the compiled-in artwork (16 px and its double-size
// companion). Where the artwork has no "-disabled" picture of its own, the icon carries a greyed
// QIcon::Disabled form made from the normal one, so any of them may sit on a disabled button.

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
QIcon application(); // the program's window icon: the product's logo

} // namespace tarvik::cc::Icons
