// makemanual.cpp: build-time tool that prints the control panel manual's HTML to an A4 PDF.
//
// Usage: tarvik_makemanual <in.html> <out.pdf>
// Runs without a display (QT_QPA_PLATFORM=offscreen). The PDF is written to a temporary file
// beside the target and renamed over it only when complete.

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QTextLayout>
#include <QTextStream>
#include <QTextTable>
#include <QTextTableFormat>

namespace {

constexpr double kMarginMm = 15.0;
constexpr int kResolutionDpi = 300;
// The document is laid out at the usual screen resolution, so pixel sizes in the HTML
// (cell padding, block margins) keep their screen proportions, then scaled to the page.
constexpr double kLayoutDpi = 96.0;
constexpr double kFooterPt = 8.0;

int fail(const QString &message)
{
    QTextStream(stderr) << "tarvik_makemanual: " << message << Qt::endl;
    return 1;
}

double mmToLayout(double mm)
{
    return mm / 25.4 * kLayoutDpi;
}

// The page on which a line of a block stands (a line never straddles two pages); the block's
// first line for 0, its last for -1.
int linePage(const QTextBlock &block, int line, double pageHeight)
{
    // In document coordinates, also for a block inside a table cell.
    double y = block.document()->documentLayout()->blockBoundingRect(block).top();
    const QTextLayout *lines = block.layout();
    if (lines && lines->lineCount() > 0) {
        const QTextLine text = lines->lineAt(line < 0 ? lines->lineCount() - 1 : line);
        y += text.y() + text.height() / 2;
    }
    return int(y / pageHeight);
}

bool startsPage(const QTextBlock &block, double pageHeight)
{
    const QTextBlock previous = block.previous();
    return !previous.isValid() || linePage(previous, -1, pageHeight) < linePage(block, 0, pageHeight);
}

// A block that leads into what follows: a heading, or a paragraph ending in ":" before a list
// or table.
bool keepsWithNext(const QTextBlock &block)
{
    return block.blockFormat().headingLevel() > 0 || block.text().trimmed().endsWith(u':');
}

bool breaksBefore(const QTextBlock &block)
{
    return block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
}

// Sets a page break before the block unless it has one or already starts a page; returns
// whether it set one.
bool breakBefore(const QTextBlock &block, double pageHeight)
{
    if (breaksBefore(block) || startsPage(block, pageHeight))
        return false;
    QTextBlockFormat format;
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(block).mergeBlockFormat(format);
    return true;
}

// The first of the blocks that lead into this one (a heading, then an introducing paragraph),
// or the block itself.
QTextBlock leadIn(QTextBlock block)
{
    for (QTextBlock previous = block.previous(); previous.isValid() && keepsWithNext(previous);
         previous = previous.previous()) {
        block = previous;
    }
    return block;
}

// Finds one page break in a bad place and moves it: a table shorter than a page that is
// split across two pages starts on the next page, together with what leads into it; a
// heading or an introducing paragraph left at the foot of a page, its text starting on the
// next, moves to that next page. Returns false when there is nothing more to move.
bool moveOneBadBreak(QTextDocument &doc, double pageHeight)
{
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    (void)doc.pageCount(); // lays the whole document out

    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        const QRectF box = layout->frameBoundingRect(table);
        if (box.height() >= pageHeight || int(box.top() / pageHeight) == int(box.bottom() / pageHeight))
            continue;
        const QTextBlock first = table->cellAt(0, 0).firstCursorPosition().block();
        const QTextBlock start = leadIn(first);
        if (start != first) {
            if (breakBefore(start, pageHeight))
                return true;
            continue;
        }
        QTextTableFormat format = table->format();
        if (!(format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)) {
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            table->setFormat(format);
            return true;
        }
    }

    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextBlock next = block.next();
        if (!next.isValid() || !keepsWithNext(block) || QTextCursor(block).currentTable())
            continue;
        if (linePage(next, 0, pageHeight) > linePage(block, 0, pageHeight)
            && breakBefore(leadIn(block), pageHeight))
            return true;
    }
    return false;
}

