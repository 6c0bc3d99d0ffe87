// Artwork: the programs' pictures, read from the compiled-in resource files.
#include "Artwork.h"

namespace tarvik::Artwork {

QIcon applicationIcon()
{
    // Scalable first, so that Qt's SVG icon engine (where installed) draws the sizes between the
    // renderings; the renderings serve their own sizes as they are.
    QIcon icon(QStringLiteral(":/artwork/tarvik.svg"));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/artwork/icons/tarvik-%1.png").arg(size), QSize(size, size));
    return icon;
}

QIcon icon(const QString &name)
{
    // QIcon picks up the "@2x" companion of the file by itself.
    return QIcon(QStringLiteral(":/artwork/%1.png").arg(name));
}

QIcon ticketIcon()
{
    return icon(QStringLiteral("dialogs/ticket"));
}

} // namespace tarvik::Artwork
