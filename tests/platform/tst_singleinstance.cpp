// Tests of SingleInstance: which start runs, what a later start hands over, and to whom.
#include "PlainTest.h"
#include "SingleInstance.h"

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tarvik;
using Start = SingleInstance::Start;

namespace {

constexpr uid_t kNobody = 65534;

// A private runtime folder of the test's own, removed with everything in it.
struct RuntimeFolder {
    std::string path;
    RuntimeFolder()
    {
        char name[] = "/tmp/tst_singleinstance-XXXXXX";
        path = ::mkdtemp(name) ? name : "";
    }
    ~RuntimeFolder()
    {
        if (std::system(("rm -rf '" + path + "'").c_str()) != 0)
            std::printf("could not remove %s\n", path.c_str());
    }
};

const char *name(Start start)
{
    switch (start) {
    case Start::First:
        return "first";
    case Start::Running:
        return "running";
    case Start::NoAnswer:
        return "no answer";
    case Start::NoPlace:
        return "no place";
    }
    return "?";
}

// A forked child that writes one report to the parent before it ends.
struct Child {
    pid_t pid = -1;
    int report = -1; // the parent's end of the report's pipe
};

// Starts body (returning its report) in a forked child; the parent goes on at once.
template<typename Body>
Child startChild(Body body)
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        const std::string report = body();
        ::_exit(::write(out[1], report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1);
    }
    ::close(out[1]);
    return {pid, out[0]};
}

// The child's report, once it has ended ("" when it wrote none).
std::string reportOf(const Child &child)
{
    std::string report;
    char buffer[256];
    ssize_t n;
    while (child.report >= 0 && (n = ::read(child.report, buffer, sizeof buffer)) > 0)
        report.append(buffer, size_t(n));
    if (child.report >= 0)
        ::close(child.report);
    if (child.pid > 0)
        ::waitpid(child.pid, nullptr, 0);
    return child.pid > 0 ? report : "fork";
}

template<typename Body>
std::string inChild(Body body)
{
    return reportOf(startChild(body));
}

// The first's side, as a program's event loop serves it: the requests that arrive within ms, in
// order of completion; it stops early once `enough` have come.
std::vector<std::string> serve(SingleInstance &first, int ms, size_t enough = 100)
{
    std::vector<std::string> messages;
    std::vector<std::unique_ptr<HandOverRequest>> pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline && messages.size() < enough) {
        std::vector<pollfd> fds{{first.listenFd(), POLLIN, 0}};
        for (const auto &request : pending)
            fds.push_back({request->fd(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        int fd;
        while ((fd = first.acceptPeer()) >= 0)
            pending.push_back(std::make_unique<HandOverRequest>(fd));
        for (auto it = pending.begin(); it != pending.end();) {
            const HandOverRequest::State state = (*it)->read();
            if (state == HandOverRequest::State::Complete) {
                messages.push_back((*it)->message());
                (*it)->answer();
            }
            it = state == HandOverRequest::State::Waiting ? it + 1 : pending.erase(it);
        }
    }
    return messages;
}

// How a start of program on display ended, in this process.
std::string startHere(const std::string &folder, const std::string &message, int timeoutMs = 3000,
                      const char *program = "tarvik", const char *display = ":7")
{
    SingleInstance instance(folder, program, display);
    return name(instance.start(message, timeoutMs));
}

} // namespace

// The first start runs; a later one on the same display hands its request over and is told it
// was taken; one on another display, or of another program, runs beside it.
PLAIN_TEST(laterStartHandsOverToTheFirst)
{
    RuntimeFolder folder;
    SingleInstance first(folder.path, "tarvik", ":7");
    CHECK_EQ(std::string(name(first.start("show", 1000))), std::string("first"));
    CHECK(first.listenFd() >= 0);

    const Child later = startChild([&] { return startHere(folder.path, "show"); });
    CHECK(serve(first, 1500, 1) == std::vector<std::string>{"show"});
    CHECK_EQ(reportOf(later), std::string("running"));

    CHECK_EQ(inChild([&] { return startHere(folder.path, "show", 500, "tarvik", ":8"); }), std::string("first"));
}

// A program that takes no requests only claims the lock: a held lock is enough to know, and no
// socket is made.
PLAIN_TEST(claimWithoutRequests)
{
    RuntimeFolder folder;
    const auto claimHere = [&](const char *program) {
        SingleInstance instance(folder.path, program, ":7");
        return std::string(instance.claim() ? "runs" : "held");
    };
    SingleInstance first(folder.path, "tarvikdock", ":7");
    CHECK(first.claim());
    CHECK(first.listenFd() < 0);
    struct stat st { };
    CHECK(::stat(first.socketPath().c_str(), &st) != 0);
    CHECK_EQ(inChild([&] { return claimHere("tarvikdock"); }), std::string("held"));
    CHECK_EQ(inChild([&] { return claimHere("tarvik"); }), std::string("runs"));
}

// A first that holds the lock but never serves its socket leaves a later start waiting only as
// long as it said; when the first ends, the next start runs.
PLAIN_TEST(unservedFirstAndEndedFirst)
{
    RuntimeFolder folder;
    {
        SingleInstance first(folder.path, "tarvik", ":7");
        CHECK_EQ(std::string(name(first.start("show", 0))), std::string("first"));
        const auto before = std::chrono::steady_clock::now();
        CHECK_EQ(inChild([&] { return startHere(folder.path, "show", 300); }), std::string("no answer"));
        CHECK(std::chrono::steady_clock::now() - before < std::chrono::seconds(2));
    }
    CHECK_EQ(inChild([&] { return startHere(folder.path, "show"); }), std::string("first"));
}

// A first that crashed leaves its socket file behind (and no lock held): the next start runs,
// takes the name over, and a start after it reaches it.
PLAIN_TEST(staleSocketOfACrashedFirst)
{
    RuntimeFolder folder;
    // The first ends without its destructor, as a crash would.
    CHECK_EQ(inChild([&] {
                 auto *first = new SingleInstance(folder.path, "tarvik", ":7");
                 return std::string(name(first->start("show", 0)));
             }),
             std::string("first"));
    SingleInstance probe(folder.path, "tarvik", ":7");
    struct stat st { };
    CHECK(::stat(probe.socketPath().c_str(), &st) == 0 && S_ISSOCK(st.st_mode));

    SingleInstance next(folder.path, "tarvik", ":7");
    CHECK_EQ(std::string(name(next.start("show", 1000))), std::string("first"));
    const Child later = startChild([&] { return startHere(folder.path, "show"); });
    CHECK(serve(next, 1500, 1) == std::vector<std::string>{"show"});
    CHECK_EQ(reportOf(later), std::string("running"));
}

// A connection from another user is closed unread, even where the folder lets that user in.
PLAIN_TEST(anotherUsersPeerIsRefused)
{
    if (::geteuid() != 0) {
        std::printf("SKIP anotherUsersPeerIsRefused: taking on another user needs root\n");
        return;
    }
    RuntimeFolder folder;
    SingleInstance first(folder.path, "tarvik", ":7");
    CHECK_EQ(std::string(name(first.start("show", 0))), std::string("first"));
    // Opened to everyone after the start, as a mistake could: only the peer check is left.
    CHECK(::chmod(folder.path.c_str(), 0711) == 0 && ::chmod(first.socketPath().c_str(), 0666) == 0);

    const Child peer = startChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
            || ::setresuid(kNobody, kNobody, kNobody) != 0)
            return std::string("setup");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, first.socketPath().c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return std::string("connect failed");
        [[maybe_unused]] const ssize_t sent = ::send(fd, "show\n", 5, MSG_NOSIGNAL);
        char reply[16];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        return n > 0 ? std::string(reply, size_t(n)) : std::string("closed");
    });
    CHECK(serve(first, 1000).empty());
    CHECK_EQ(reportOf(peer), std::string("closed"));
}

