// Tests of DropCapabilities: what a process holds afterwards, however it came by its capabilities.
#include "Capabilities.h"
#include "PlainTest.h"

#include <grp.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace tarvik;

namespace {

constexpr uid_t kNobody = 65534;
constexpr uint32_t kNetRaw = 1u << CAP_NET_RAW;

// How the child comes by CAP_NET_RAW before it calls DropCapabilities.
enum class Start {
    Root,            // stays real root with all of root's capabilities
    FileCaps,        // an unprivileged user with CAP_NET_RAW permitted and effective, as setcap +ep gives
    Inherited,       // an unprivileged user with it inheritable and ambient, as a parent can pass on
    UnprivilegedOnly // an unprivileged user holding nothing
};

struct Row {
    const char *name;
    Start start;
    const char *expected; // the child's report after the drop
};

const Row kRows[] = {
    {"root keeps its capabilities", Start::Root, "drop=ok raw=open"},
    {"file capabilities", Start::FileCaps, "drop=ok prm=0 eff=0 inh=0 amb=0 raw=EPERM"},
    {"inherited and ambient", Start::Inherited, "drop=ok prm=0 eff=0 inh=0 amb=0 raw=EPERM"},
    {"nothing held", Start::UnprivilegedOnly, "drop=ok prm=0 eff=0 inh=0 amb=0 raw=EPERM"},
};

bool setSets(uint32_t permitted, uint32_t effective, uint32_t inheritable)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    data[0].permitted = permitted;
    data[0].effective = effective;
    data[0].inheritable = inheritable;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The kernel's own account of the process, as another process or an administrator sees it.
std::string statusField(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            const uint64_t value = std::stoull(line.substr(prefix.size()), nullptr, 16);
            return value == 0 ? "0" : line.substr(prefix.size() + 1);
        }
    }
    return "?";
}

std::string rawSocket()
{
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd >= 0) {
        ::close(fd);
        return "open";
    }
    return errno == EPERM ? "EPERM" : std::strerror(errno);
}

// Runs in the forked child: takes on the start, drops, and reports what it holds then.
std::string startDropAndReport(Start start)
{
    if (start != Start::Root) {
        if (start != Start::UnprivilegedOnly && ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
            return "setup: keepcaps";
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
            || ::setresuid(kNobody, kNobody, kNobody) != 0)
            return "setup: user";
        if (start == Start::FileCaps && !setSets(kNetRaw, kNetRaw, 0))
            return "setup: capset";
        if (start == Start::Inherited
            && (!setSets(kNetRaw, kNetRaw, kNetRaw)
                || ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0) != 0))
            return "setup: ambient";
        if (start != Start::UnprivilegedOnly && rawSocket() != "open")
            return "setup: the capability does not work";
    }
    const std::string error = DropCapabilities();
    std::string report = "drop=" + (error.empty() ? std::string("ok") : error);
    if (start != Start::Root) {
        report += " prm=" + statusField("CapPrm") + " eff=" + statusField("CapEff") + " inh="
                  + statusField("CapInh") + " amb=" + statusField("CapAmb");
    }
    return report + " raw=" + rawSocket();
}

std::string inChild(Start start)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const std::string report = startDropAndReport(start);
        const ssize_t written = ::write(pipeFds[1], report.data(), report.size());
        ::_exit(written == ssize_t(report.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return report;
}

} // namespace

PLAIN_TEST(whatIsHeldAfterTheDrop)
{
    for (const Row &row : kRows) {
        plaintest::RowScope scope(row.name);
        CHECK_EQ(inChild(row.start), std::string(row.expected));
    }
}

int main()
{
    // Taking on another user and handing out capabilities needs root.
    if (::geteuid() != 0) {
        std::printf("SKIP: the starts under test need root to be made\n");
        return 77;
    }
    return plaintest::runAll();
}
