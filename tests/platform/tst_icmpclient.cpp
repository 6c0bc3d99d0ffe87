// tst_icmpclient: the ICMP echo client, the host lookup and the event-loop wait, run inside tracelab.
//
// ctest runs this program through tests/e2e/tracelab.py in four set-ups, named by ICMP_TEST_MODE:
//   dgram       as nobody with ping sockets allowed (the datagram path), r3 silent, late echoes
//   raw         as root with ping sockets refused (the raw path), r1 silent
//   closed      as nobody with ping sockets refused: no way to send, Ping must say how to allow one
//   concurrent  as root, raw path, late echoes, while a second process pings the same target
#include "AntiFreeze.h"
#include "HostLookup.h"
#include "IcmpClient.h"

#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

using namespace tarvik;

// Lets the reply status enum serve as a data column.
Q_DECLARE_METATYPE(tarvik::TReplyStatusTypes)

namespace {

// Describes the lab: the target, three routers, an address that some hop reports as unreachable,
// an optional silent hop, and a delay on echoes.
struct LabSetup {
    QByteArray mode;
    std::string target;
    std::vector<std::string> hops;
    std::string unreachable;
    std::string unreachableHop;
    int silentHop = 0;
    int echoDelayMs = 0;
};

// Hops are split on commas with empty pieces dropped. Unset integer variables read as 0, which
// means no silent hop and no delay.
LabSetup readLab()
{
    LabSetup lab;
    lab.mode = qgetenv("ICMP_TEST_MODE");
    lab.target = qgetenv("TRACELAB_TARGET").toStdString();
    for (const QByteArray &hop : qgetenv("TRACELAB_HOPS").split(','))
        if (!hop.isEmpty())
            lab.hops.push_back(hop.toStdString());
    lab.unreachable = qgetenv("TRACELAB_UNREACHABLE").toStdString();
    lab.unreachableHop = qgetenv("TRACELAB_UNREACHABLE_HOP").toStdString();
    lab.silentHop = qEnvironmentVariableIntValue("TRACELAB_SILENT_HOP");
    lab.echoDelayMs = qEnvironmentVariableIntValue("TRACELAB_ECHO_DELAY_MS");
    return lab;
}

// Returns the two numbers from the file joined by a space. An unreadable file gives a single
// blank. "1 0" is an empty range: no group may open ping sockets.
std::string pingGroupRange()
{
    std::ifstream in("/proc/sys/net/ipv4/ping_group_range");
    std::string low, high;
    in >> low >> high;
    return low + " " + high;
}

// Routers start at TTL 64; each router on the way back takes one off.
int arrivingTtl(int hop)
{
    // For example, hop 1 gives 64, hop 3 gives 62, and the target, one past three routers, gives
    // arrivingTtl(4) = 61.
    return 64 - (hop - 1);
}

// Returns true only if fd becomes readable within the timeout; a timeout and an error both give
// false, and 0 means do not wait.
bool pollFor(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

// lab is filled once in initTestCase, which runs before every _data function, so the rows can
// depend on it.
class TestIcmpClient : public QObject {
    Q_OBJECT

    LabSetup lab;

    // Only the closed run has no socket to send with.
    bool canSend() const { return lab.mode != "closed"; }
    // A probe nobody answers within its timeout: to the silent router, or to the late target.
    bool silentProbe(int &ttl, int &timeoutMs) const
    {
        // With silent hop 2, for example, the probe uses TTL 2 and a 600 ms timeout.
        if (lab.silentHop) {
            ttl = lab.silentHop;
            timeoutMs = 600;
            return true;
        }
        // For example, a 400 ms echo delay gives a 200 ms timeout, so the echo arrives after the
        // wait is over. Without a silent hop or a delay of at least 200 ms, nothing suits.
        if (lab.echoDelayMs >= 200) {
            ttl = 64;
            timeoutMs = lab.echoDelayMs / 2;
            return true;
        }
        return false;
    }

private slots:
    void initTestCase();
    void probes_data();
    void probes();
    void unreachable();
    void staleAnswersAreDropped();
    void waiterIsGivenTheRemainingTime();
    void eventLoopWaiter_data();
    void eventLoopWaiter();
    void refusedRequests_data();
    void refusedRequests();
    void closedSystemSaysHowToAllow();
    void secondPingerIsNotTakenForUs();
    void hostLookup_data();
    void hostLookup();
    void failedLookup();
    void socketErrorText_data();
    void socketErrorText();
};

// A QSKIP here skips every test in the class.
void TestIcmpClient::initTestCase()
{
    lab = readLab();
    if (lab.target.empty())
        QSKIP("not inside tracelab: run through ctest (tests/e2e/tracelab.py)");
    QCOMPARE(int(lab.hops.size()), 3);
    // The set-up must really be the one the mode names, or a path would go untested.
    const bool root = ::geteuid() == 0;
    const std::string range = pingGroupRange();
    if (lab.mode == "dgram") {
        QVERIFY2(!root, "the datagram run must not run as root");
        QCOMPARE(range, std::string("0 2147483647"));
    } else if (lab.mode == "raw" || lab.mode == "concurrent") {
        QVERIFY2(root, "the raw runs need root");
        QCOMPARE(range, std::string("1 0"));
    } else if (lab.mode == "closed") {
        QVERIFY2(!root, "the closed run must not run as root");
        QCOMPARE(range, std::string("1 0"));
    } else {
        QFAIL("ICMP_TEST_MODE must be dgram, raw, closed or concurrent");
    }
}

void TestIcmpClient::probes_data()
{
    QTest::addColumn<int>("ttl");
    QTest::addColumn<TReplyStatusTypes>("status");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("arrivedTtl");
    for (int hop = 1; hop <= 3; ++hop) {
        const QByteArray name = "ttl " + QByteArray::number(hop);
        if (hop == lab.silentHop)
            QTest::newRow(name + " silent router") << hop << TReplyStatusTypes::rsTimeOut
                                                   << "0.0.0.0" << 0;
        else
            QTest::newRow(name + " router") << hop << TReplyStatusTypes::rsErrorTTLExceeded
                                            << QString::fromStdString(lab.hops[size_t(hop - 1)])
                                            << arrivingTtl(hop);
    }
    // TTL 4 just reaches the target past the three routers and 255 is the maximum; both echoes
    // arrive with 61.
    for (int ttl : {4, 255})
        QTest::newRow(("ttl " + QByteArray::number(ttl) + " target").constData())
            << ttl << TReplyStatusTypes::rsEcho << QString::fromStdString(lab.target)
            << arrivingTtl(4);
}

void TestIcmpClient::probes()
{
    if (!canSend())
        QSKIP("no socket in this set-up");
    QFETCH(int, ttl);
    QFETCH(TReplyStatusTypes, status);
    QFETCH(QString, from);
    QFETCH(int, arrivedTtl);

    IcmpClient client;
    client.Host = lab.target;
    client.TTL = ttl;
    client.ReceiveTimeout = 1000;
    // Twice on one socket: the second probe must not be answered by leftovers of the first.
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer clock;
        clock.start();
        client.Ping();
        const qint64 elapsed = clock.elapsed();
        const TReplyStatus &r = client.ReplyStatus;
        QCOMPARE(r.ReplyStatusType, status);
        QCOMPARE(QString::fromStdString(r.FromIpAddress), from);
        QCOMPARE(r.TimeToLive, arrivedTtl);
        QCOMPARE(client.TTL, ttl);
        switch (status) {
        case TReplyStatusTypes::rsTimeOut:
            // A timeout must take the full 1000 ms, allowing 10 ms early for rounding and up to
            // 400 ms of slack.
            QVERIFY2(elapsed >= 990 && elapsed < 1400, qPrintable(QString::number(elapsed)));
            break;
        case TReplyStatusTypes::rsEcho:
            QCOMPARE(r.IcmpType, 0);
            // The round-trip time cannot be less than the lab's delay, allowing 1 ms for rounding,
            // nor more than the measured call.
            QVERIFY2(r.MsRoundTripTime >= lab.echoDelayMs - 1
                         && r.MsRoundTripTime < lab.echoDelayMs + 250
                         && r.MsRoundTripTime <= elapsed,
                     qPrintable(QString("rtt %1, elapsed %2").arg(r.MsRoundTripTime).arg(elapsed)));
            break;
        default:
            // ICMP type 11, code 0 is time exceeded in transit. A router answers at once, so the
            // answer must come within 250 ms.
            QCOMPARE(r.IcmpType, 11);
            QCOMPARE(r.IcmpCode, 0);
            QVERIFY2(elapsed < 250, qPrintable(QString::number(elapsed)));
        }
    }
}

// Hop 2 answers the unreachable address with type 3, code 0.
void TestIcmpClient::unreachable()
{
    if (!canSend())
        QSKIP("no socket in this set-up");
    if (lab.silentHop == 2)
        QSKIP("the router that answers it is silent");
    IcmpClient client;
    client.Host = lab.unreachable;
    client.TTL = 30;
    client.ReceiveTimeout = 2000;
    client.Ping();
    const TReplyStatus &r = client.ReplyStatus;
    QCOMPARE(r.ReplyStatusType, TReplyStatusTypes::rsErrorUnreachable);
    QCOMPARE(r.FromIpAddress, lab.unreachableHop);
    QCOMPARE(r.IcmpType, 3);
    QCOMPARE(r.IcmpCode, 0); // network unreachable
    // The answer comes from hop 2, so it arrives with 63.
    QCOMPARE(r.TimeToLive, arrivingTtl(2));
}

// The answer to a timed-out probe arrives while the next probe waits: it is not the answer.
void TestIcmpClient::staleAnswersAreDropped()
{
    if (!canSend() || lab.echoDelayMs < 200)
        QSKIP("needs a running lab with late echoes");
    IcmpClient client;
    client.Host = lab.target;
    client.TTL = 64;
    // For example, a 300 ms delay gives a 100 ms timeout. The late echo then lands about 200 ms
    // into the next Ping; had it been taken, its round-trip time would be below 300.
    client.ReceiveTimeout = lab.echoDelayMs / 3;
    client.Ping();
    QCOMPARE(client.ReplyStatus.ReplyStatusType, TReplyStatusTypes::rsTimeOut);
    QCOMPARE(client.ReplyStatus.FromIpAddress, std::string("0.0.0.0"));

    client.ReceiveTimeout = lab.echoDelayMs * 3;
    client.Ping();
    QCOMPARE(client.ReplyStatus.ReplyStatusType, TReplyStatusTypes::rsEcho);
    QVERIFY2(client.ReplyStatus.MsRoundTripTime >= lab.echoDelayMs - 1,
             qPrintable(QString::number(client.ReplyStatus.MsRoundTripTime)));
}

void TestIcmpClient::waiterIsGivenTheRemainingTime()
{
    int ttl = 0, timeoutMs = 0;
    if (!canSend() || !silentProbe(ttl, timeoutMs))
        QSKIP("needs a probe nobody answers");
    struct Call {
        qint64 atNs;
        int timeoutMs;
    };
    std::vector<Call> calls;
    QElapsedTimer clock;
    IcmpClient client;
    // The waiter receives the socket and the milliseconds offered, and returns whether the socket
    // is readable.
    client.setWaiter([&](int fd, int ms) {
        calls.push_back({clock.nsecsElapsed(), ms});
        // Each slice is capped at 40 ms and returns false when it expires, which forces the client
        // to ask again with what is left.
        return pollFor(fd, std::min(ms, 40)); // short slices, so that it is asked again
    });
    client.Host = lab.target;
    client.TTL = ttl;
    client.ReceiveTimeout = timeoutMs;
    clock.start();
    client.Ping();
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(client.ReplyStatus.ReplyStatusType, TReplyStatusTypes::rsTimeOut);
    QVERIFY2(elapsed >= timeoutMs - 1 && elapsed < timeoutMs + 150, qPrintable(QString::number(elapsed)));
    // For example, a 600 ms timeout in 40 ms slices needs at least 14 calls.
    QVERIFY2(calls.size() >= size_t(timeoutMs / 40 - 1), qPrintable(QString::number(calls.size())));
    // The request went out before the first call, so from then on at most the rest is left.
    for (const Call &call : calls) {
        const double sinceFirstMs = double(call.atNs - calls.front().atNs) / 1e6;
        // Every offer is at least 1 ms and at most the time left since the first call, plus 1 ms
        // of slack.
        QVERIFY2(call.timeoutMs >= 1 && call.timeoutMs <= timeoutMs - sinceFirstMs + 1,
                 qPrintable(QString("%1 ms offered %2 ms after the first call")
                                .arg(call.timeoutMs)
                                .arg(sinceFirstMs)));
    }
}

void TestIcmpClient::eventLoopWaiter_data()
{
    QTest::addColumn<int>("ttl");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<TReplyStatusTypes>("status");
    QTest::addColumn<int>("maxElapsedMs");
    int ttl = 0, timeoutMs = 0;
    if (silentProbe(ttl, timeoutMs))
        QTest::newRow("nothing comes") << ttl << timeoutMs << TReplyStatusTypes::rsTimeOut
                                       << timeoutMs + 150;
    // Uses the first router that is not silent.
    const int router = lab.silentHop == 1 ? 2 : 1;
    QTest::newRow("time exceeded") << router << 3000 << TReplyStatusTypes::rsErrorTTLExceeded << 150;
    QTest::newRow("echo") << 64 << 3000 << TReplyStatusTypes::rsEcho << lab.echoDelayMs + 150;
}

// The wait runs the event loop: timers keep firing, and an answer ends the wait at once.
void TestIcmpClient::eventLoopWaiter()
{
    if (!canSend())
        QSKIP("no socket in this set-up");
    QFETCH(int, ttl);
    QFETCH(int, timeoutMs);
    QFETCH(TReplyStatusTypes, status);
    QFETCH(int, maxElapsedMs);

    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // A 5 ms precise timer stands in for GUI work that has to keep running during the wait.
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        ++ticks;
    });

    IcmpClient client;
    client.setWaiter(EventLoopWaiter());
    client.Host = lab.target;
    client.TTL = ttl;
    client.ReceiveTimeout = timeoutMs;
    clock.start();
    ticker.start();
    client.Ping();
    const qint64 elapsed = clock.elapsed();
    // Counts the gap from the last tick to the end of Ping as well, so a stall at the very end is
    // caught.
    longestGap = std::max(longestGap, elapsed - lastTick);
    ticker.stop();

    QCOMPARE(client.ReplyStatus.ReplyStatusType, status);
    QVERIFY2(elapsed < maxElapsedMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(longestGap < 100, qPrintable(QString("the GUI stood still for %1 ms").arg(longestGap)));
    if (elapsed >= 100)
        QVERIFY2(ticks >= elapsed / 20, qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
}

// The host must be a dotted four-part IPv4 address with no blanks, and the TTL must lie between 1
// and 255.
void TestIcmpClient::refusedRequests_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<QString>("message");
    QTest::newRow("host name") << "example.com" << 30 << "\"example.com\" is not an IPv4 address.";
    QTest::newRow("short form") << "10.1.2" << 30 << "\"10.1.2\" is not an IPv4 address.";
    QTest::newRow("octet > 255") << "10.1.2.256" << 30 << "\"10.1.2.256\" is not an IPv4 address.";
    QTest::newRow("blank before") << " 10.1.2.3" << 30 << "\" 10.1.2.3\" is not an IPv4 address.";
    QTest::newRow("empty") << "" << 30 << "\"\" is not an IPv4 address.";
    QTest::newRow("ttl 0") << "10.1.2.3" << 0
                           << "The TTL of an echo request must lie between 1 and 255, not 0.";
    QTest::newRow("ttl 256") << "10.1.2.3" << 256
                             << "The TTL of an echo request must lie between 1 and 255, not 256.";
}

