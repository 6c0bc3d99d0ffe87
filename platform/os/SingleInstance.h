// SingleInstance: one running copy of a program per user and display, and a later start's
// request handed over to it.
#pragma once

#include <string>

namespace tarvik {

// A lock file and a Unix socket in the user's runtime folder, named after the program and the
// display. The first start takes the lock (flock: released by the kernel however the process
// ends, so a crashed first leaves nothing that holds a later start back) and listens on the
// socket; a later start finds the lock held and, when it has something to say, connects and sends
// one line, which the first answers "ok" once it has acted on it. Two starts at the same moment
// meet at the lock: one of them wins, the other hands over. Both ends check with SO_PEERCRED that
// the other side is the same user; the runtime folder (owner-only) keeps other users out anyway.
class SingleInstance {
public:
    enum class Start {
        First,    // this process runs: it holds the lock and listens (listenFd)
        Running,  // another start of the user runs on this display and took the message
        NoAnswer, // another start holds the lock but took no message in time
        NoPlace,  // no lock can be made (no private runtime folder, a name too long): run unguarded
    };

    // runtimeFolder: the user's runtime folder ($XDG_RUNTIME_DIR), used only when it is a folder
    // of the user's alone; program: the executable's name; display: the display's name (see
    // SessionDisplay).
    SingleInstance(const std::string &runtimeFolder, const std::string &program, const std::string &display);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // Takes the lock and listens, or hands message (one line, without its line end) to the
    // process that holds it and waits up to timeoutMs for its answer.
    Start start(const std::string &message, int timeoutMs);
    // Only the lock, for a program that takes no requests: no socket is made. False when another
    // start holds it; true when this one does, or where no lock can be made.
    bool claim();

    // The first's listening socket (non-blocking); -1 before start() made it the first.
    int listenFd() const { return m_listenFd; }
    // The first takes a waiting connection from a later start: its socket (non-blocking), or -1
    // when none waits. A connection of another user is closed unread and the next one is taken.
    int acceptPeer();

    const std::string &lockPath() const { return m_lockPath; }
    const std::string &socketPath() const { return m_socketPath; }

    // The display a program of this session shows on: $WAYLAND_DISPLAY, else $DISPLAY.
    static std::string SessionDisplay();
    // Whether the process at the other end of a connected Unix socket runs as this process's user.
    static bool SameUserPeer(int fd);

private:
    bool openLock();
    bool becomeFirst(bool listen);

    std::string m_lockPath;
    std::string m_socketPath;
    int m_lockFd = -1;
    int m_listenFd = -1;
};

// One later start's request as the first reads it, a line at most a few hundred bytes long, read
// without blocking as its bytes come.
class HandOverRequest {
public:
    enum class State {
        Waiting,  // more is to come
        Complete, // the whole line is in
        Failed,   // the peer closed, or sent more than a request holds
    };

    explicit HandOverRequest(int fd); // takes the socket over; closes it when destroyed
    ~HandOverRequest();
    HandOverRequest(const HandOverRequest &) = delete;
    HandOverRequest &operator=(const HandOverRequest &) = delete;

    int fd() const { return m_fd; }
    // Reads what has come; once Complete, the line is message().
    State read();
    const std::string &message() const { return m_message; }
    // Tells the later start that its request was acted on.
    void answer();

private:
    int m_fd;
    std::string m_buffer;
    std::string m_message;
};

} // namespace tarvik
