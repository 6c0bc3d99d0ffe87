// ProgramFolder: resolves the running executable's folder through /proc/self/exe.
#include "ProgramFolder.h"

#include <limits.h>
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

} // namespace tarvik