// There is no skip, so in the closed run these checks must also come before any socket is opened,
// or the socket message would appear instead.
void TestIcmpClient::refusedRequests()
{
    QFETCH(QString, host);
    QFETCH(int, ttl);
    QFETCH(QString, message);
    IcmpClient client;
    client.Host = host.toStdString();
    client.TTL = ttl;
    try {
        client.Ping();
        QFAIL("Ping() accepted the request");
    } catch (const IcmpError &e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
    }
}

void TestIcmpClient::closedSystemSaysHowToAllow()
{
    if (lab.mode != "closed")
        QSKIP("only where neither kind of ICMP socket is allowed");
    IcmpClient client; // needs no right yet
    client.Host = lab.target;
    client.TTL = 1;
    // The second attempt must give the same advice, showing that the first failure left no state
    // behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            client.Ping();
            QFAIL("Ping() sent without a socket");
        } catch (const IcmpError &e) {
            // How to look and how to allow ping sockets; never a capability for the program,
            // which a GUI program would lend to every plugin its user can name.
            const QString text = QString::fromStdString(e.what());
            // Each command stands on its own line, indented by four spaces.
            QVERIFY2(text.contains("\n    sysctl net.ipv4.ping_group_range\n"), qPrintable(text));
            QVERIFY2(text.contains("\n    sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"),
                     qPrintable(text));
            QVERIFY2(!text.contains("setcap") && !text.contains("cap_net_raw"), qPrintable(text));
        }
    }
}

