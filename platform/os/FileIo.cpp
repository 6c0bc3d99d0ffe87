// FileIo: writing a whole buffer, reading a bounded regular file, replacing a file atomically.
#include "FileIo.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

bool WriteAll(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

FileRead ReadRegularFile(const std::string &path, std::size_t limit, std::string &text)
{
    text.clear();
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ENXIO ? FileRead::NotAFile : FileRead::Failed;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return FileRead::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileRead::NotAFile;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        ::close(fd);
        return FileRead::TooLarge;
    }
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            text.clear();
            errno = error;
            return FileRead::Failed;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The file grew while it was read: it is no smaller than the limit allows.
        if (text.size() > limit) {
            ::close(fd);
            text.clear();
            return FileRead::TooLarge;
        }
    }
    ::close(fd);
    return FileRead::Ok;
}

bool ReplaceFile(const std::string &path, const void *data, std::size_t size, mode_t mode, uid_t owner,
                 gid_t group)
{
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    const std::string baseName = slash == std::string::npos ? path : path.substr(slash + 1);

    // mkostemp creates the file new (O_EXCL) and owner-only; the final mode is set before any
    // byte is written.
    std::string temporary = folder + "/." + baseName + ".XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode & 07777) == 0;
    // Root writing another user's file hands it back to that user; a failure to do so leaves the
    // file usable and is no reason to refuse the write.
    if (ok && owner != static_cast<uid_t>(-1) && ::geteuid() == 0 && ::fchown(fd, owner, group) != 0)
        errno = 0;
    ok = ok && WriteAll(fd, data, size) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

const char *WriteFaultText(int error)
{
    switch (error) {
    case ENOSPC:
        return "No space left on the device";
    case EDQUOT:
        return "The disk quota is used up";
    case EROFS:
        return "The device is read-only";
    case EIO:
        return "The device reported an input/output error";
    case EFBIG:
        return "The file is too large for the device";
    default:
        return nullptr;
    }
}

} // namespace tarvik
