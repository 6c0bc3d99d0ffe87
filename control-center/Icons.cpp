// Icons.cpp: loads the control center's pictures from the artwork resources and adds their disabled form.
#include "Icons.h"

#include "Artwork.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

namespace tarvik::cc::Icons {

namespace {

// A greyed copy for QIcon::Disabled: luminance only, lifted towards light grey and half
// transparent, so a disabled button reads as inactive on any toolbar background.
QPixmap greyed(const QPixmap &source)
{
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int grey = 110 + qGray(pixel) * 120 / 255;
            line[x] = qRgba(grey, grey, grey, qAlpha(pixel) * 6 / 10);
        }
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(source.devicePixelRatio());
    return out;
}

QIcon load(const char *name)
{
    const QString base = QString::fromLatin1(name);
    QIcon icon = Artwork::icon(base);
    const QString disabled = QStringLiteral(":/artwork/%1-disabled.png").arg(base);
    if (QFile::exists(disabled)) {
        icon.addFile(disabled, QSize(), QIcon::Disabled);
        return icon;
    }
    for (const QString &file : {QStringLiteral(":/artwork/%1.png").arg(base), QStringLiteral(":/artwork/%1@2x.png").arg(base)}) {
        const QPixmap normal(file);
        if (!normal.isNull())
            icon.addPixmap(greyed(normal), QIcon::Disabled);
    }
    return icon;
}

} // namespace

QIcon start() { return load("toolbar/start"); }
QIcon back() { return load("toolbar/back"); }
QIcon forward() { return load("toolbar/forward"); }
QIcon stop() { return load("toolbar/stop"); }
QIcon refresh() { return load("toolbar/refresh"); }
QIcon find() { return load("toolbar/find"); }
QIcon task() { return load("tasks/task"); }
QIcon group() { return load("tasks/group"); }
QIcon expandAll() { return load("tasks/expand"); }
QIcon shrinkAll() { return load("tasks/shrink"); }
QIcon application() { return Artwork::applicationIcon(); }

} // namespace tarvik::cc::Icons