// A twin process shares our client's sequence numbers and payload (it was forked from it before
// the first request), opens its own socket (its own id), and for each of our requests to the late
// target sends one with the same sequence number and a small TTL, whose Time Exceeded comes long
// before our echo; between those it floods the routers and the target. Every answer we report
// must still be our own echo.
void TestIcmpClient::secondPingerIsNotTakenForUs()
{
    if (lab.mode != "concurrent")
        QSKIP("only in the run beside a second pinger");
    // The twin's Time Exceeded needs time to arrive before the echo.
    QVERIFY(lab.echoDelayMs >= 100);
    int toTwin[2], fromTwin[2];
    QVERIFY(::pipe(toTwin) == 0 && ::pipe(fromTwin) == 0);
    // Made before the fork, so the twin's copy starts from the same client state.
    IcmpClient mine;
    mine.Host = lab.target;
    const pid_t twin = ::fork();
    QVERIFY(twin >= 0);
    if (twin == 0) {
        ::close(toTwin[1]);
        ::close(fromTwin[0]);
        IcmpClient noise;
        noise.Host = lab.target;
        noise.ReceiveTimeout = 0; // send and go on
        int k = 0;
        for (;;) {
            // A non-blocking check for a go byte. If read returns 0, the parent has closed the
            // pipe and the twin exits 0.
            if (pollFor(toTwin[0], 0)) {
                char c;
                if (::read(toTwin[0], &c, 1) != 1)
                    ::_exit(0);
                // TTL 1 to 3 always ends at a router, so the twin's probe should get Time
                // Exceeded.
                mine.TTL = 1 + k % 3;
                mine.ReceiveTimeout = 1000;
                // The twin reports 'T' for Time Exceeded, 'x' for any other status and 'e' for an
                // exception.
                char result = 'x';
                try {
                    mine.Ping();
                    if (mine.ReplyStatus.ReplyStatusType == TReplyStatusTypes::rsErrorTTLExceeded)
                        result = 'T';
                } catch (...) {
                    result = 'e';
                }
                if (::write(fromTwin[1], &result, 1) != 1)
                    ::_exit(1);
                ++k;
            }
            // TTL cycles through 1 to 4 so that both routers and the target get flooded. The k++
            // also shifts the next round of the twin's own probes.
            noise.TTL = 1 + k++ % 4;
            try {
                noise.Ping();
            } catch (...) {
                ::_exit(2);
            }
            ::usleep(300);
        }
    }
    ::close(toTwin[0]);
    ::close(fromTwin[1]);

    // Set on the waiter's first call in each Ping, which comes only after our request has gone
    // out.
    bool signalled = false;
    mine.setWaiter([&](int fd, int ms) {
        if (!signalled) { // our request is out: the twin's follows
            signalled = true;
            const char go = 'g';
            if (::write(toTwin[1], &go, 1) != 1)
                return false;
        }
        return pollFor(fd, ms);
    });
    mine.TTL = 64;
    // A long timeout leaves plenty of room for competing answers before our echo.
    mine.ReceiveTimeout = lab.echoDelayMs * 4;
    QString failure;
    for (int probe = 0; probe < 6 && failure.isEmpty(); ++probe) {
        signalled = false;
        QElapsedTimer clock;
        clock.start();
        mine.Ping();
        const qint64 elapsed = clock.elapsed();
        const TReplyStatus &r = mine.ReplyStatus;
        char twinResult = 0;
        // Waits up to 2 s for the twin's letter, and uses '?' if none comes.
        if (!pollFor(fromTwin[0], 2000) || ::read(fromTwin[0], &twinResult, 1) != 1)
            twinResult = '?';
        // Any answer other than our own echo from the target, arriving with 61 and with a
        // round-trip time between the delay and the elapsed time, counts as a failure.
        if (r.ReplyStatusType != TReplyStatusTypes::rsEcho || r.FromIpAddress != lab.target
            || r.TimeToLive != arrivingTtl(4) || r.MsRoundTripTime < lab.echoDelayMs - 1
            || r.MsRoundTripTime > elapsed)
            failure = QString("probe %1: status %2 from %3, ttl %4, rtt %5 in %6 ms")
                          .arg(probe)
                          .arg(int(r.ReplyStatusType))
                          .arg(QString::fromStdString(r.FromIpAddress))
                          .arg(r.TimeToLive)
                          .arg(r.MsRoundTripTime)
                          .arg(elapsed);
        else if (twinResult != 'T')
            failure = QString("probe %1: the twin's own probe got no Time Exceeded (%2)")
                          .arg(probe)
                          .arg(QChar(twinResult));
    }
    ::close(toTwin[1]);
    // Closing the write end first makes the twin exit, so waitpid returns.
    int status = 0;
    ::waitpid(twin, &status, 0);
    ::close(fromTwin[0]);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the flooding twin failed");
}

