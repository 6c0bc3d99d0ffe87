// Artwork: the programs' pictures, read from the compiled-in resource files.
#include "Artwork.h"

namespace tarvik::Artwork {

QIcon applicationIcon()
{
    // The renderings at each size as they are; other sizes are scaled from the nearest. (Qt's SVG
    // icon engine would keep only one added rendering per mode, so the scalable logo stays a file
    // of its own, ":/artwork/tarvik.svg", for the icon theme.)
    QIcon icon;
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

QIcon boxIcon(const QString &kind)
{
    QIcon icon;
    for (int size : {32, 48, 64, 96, 128})
        icon.addFile(QStringLiteral(":/artwork/dialogs/%1-%2.png").arg(kind).arg(size), QSize(size, size));
    return icon;
}

} // namespace tarvik::Artwork
