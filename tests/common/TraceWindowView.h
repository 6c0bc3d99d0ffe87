// What the traceroute window shows: its log and its hop list, read as plain text.
#pragma once

#include <QList>
#include <QStringList>

class QWidget;

namespace testsupport {

using Rows = QList<QStringList>;

// The lines of the log list (lbLog), top to bottom.
QStringList traceLog(const QWidget *window);
// The rows of the hop list (lvTrace): hop, address and note each.
Rows traceRows(const QWidget *window);

} // namespace testsupport
