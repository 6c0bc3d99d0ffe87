// Artwork: the programs' pictures, read from the compiled-in resource files.
#include "Artwork.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <array>

namespace tarvik::Artwork {

namespace {

// The application icon's square renderings, each read from its file only when a pixmap near its
// size is first asked for. (QIcon::addFile reads every file at once and probes each with every
// image format plugin, which loads them all: the tray launcher would hold all sizes, 256 px
// included, to show one of 22 px.) Which rendering serves a size, and how it is scaled and
// dimmed, is as with the files added to a QIcon: the smallest at least as large, else the
// largest; scaled down only.
class RenderingsEngine : public QIconEngine {
public:
    static constexpr std::array<int, 8> Sizes{16, 22, 24, 32, 48, 64, 128, 256};

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return rendering(size).pixmap(size, mode, state);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : qreal(1);
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = nearest(size);
        return QSize(side, side).scaled(size.boundedTo(QSize(side, side)), Qt::KeepAspectRatio);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off) {
            for (int side : Sizes)
                sizes << QSize(side, side);
        }
        return sizes;
    }

    QIconEngine *clone() const override { return new RenderingsEngine(*this); }

    QString key() const override { return QStringLiteral("tarvik-renderings"); }

private:
    static int nearest(const QSize &size)
    {
        const qint64 area = qint64(size.width()) * size.height();
        for (int side : Sizes) {
            if (qint64(side) * side >= area)
                return side;
        }
        return Sizes.back();
    }

    const QIcon &rendering(const QSize &size)
    {
        const int side = nearest(size);
        QIcon &icon = m_read[std::size_t(std::find(Sizes.begin(), Sizes.end(), side) - Sizes.begin())];
        if (icon.isNull()) {
            // Read as PNG outright: a reader left to detect the format asks every image format
            // plugin whether it reads the file, which loads them all.
            QImageReader reader(QStringLiteral(":/artwork/icons/tarvik-%1.png").arg(side), "png");
            reader.setAutoDetectImageFormat(false);
            icon.addPixmap(QPixmap::fromImageReader(&reader));
        }
        return icon;
    }

    std::array<QIcon, Sizes.size()> m_read;
};

} // namespace

QIcon applicationIcon()
{
    // The renderings at each size as they are; other sizes are scaled from the nearest. (Qt's SVG
    // icon engine would keep only one added rendering per mode, so the scalable logo stays a file
    // of its own, ":/artwork/tarvik.svg", for the icon theme.)
    return QIcon(new RenderingsEngine);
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