// Starts at the same moment: exactly one runs, every other hands over to it. Several rounds, since
// a race shows only now and then.
PLAIN_TEST(simultaneousStartsHaveOneWinner)
{
    constexpr int Starts = 6;
    for (int round = 0; round < 10; ++round) {
        plaintest::RowScope scope("round " + std::to_string(round));
        RuntimeFolder folder;
        int gate[2];
        CHECK(::pipe(gate) == 0);
        std::vector<Child> children;
        for (int i = 0; i < Starts; ++i) {
            children.push_back(startChild([&] {
                ::close(gate[1]);
                char go;
                [[maybe_unused]] const ssize_t opened = ::read(gate[0], &go, 1); // all wait here
                SingleInstance instance(folder.path, "tarvik", ":7");
                const Start start = instance.start("show", 5000);
                std::string report = name(start);
                if (start == Start::First)
                    report += " took " + std::to_string(serve(instance, 3000, Starts - 1).size());
                return report;
            }));
        }
        ::close(gate[0]);
        ::close(gate[1]); // opens the gate for all at once
        std::map<std::string, int> reports;
        for (const Child &child : children)
            ++reports[reportOf(child)];
        CHECK(reports == (std::map<std::string, int>{{"first took " + std::to_string(Starts - 1), 1}, {"running", Starts - 1}}));
    }
}

// No lock where the folder is not the user's alone, or where the socket's name would not fit.
PLAIN_TEST(noPlaceWithoutAPrivateFolder)
{
    RuntimeFolder folder;
    CHECK(::chmod(folder.path.c_str(), 0755) == 0);
    SingleInstance open(folder.path, "tarvik", ":7");
    CHECK_EQ(std::string(name(open.start("show", 0))), std::string("no place"));
    CHECK(::chmod(folder.path.c_str(), 0700) == 0);
    SingleInstance tooLong(folder.path, std::string(120, 'x'), ":7");
    CHECK_EQ(std::string(name(tooLong.start("show", 0))), std::string("no place"));
    SingleInstance none("", "tarvik", ":7");
    CHECK_EQ(std::string(name(none.start("show", 0))), std::string("no place"));
}

int main()
{
    return plaintest::runAll();
}
