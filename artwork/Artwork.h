// Artwork: the programs' pictures, read from the compiled-in resource files.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tarvik::Artwork {

// The product's logo as the application icon, at every size the artwork has plus scalable.
QIcon applicationIcon();

// A picture of the artwork folder by its path below ":/artwork/" without ".png", e.g.
// "toolbar/back": the 16 px (or 32 px) rendering and its double-size companion.
QIcon icon(const QString &name);

// The support ticket dialog's own window icon.
QIcon ticketIcon();

} // namespace tarvik::Artwork
