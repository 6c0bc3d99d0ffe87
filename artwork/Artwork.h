// Artwork: the programs' pictures, read from the compiled-in resource files.
#pragma once

#include <QIcon>

namespace tarvik::Artwork {

// The product's logo as the application icon, at every size the artwork has plus scalable.
QIcon applicationIcon();

} // namespace tarvik::Artwork
