// SingleInstance: the lock and the hand-over socket in the user's runtime folder.
#include "SingleInstance.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvik {

namespace {

constexpr size_t MaxRequest = 512; // a request is one short line
constexpr char Answer[] = "ok\n";

// A folder that only the user can reach: its own, no access for group or others, not a link.
bool PrivateFolder(const std::string &folder)
{
    struct stat st { };
    return !folder.empty() && folder[0] == '/' && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
           && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool SocketAddress(const std::string &path, sockaddr_un *address)
{
    if (path.size() >= sizeof address->sun_path)
        return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

void CloseFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Sends message to the first and waits for its answer: true once it answered "ok".
bool Ask(int fd, const std::string &message, Clock::time_point deadline)
{
    const std::string line = message + '\n';
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
        return false;
    std::string reply;
    while (reply.size() < sizeof Answer) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, MsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[16];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        reply.append(buffer, size_t(n));
        if (reply.find('\n') != std::string::npos)
            break;
    }
    return reply == Answer;
}

} // namespace

SingleInstance::SingleInstance(const std::string &runtimeFolder, const std::string &program, const std::string &display)
{
    if (!PrivateFolder(runtimeFolder))
        return;
    // The display's name as part of a file name: ":0" becomes "_0", "wayland-0" stays.
    std::string name;
    for (char c : display)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
    const std::string base = runtimeFolder + (runtimeFolder.back() == '/' ? "" : "/") + program + '-' + name;
    sockaddr_un address;
    if (!SocketAddress(base + ".socket", &address))
        return;
    m_lockPath = base + ".lock";
    m_socketPath = base + ".socket";
}

SingleInstance::~SingleInstance()
{
    // Still under the lock: no later first can have put its socket there yet.
    if (m_listenFd >= 0)
        ::unlink(m_socketPath.c_str());
    CloseFd(m_listenFd);
    CloseFd(m_lockFd);
}

std::string SingleInstance::SessionDisplay()
{
    for (const char *variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return {};
}

bool SingleInstance::SameUserPeer(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
           && peer.uid == ::geteuid();
}

bool SingleInstance::openLock()
{
    if (m_lockFd < 0 && !m_lockPath.empty())
        m_lockFd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return m_lockFd >= 0;
}

bool SingleInstance::becomeFirst(bool listen)
{
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0)
        return false;
    if (!listen)
        return true;
    // A socket file left by a first that ended without removing it (a crash) is in the way.
    ::unlink(m_socketPath.c_str());
    sockaddr_un address;
    SocketAddress(m_socketPath, &address);
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::chmod(m_socketPath.c_str(), 0600) != 0 || ::listen(m_listenFd, 8) != 0) {
        // The first runs all the same; later starts wait for it in vain and say so.
        CloseFd(m_listenFd);
    }
    return true;
}

SingleInstance::Start SingleInstance::start(const std::string &message, int timeoutMs)
{
    if (!openLock())
        return Start::NoPlace;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Again on every round: the holder may have ended meanwhile, and then this one runs.
        if (becomeFirst(true))
            return Start::First;
        // The holder may not listen yet (it took the lock a moment ago), or may have ended
        // without an answer: try until the time is up.
        sockaddr_un address;
        SocketAddress(m_socketPath, &address);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Start::NoAnswer;
        const bool answered = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                              && SameUserPeer(fd) && Ask(fd, message, deadline);
        CloseFd(fd);
        if (answered)
            return Start::Running;
        if (MsLeft(deadline) == 0)
            return Start::NoAnswer;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool SingleInstance::claim()
{
    return !openLock() || becomeFirst(false);
}

int SingleInstance::acceptPeer()
{
    if (m_listenFd < 0)
        return -1;
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return -1;
        }
        if (SameUserPeer(fd))
            return fd;
        ::close(fd);
    }
}

HandOverRequest::HandOverRequest(int fd)
    : m_fd(fd)
{
}

HandOverRequest::~HandOverRequest()
{
    CloseFd(m_fd);
}

HandOverRequest::State HandOverRequest::read()
{
    for (;;) {
        char buffer[256];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return State::Waiting;
        if (n <= 0)
            return State::Failed;
        m_buffer.append(buffer, size_t(n));
        const size_t end = m_buffer.find('\n');
        if (end != std::string::npos && end < MaxRequest) {
            m_message = m_buffer.substr(0, end);
            return State::Complete;
        }
        if (m_buffer.size() >= MaxRequest)
            return State::Failed;
    }
}

void HandOverRequest::answer()
{
    // A few bytes into an empty socket buffer: never blocks, and a peer gone meanwhile is no fault.
    [[maybe_unused]] const ssize_t sent = ::send(m_fd, Answer, sizeof Answer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace tarvik
