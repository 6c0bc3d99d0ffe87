// Artwork: the programs' pictures, read from the compiled-in resource files.
#include "Artwork.h"

namespace tarvik::Artwork {

QIcon applicationIcon()
{
    return QIcon(QStringLiteral(":/artwork/tarvik.svg"));
}

} // namespace tarvik::Artwork
