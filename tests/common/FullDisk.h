// FullDisk: a tiny file system filled to the last byte, where every write meets "no space left".
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A tmpfs of a few pages in a folder of its own, mounted in a mount namespace private to this
// thread (the test's GUI thread, where the program writes its files), so nothing outside the test
// ever sees it. Needs root; a test skips where ready() is false.
class FullDisk {
public:
    FullDisk();
    ~FullDisk();

    bool ready() const { return m_mounted; }
    // Why it could not be mounted.
    QString why() const { return m_why; }
    // The path of name inside it.
    QString filePath(const QString &name) const { return m_folder.filePath(name); }
    // Takes up every byte still free; a later write there fails with ENOSPC.
    bool fill();

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_why;
};

} // namespace testsupport
