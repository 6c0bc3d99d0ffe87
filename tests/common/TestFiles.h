// The program's own files as the tests see them: config.ini, the reply file, whole-file reads.
#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

QString configPath();
QString replyPath();

// The file's bytes, or "<no file>" where it cannot be read.
QByteArray readFile(const QString &path);
// Replaces the file's content; false where it cannot be written whole.
bool writeFile(const QString &path, const QByteArray &bytes);

// Removes config.ini, also one a test left read-only.
void removeConfig();
// Removes the reply file, or the folder a test left in its place.
void removeReply();

} // namespace testsupport