void TestIcmpClient::hostLookup_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address");
    QTest::newRow("dotted address") << "10.81.4.2"
                                    << "10.81.4.2";
    QTest::newRow("localhost") << "localhost"
                               << "127.0.0.1";
}

// A dotted address comes back unchanged, and localhost must resolve to 127.0.0.1.
void TestIcmpClient::hostLookup()
{
    QFETCH(QString, host);
    QFETCH(QString, address);
    QCOMPARE(QString::fromStdString(LookupHostIPv4(host.toStdString())), address);
}

// The reserved .invalid domain never resolves. Outside the lab, the query could still go out to a
// real server, so the test is skipped there.
void TestIcmpClient::failedLookup()
{
    if (lab.target.empty())
        QSKIP("a lookup outside the lab could reach a real name server");
    try {
        LookupHostIPv4("no-such-host.invalid");
        QFAIL("the lookup succeeded");
    } catch (const SocketError &e) {
        const QString text = QString::fromStdString(e.what());
        // The text has the form "Socket Error # <code>", then CR LF, then a one-line description.
        const QString head = "Socket Error # " + QString::number(e.ErrorCode) + "\r\n";
        QVERIFY2(e.ErrorCode != 0 && text.startsWith(head), qPrintable(text));
        const QString description = text.mid(head.size());
        QVERIFY2(!description.isEmpty() && !description.contains('\n') && !description.contains('\r'),
                 qPrintable(text));
    }
}

// An empty description leaves only the head, ending in CR LF.
void TestIcmpClient::socketErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("text");
    QTest::newRow("with description") << -2 << "Name or service not known"
                                      << "Socket Error # -2\r\nName or service not known";
    QTest::newRow("without") << 11004 << ""
                             << "Socket Error # 11004\r\n";
}

void TestIcmpClient::socketErrorText()
{
    QFETCH(int, code);
    QFETCH(QString, description);
    QFETCH(QString, text);
    const SocketError e(code, description.toStdString());
    QCOMPARE(QString::fromStdString(e.what()), text);
    QCOMPARE(e.ErrorCode, code);
}

// Runs with a full application object, so the timers and event loop in eventLoopWaiter have one to
// run in.
QTEST_MAIN(TestIcmpClient)
#include "tst_icmpclient.moc"
