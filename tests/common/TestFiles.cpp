// The program's own files as the tests see them.
#include "TestFiles.h"

#include "AccountStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

QString configPath()
{
    return QString::fromStdString(tarvik::ConfigFilePath());
}

QString replyPath()
{
    return QString::fromStdString(tarvik::ReplyFilePath());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<no file>");
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size() && file.flush();
}

void removeConfig()
{
    QFile::setPermissions(configPath(), QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(configPath());
}

void removeReply()
{
    const QFileInfo info(replyPath());
    if (info.isDir())
        QDir(replyPath()).removeRecursively();
    else
        QFile::remove(replyPath());
}

} // namespace testsupport
