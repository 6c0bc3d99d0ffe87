// Icons.cpp: draws the control center's pictures with QPainter on a 16-unit grid, scaled per size.
#include "Icons.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QRadialGradient>
#include <QtMath>

namespace tarvik::Icons {

namespace {

// Every picture is drawn in a 16 x 16 unit square; the painter scales it to each size.
constexpr double kGrid = 16.0;
constexpr int kSizes[] = {16, 22, 32};

using DrawFn = void (*)(QPainter &);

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
    return QPixmap::fromImage(image);
}

QPixmap render(DrawFn draw, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(size / kGrid, size / kGrid);
    draw(painter);
    painter.end();
    return pixmap;
}

QIcon makeIcon(DrawFn draw)
{
    QIcon icon;
    for (int size : kSizes) {
        const QPixmap normal = render(draw, size);
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(greyed(normal), QIcon::Disabled);
    }
    return icon;
}

QPen outline(const QColor &color, double width = 1.0)
{
    QPen pen(color, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

QLinearGradient vertical(double top, double bottom, const QColor &from, const QColor &to)
{
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

void drawHouse(QPainter &p)
{
    // Chimney, walls, roof, door, window.
    p.setPen(outline(QColor(0x6d, 0x2a, 0x1a), 0.8));
    p.setBrush(QColor(0x8d, 0x3b, 0x26));
    p.drawRect(QRectF(10.5, 2.5, 2, 4));

    p.setPen(outline(QColor(0x5d, 0x4a, 0x36), 0.9));
    p.setBrush(vertical(7, 15, QColor(0xff, 0xf6, 0xe0), QColor(0xe8, 0xd6, 0xb0)));
    p.drawRect(QRectF(3.5, 7.5, 9, 7));

    QPolygonF roof;
    roof << QPointF(1, 8.5) << QPointF(8, 1.5) << QPointF(15, 8.5);
    p.setPen(outline(QColor(0x8e, 0x1b, 0x10), 1.0));
    p.setBrush(vertical(1.5, 8.5, QColor(0xef, 0x53, 0x50), QColor(0xc6, 0x28, 0x28)));
    p.drawPolygon(roof);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x79, 0x4b, 0x2a));
    p.drawRect(QRectF(6.5, 10, 3, 4.5));
    p.setBrush(QColor(0x42, 0x8b, 0xd8));
    p.drawRect(QRectF(10.2, 9.2, 1.6, 1.6));
}

QPolygonF leftArrow()
{
    QPolygonF arrow;
    arrow << QPointF(1.5, 8) << QPointF(7.5, 2) << QPointF(7.5, 5.5) << QPointF(14.5, 5.5)
          << QPointF(14.5, 10.5) << QPointF(7.5, 10.5) << QPointF(7.5, 14);
    return arrow;
}

void drawArrow(QPainter &p, bool pointsRight)
{
    p.save();
    if (pointsRight) {
        p.translate(kGrid, 0);
        p.scale(-1, 1);
    }
    p.setPen(outline(QColor(0x0d, 0x3c, 0x8c), 1.0));
    p.setBrush(vertical(2, 14, QColor(0x7c, 0xb8, 0xff), QColor(0x15, 0x5f, 0xd0)));
    p.drawPolygon(leftArrow());
    p.restore();
}

void drawBack(QPainter &p)
{
    drawArrow(p, false);
}

void drawForward(QPainter &p)
{
    drawArrow(p, true);
}

void drawStop(QPainter &p)
{
    QPolygonF octagon;
    const double radius = 7.2;
    for (int i = 0; i < 8; ++i) {
        const double angle = qDegreesToRadians(22.5 + 45.0 * i);
        octagon << QPointF(8 + radius * qCos(angle), 8 + radius * qSin(angle));
    }
    p.setPen(outline(QColor(0x7f, 0x0e, 0x0e), 1.0));
    p.setBrush(vertical(1, 15, QColor(0xf4, 0x6b, 0x62), QColor(0xc6, 0x12, 0x12)));
    p.drawPolygon(octagon);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3.8, 6.6, 8.4, 2.8), 0.6, 0.6);
}

void drawRefresh(QPainter &p)
{
    // A nearly closed ring running clockwise, ending in an arrowhead at the top.
    const QPointF centre(8, 8.5);
    const double radius = 5.0;
    const double startDeg = 70;  // Qt angles: counter-clockwise from three o'clock
    const double spanDeg = -290; // clockwise

    QPainterPath ring;
    ring.arcMoveTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                   startDeg);
    ring.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
               startDeg, spanDeg);

    QPen dark = outline(QColor(0x1b, 0x5e, 0x20), 3.4);
    dark.setCapStyle(Qt::FlatCap);
    p.setPen(dark);
    p.setBrush(Qt::NoBrush);
    p.drawPath(ring);
    QPen light = outline(QColor(0x43, 0xa0, 0x47), 2.0);
    light.setCapStyle(Qt::FlatCap);
    p.setPen(light);
    p.drawPath(ring);

    // Arrowhead at the end of the arc, pointing along the clockwise tangent.
    const double endRad = qDegreesToRadians(startDeg + spanDeg);
    const QPointF end(centre.x() + radius * qCos(endRad), centre.y() - radius * qSin(endRad));
    // Clockwise direction in screen coordinates at that angle.
    const QPointF dir(qSin(endRad), qCos(endRad));
    const QPointF normal(-dir.y(), dir.x());
    QPolygonF head;
    head << end + dir * 3.6 << end + normal * 3.3 << end - normal * 3.3;
    p.setPen(outline(QColor(0x1b, 0x5e, 0x20), 0.8));
    p.setBrush(QColor(0x43, 0xa0, 0x47));
    p.drawPolygon(head);
}

