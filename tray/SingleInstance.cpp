// SingleInstance: an advisory lock in the user's runtime folder, named after the display.
#include "SingleInstance.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarvik::dock {

namespace {

QString lockPath()
{
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
    QByteArray name;
    for (char c : display)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
    // The runtime folder is the user's own (mode 0700), which keeps other users' files out.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/tarvikdock-") + QString::fromLatin1(name) + QStringLiteral(".lock");
}

} // namespace

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SingleInstance::acquire()
{
    const QString path = lockPath();
    if (path.isEmpty())
        return true;
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return true;
    // Released by the kernel when the process ends, however it ends.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

} // namespace tarvik::dock
