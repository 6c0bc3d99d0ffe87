// Artwork: the programs' pictures, read from the compiled-in resource files.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tarvik::Artwork {

// The product's logo as the application icon, at every size the artwork renders (16 to 256 px).
QIcon applicationIcon();

// A picture of the artwork folder by its path below ":/artwork/" without ".png", e.g.
// "toolbar/back": the 16 px (or 32 px) rendering and its double-size companion.
QIcon icon(const QString &name);

// The support ticket dialog's own window icon.
QIcon ticketIcon();

// The icon of a box: kind is "information", "warning", "question" or "critical"; rendered at
// 32 px and at 1.5, 2, 3 and 4 times that.
QIcon boxIcon(const QString &kind);

} // namespace tarvik::Artwork