void drawFind(QPainter &p)
{
    // Handle first, so the lens rim covers its inner end.
    QPen handle = outline(QColor(0x4e, 0x34, 0x2e), 3.0);
    p.setPen(handle);
    p.drawLine(QPointF(10.2, 10.2), QPointF(14, 14));
    QPen grip = outline(QColor(0x8d, 0x6e, 0x63), 1.2);
    p.setPen(grip);
    p.drawLine(QPointF(11.3, 11.3), QPointF(13.6, 13.6));

    QRadialGradient glass(QPointF(5.3, 5.0), 5.0);
    glass.setColorAt(0, QColor(0xff, 0xff, 0xff, 0xf0));
    glass.setColorAt(1, QColor(0x90, 0xca, 0xf9, 0xd0));
    p.setPen(outline(QColor(0x45, 0x5a, 0x64), 1.6));
    p.setBrush(glass);
    p.drawEllipse(QPointF(6.5, 6.5), 4.6, 4.6);
}

void drawTask(QPainter &p)
{
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(10, 1.5);
    page.lineTo(13.5, 5);
    page.lineTo(13.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(outline(QColor(0x60, 0x6c, 0x78), 1.0));
    p.setBrush(vertical(1.5, 14.5, Qt::white, QColor(0xe3, 0xea, 0xf2)));
    p.drawPath(page);

    QPolygonF fold;
    fold << QPointF(10, 1.5) << QPointF(10, 5) << QPointF(13.5, 5);
    p.setBrush(QColor(0xc9, 0xd6, 0xe3));
    p.drawPolygon(fold);

    p.setPen(outline(QColor(0x1f, 0x4e, 0x79), 1.0));
    p.drawLine(QPointF(5.5, 7.5), QPointF(11.5, 7.5));
    p.setPen(outline(QColor(0x8f, 0xa8, 0xc0), 1.0));
    p.drawLine(QPointF(5.5, 10), QPointF(11.5, 10));
    p.drawLine(QPointF(5.5, 12.5), QPointF(9.5, 12.5));
}

void drawFolder(QPainter &p)
{
    const QColor edge(0xa6, 0x74, 0x00);
    // Back with its tab.
    QPainterPath back;
    back.moveTo(1.5, 13.5);
    back.lineTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.closeSubpath();
    p.setPen(outline(edge, 1.0));
    p.setBrush(QColor(0xf2, 0xb7, 0x2c));
    p.drawPath(back);

    // Front flap.
    QPainterPath front;
    front.moveTo(1.5, 13.5);
    front.lineTo(2.8, 7);
    front.lineTo(15.3, 7);
    front.lineTo(14.5, 13.5);
    front.closeSubpath();
    p.setBrush(vertical(7, 13.5, QColor(0xff, 0xe0, 0x82), QColor(0xfb, 0xc0, 0x2d)));
    p.drawPath(front);
}

// A small outline tree: a trunk on the left with three branches.
void drawTreeSkeleton(QPainter &p)
{
    p.setPen(outline(QColor(0x78, 0x84, 0x90), 1.0));
    p.drawLine(QPointF(3, 2.5), QPointF(3, 11.5));
    for (double y : {3.5, 7.5, 11.5})
        p.drawLine(QPointF(3, y), QPointF(5.5, y));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x79));
    for (double y : {3.5, 7.5})
        p.drawRoundedRect(QRectF(6, y - 1.2, 8.5, 2.4), 0.5, 0.5);
    p.drawRoundedRect(QRectF(6, 11.5 - 1.2, 3, 2.4), 0.5, 0.5);
}

void drawBadge(QPainter &p, const QColor &fill, const QColor &edge, bool plus)
{
    const QPointF centre(11.8, 11.8);
    p.setPen(outline(edge, 0.9));
    p.setBrush(fill);
    p.drawEllipse(centre, 3.7, 3.7);
    QPen mark = outline(Qt::white, 1.5);
    mark.setCapStyle(Qt::FlatCap);
    p.setPen(mark);
    p.drawLine(centre - QPointF(2.1, 0), centre + QPointF(2.1, 0));
    if (plus)
        p.drawLine(centre - QPointF(0, 2.1), centre + QPointF(0, 2.1));
}

void drawExpandAll(QPainter &p)
{
    drawTreeSkeleton(p);
    drawBadge(p, QColor(0x43, 0xa0, 0x47), QColor(0x1b, 0x5e, 0x20), true);
}

void drawShrinkAll(QPainter &p)
{
    drawTreeSkeleton(p);
    drawBadge(p, QColor(0xe5, 0x73, 0x1c), QColor(0x9a, 0x44, 0x05), false);
}

void drawApplication(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x79));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3.5, 3.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 3.5, 9, 2.6));
    p.drawRect(QRectF(6.7, 3.5, 2.6, 9));
}

} // namespace

QIcon start() { return makeIcon(drawHouse); }
QIcon back() { return makeIcon(drawBack); }
QIcon forward() { return makeIcon(drawForward); }
QIcon stop() { return makeIcon(drawStop); }
QIcon refresh() { return makeIcon(drawRefresh); }
QIcon find() { return makeIcon(drawFind); }
QIcon task() { return makeIcon(drawTask); }
QIcon group() { return makeIcon(drawFolder); }
QIcon expandAll() { return makeIcon(drawExpandAll); }
QIcon shrinkAll() { return makeIcon(drawShrinkAll); }
QIcon application() { return makeIcon(drawApplication); }

} // namespace tarvik::Icons
