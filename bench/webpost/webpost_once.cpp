// webpost_once: posts a support ticket once to 127.0.0.1 (port 80), by TWebPost or by the old Qt
// Network poster, and reports the post's own cost measured inside the running program.
//
//   webpost_once --write-body FILE          writes the urlencoded body it posts to FILE and exits
//   webpost_once [--qt] [--server HOST]     posts once (--qt: with the Qt Network poster); prints
//       "bytes=N ms=T cpu_ms=C gap_ms=G cpu_gap_ms=H minflt=F maxrss_kib=M"; exit 1 on failure
// T is the wall time of Post() alone (the program's start-up excluded), C its CPU time, G the
// longest the event loop went without running a 1 ms timer during the post, H the same stretch
// counted in this thread's CPU time (what the program itself spent in it, whatever else the
// machine was running), F the post's page faults. With --trace FILE it also writes each run of
// that timer, one line "nanoseconds reply-bytes-so-far thread-CPU-nanoseconds", and a last line
// "nanoseconds end": a long gap is placed in the post (before the reply, or how far into it) and
// told apart as the program's own work or time it was not running.
#include "QtWebPost.h"
#include "WebPost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <vector>

using tarvik::TWebPost;

namespace {

// The five pairs of a support ticket, with a message of a few lines.
void fillTicket(TWebPost &post)
{
    std::string message;
    for (int i = 0; i < 40; ++i)
        message += "Line " + std::to_string(i) + " of the message: the site shows an error 500 & more.\r\n";
    const std::pair<const char *, std::string> pairs[] = {
        {"name", "Jo Smith"},
        {"from", "jo@example.org"},
        {"to", "support@brellic.example"},
        {"subject", "Ticket from the control center"},
        {"message", message},
    };
    post.Items().Clear();
    for (const auto &p : pairs) {
        post.Items().Add(p.first, p.second);
    }
}

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double cpuMs(const rusage &u)
{
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TWebPost post;
    post.Server = QStringLiteral("127.0.0.1");
    post.Action = QStringLiteral("z33orove.pl");
    fillTicket(post);
    bool useQt = false;
    const char *tracePath = nullptr;

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-body") == 0 && i + 1 < argc) {
            QFile file(QString::fromLocal8Bit(argv[i + 1]));
            const std::string body = TWebPost::EncodeBody(post.Items());
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(body.data(), qint64(body.size())) != qint64(body.size())) {
                std::fprintf(stderr, "webpost_once: cannot write %s\n", argv[i + 1]);
                return 2;
            }
            return 0;
        }
        if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc)
            post.Server = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--qt") == 0)
            useQt = true;
        else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
            tracePath = argv[++i];
    }

    const auto report = [](const QString &text, int code) {
        std::fprintf(stderr, "webpost_once: error %d: %s\n", code, qPrintable(text));
    };
    post.OnError = [report](TWebPost *, const QString &text, int code) { report(text, code); };
    bench::QtWebPost qtPost;
    qtPost.Server = post.Server;
    qtPost.Action = post.Action;
    qtPost.OnError = report;
    const std::string body = TWebPost::EncodeBody(post.Items());

    // The event loop's pulse during the post: a 1 ms timer, and the longest pause between its runs.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    qint64 lastCpu = 0;
    qint64 longestCpuGap = 0;
    // With --trace: each run of the pulse (time, reply bytes so far, thread CPU time), to place
    // the long gaps in the post.
    struct Tick {
        qint64 ns;
        std::size_t bytes;
        qint64 cpuNs;
    };
    std::vector<Tick> ticks;
    if (tracePath)
        ticks.reserve(1 << 16);
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (tracePath)
            ticks.push_back({now, useQt ? qtPost.Response().size() : post.Response().size(), threadCpuNs()});
        longestGap = qMax(longestGap, now - lastTick);
        lastTick = now;
        const qint64 cpu = threadCpuNs();
        longestCpuGap = qMax(longestCpuGap, cpu - lastCpu);
        lastCpu = cpu;
    });

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    lastCpu = threadCpuNs();
    clock.start();
    pulse.start(1);
    const bool ok = useQt ? qtPost.Post(body) : post.Post();
    const qint64 elapsed = clock.nsecsElapsed();
    pulse.stop();
    longestGap = qMax(longestGap, elapsed - lastTick);
    longestCpuGap = qMax(longestCpuGap, threadCpuNs() - lastCpu);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (tracePath) {
        if (FILE *trace = std::fopen(tracePath, "w")) {
            for (const Tick &t : ticks)
                std::fprintf(trace, "%lld %zu %lld\n", (long long)t.ns, t.bytes, (long long)t.cpuNs);
            std::fprintf(trace, "%lld end\n", (long long)elapsed);
            std::fclose(trace);
        }
    }
    if (!ok)
        return 1;
    std::printf("bytes=%zu ms=%.2f cpu_ms=%.2f gap_ms=%.2f cpu_gap_ms=%.2f minflt=%ld maxrss_kib=%ld\n",
                useQt ? qtPost.Response().size() : post.Response().size(), elapsed / 1e6,
                cpuMs(after) - cpuMs(before), longestGap / 1e6, longestCpuGap / 1e6,
                after.ru_minflt - before.ru_minflt, after.ru_maxrss);
    return 0;
}
