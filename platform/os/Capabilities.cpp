// Capabilities: the drop of every capability, straight through capget/capset and prctl.
#include "Capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvik {

namespace {

using CapSets = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

bool readSets(CapSets &sets)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, &sets[0]) == 0;
}

bool holdsAny(const CapSets &sets)
{
    for (const __user_cap_data_struct &s : sets) {
        if (s.effective != 0 || s.permitted != 0 || s.inheritable != 0)
            return true;
    }
    return false;
}

std::string failure(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

std::string DropCapabilities()
{
    if (::getuid() == 0)
        return {};
    CapSets sets{};
    if (!readSets(sets))
        return failure("capget");
    // Ambient capabilities are always a part of both the permitted and inheritable sets, so a
    // process holding none of those holds none at all. Most starts end here, which also spares
    // sandboxes that forbid capset() to a process that has nothing to give up.
    if (!holdsAny(sets))
        return {};
    // Kernels before 4.3 know no ambient set (EINVAL); there is nothing to clear then.
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return failure("clearing the ambient capabilities");
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    const CapSets none{};
    if (::syscall(SYS_capset, &header, &none[0]) != 0)
        return failure("capset");
    if (!readSets(sets))
        return failure("capget");
    if (holdsAny(sets))
        return "capabilities are still held after giving them up";
    return {};
}

} // namespace tarvik
