// What the traceroute window shows, read as plain text.
#include "TraceWindowView.h"

#include "FormChecks.h"

#include <QListWidget>
#include <QTreeWidget>

namespace testsupport {

QStringList traceLog(const QWidget *window)
{
    QStringList lines;
    auto *list = requireChild<QListWidget>(window, "lbLog");
    for (int i = 0; i < list->count(); ++i)
        lines.append(list->item(i)->text());
    return lines;
}

Rows traceRows(const QWidget *window)
{
    Rows result;
    auto *tree = requireChild<QTreeWidget>(window, "lvTrace");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = tree->topLevelItem(i);
        result.append({item->text(0), item->text(1), item->text(2)});
    }
    return result;
}

} // namespace testsupport
