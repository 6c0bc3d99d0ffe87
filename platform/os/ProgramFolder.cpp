// ProgramFolder: resolves the running executable's folder and tells whether a place is the user's alone.
#include "ProgramFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

std::string ProgramFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "./";
    std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string WhyUntrusted(const std::string &path, uid_t user)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::string();
        return path + " cannot be checked (" + std::strerror(errno) + ")";
    }
    if (st.st_uid != user && st.st_uid != 0)
        return path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    // With an access control list the group bits are its mask: a named user or group allowed to
    // write shows there too.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return path + " may be written by other users (mode " + mode + ")";
    }
    return std::string();
}

std::string WhyUntrustedWithFolder(const std::string &file, uid_t user)
{
    // The folder that holds the file's target, when the file is a link.
    std::string real = file;
    if (char *resolved = ::realpath(file.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    const auto slash = real.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string("./") : real.substr(0, slash + 1);
    std::string why = WhyUntrusted(folder, user);
    if (why.empty())
        why = WhyUntrusted(file, user);
    return why;
}

} // namespace tarvik