// Every move sets one more break that was not set before, so this ends.
void avoidBadBreaks(QTextDocument &doc, double pageHeight)
{
    while (moveOneBadBreak(doc, pageHeight)) {
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Lay out at a fixed 96 dpi whatever the (virtual) screen says, so builds print alike.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    QGuiApplication app(argc, argv);

    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: tarvik_makemanual <in.html> <out.pdf>" << Qt::endl;
        return 2;
    }
    const QString inPath = args.at(1);
    const QString outPath = args.at(2);

    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(inPath, in.errorString()));
    const QString html = QString::fromUtf8(in.readAll());
    in.close();
    if (html.trimmed().isEmpty())
        return fail(QStringLiteral("%1 is empty").arg(inPath));

    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(outPath, out.errorString()));

    QPdfWriter writer(&out);
    writer.setResolution(kResolutionDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                     QPageLayout::Millimeter));
    writer.setCreator(QStringLiteral("Tarvik XP Client r1.00"));

    // The printable area in layout units; the bottom strip is kept for the page footer.
    const QRectF paintMm = writer.pageLayout().paintRect(QPageLayout::Millimeter);
    const double bodyWidth = mmToLayout(paintMm.width());
    const double footerHeight = kFooterPt / 72.0 * kLayoutDpi * 2.5;
    const double bodyHeight = mmToLayout(paintMm.height()) - footerHeight;

    QTextDocument doc;
    QFont base(QStringLiteral("Liberation Sans"));
    base.setStyleHint(QFont::SansSerif);
    base.setPointSizeF(10.0);
    doc.setDefaultFont(base);
    doc.setHtml(html);
    const QString title = doc.metaInformation(QTextDocument::DocumentTitle);
    writer.setTitle(title);
    QTextFrameFormat rootFormat = doc.rootFrame()->frameFormat();
    rootFormat.setMargin(0);
    doc.rootFrame()->setFrameFormat(rootFormat);
    doc.setPageSize(QSizeF(bodyWidth, bodyHeight));
    avoidBadBreaks(doc, bodyHeight);
    const int pages = doc.pageCount();

    QPainter painter;
    if (!painter.begin(&writer))
        return fail(QStringLiteral("cannot start a PDF in %1").arg(outPath));
    painter.setRenderHint(QPainter::Antialiasing);

    const double scale = writer.resolution() / kLayoutDpi;
    QFont footerFont(base);
    footerFont.setPointSizeF(kFooterPt);

    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !writer.newPage()) {
            painter.end();
            return fail(QStringLiteral("cannot add a page to %1").arg(outPath));
        }
        // This page's slice of the laid-out document, scaled from layout units to the device.
        painter.save();
        painter.scale(scale, scale);
        const QRectF pageRect(0, page * bodyHeight, bodyWidth, bodyHeight);
        painter.translate(0, -pageRect.top());
        painter.setClipRect(pageRect);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = pageRect;
        doc.documentLayout()->draw(&painter, context);
        painter.restore();

        // Footer, drawn in device units so its font is sized for the PDF's resolution:
        // a thin rule, the title on the left, the page number on the right.
        const QRectF footer(0, bodyHeight * scale, bodyWidth * scale, footerHeight * scale);
        const double ruleY = footer.top() + footer.height() * 0.3;
        painter.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), scale * 0.5));
        painter.drawLine(QPointF(footer.left(), ruleY), QPointF(footer.right(), ruleY));
        painter.setFont(footerFont);
        painter.setPen(QColor(0x70, 0x70, 0x70));
        const QRectF text = footer.adjusted(0, footer.height() * 0.35, 0, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
    }

    if (!painter.end())
        return fail(QStringLiteral("cannot finish the PDF in %1").arg(outPath));
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(outPath, out.errorString()));
    return 0;
}
