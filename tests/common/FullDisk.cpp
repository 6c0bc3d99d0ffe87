// FullDisk: a tiny tmpfs in a private mount namespace, filled up.
#include "FullDisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

FullDisk::FullDisk()
{
    if (::geteuid() != 0) {
        m_why = QStringLiteral("mounting a file system needs root");
        return;
    }
    if (!m_folder.isValid()) {
        m_why = QStringLiteral("no temporary folder");
        return;
    }
    // Mounts made here stay in this namespace: none reaches the machine's own.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_why = QStringLiteral("no mount namespace: ") + QString::fromUtf8(std::strerror(errno));
        return;
    }
    const QByteArray at = QFile::encodeName(m_folder.path());
    if (::mount("tarvik-full", at.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
        m_why = QStringLiteral("tmpfs not mounted: ") + QString::fromUtf8(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

FullDisk::~FullDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
}

bool FullDisk::fill()
{
    const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char block[4096] = {};
    for (;;) {
        const ssize_t n = ::write(fd, block, sizeof block);
        if (n > 0)
            continue;
        const bool full = n < 0 && errno == ENOSPC;
        if (n < 0 && errno == EINTR)
            continue;
        // Whatever is left is smaller than a block: take it byte by byte.
        while (full && ::write(fd, block, 1) == 1) {
        }
        ::close(fd);
        return full;
    }
}

} // namespace testsupport
