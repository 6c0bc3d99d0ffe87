// Tests of the one-shot loopback redirector: the browser's way in with the account's
// credentials, what it refuses, its time-outs and limits, and the kernel socket tables it reads.
#include "AccountStore.h"
#include "BrowserHandoff.h"
#include "TestHttpServer.h"
#include "UserInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace tarvik;

namespace {

const char *const PanelPath = "/frontend/corporate/tarvik/files/index.html";

QByteArray getRequest(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

// Starts count connections to port on loopback that will send nothing and returns their
// descriptors at once (allConnected tells when they are through). Only plain system calls, so a
// child process may use it after fork.
std::vector<int> openIdleConnections(quint16 port, int count)
{
    std::vector<int> fds;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        (void)::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fds.push_back(fd);
    }
    return fds;
}

// Whether every one of fds has finished connecting (or failed).
bool allConnected(const std::vector<int> &fds)
{
    std::vector<pollfd> polls;
    for (int fd : fds)
        polls.push_back({fd, POLLOUT, 0});
    if (::poll(polls.data(), polls.size(), 0) < 0)
        return false;
    for (const pollfd &p : polls) {
        if (!(p.revents & (POLLOUT | POLLERR | POLLHUP)))
            return false;
    }
    return true;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Holds the process to the descriptors it has open now and a few more, as a tray would be whose
// descriptors another user had taken; the old limit comes back with the guard.
class DescriptorShortage {
public:
    explicit DescriptorShortage(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit tight = m_old;
        tight.rlim_cur = rlim_t(openDescriptors() + spare);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~DescriptorShortage() { ::setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    rlimit m_old{};
};

} // namespace

class TestBrowserHandoff : public QObject {
    Q_OBJECT

private:
    // A handoff to the account page on the local server, with its opener recording.
    std::unique_ptr<BrowserHandoff> makeHandoff(const AccountSettings &account, quint16 panelPort)
    {
        m_opened.clear();
        const std::string suffix = ":" + std::to_string(panelPort) + PanelPath;
        auto handoff = std::make_unique<BrowserHandoff>(AccountUrl(account, suffix),
                                                        AddressWithoutUserInfo(AccountUrl(account, suffix)),
                                                        [this](const QUrl &url) { m_opened << url; });
        return handoff;
    }

    QList<QUrl> m_opened;

private Q_SLOTS:
    void initTestCase()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // A browser that follows the token address reaches the control panel with the right Basic
    // credentials, however many URL delimiters they hold; the token address carries none of them.
    void browserLogsIn_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("letters and digits") << "alice"
                                            << "s3cret";
        QTest::newRow("URL delimiters") << "ad@m:x/1%"
                                        << "p@ss:w/rd%25 #?&";
    }
    void browserLogsIn()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        TestHttpServer panel;
        panel.addPage(QString::fromUtf8(PanelPath), "<title>Files</title>");
        panel.requireBasicAuth(QStringLiteral("/frontend/"), user, password);

        const AccountSettings account{"127.0.0.1", user.toStdString(), password.toStdString()};
        auto handoff = makeHandoff(account, panel.port());
        QSignalSpy finished(handoff.get(), &BrowserHandoff::finished);
        QVERIFY(handoff->start());

        QCOMPARE(m_opened.size(), 1);
        const QString tokenAddress = m_opened.first().toString(QUrl::FullyEncoded);
        QVERIFY2(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/[0-9a-f]{64}$"))
                     .match(tokenAddress)
                     .hasMatch(),
                 qPrintable(tokenAddress));

        QNetworkAccessManager browser;
        QNetworkRequest request(m_opened.first());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(browser.get(request));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->url().path(), QString::fromUtf8(PanelPath));
        QVERIFY(!panel.authorizations().isEmpty());
        QCOMPARE(TestHttpServer::decodeBasic(panel.authorizations().last()), user + QLatin1Char(':') + password);

        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(m_opened.size(), 1); // no fallback after a redirect
    }

    // The one answer: a redirect to the account address that no cache or referrer keeps.
    void redirectAnswer()
    {
        const AccountSettings account{"cp.example", "u@x", "p:w/%"};
        auto handoff = makeHandoff(account, 2082);
        QVERIFY(handoff->start());
        const QUrl token = m_opened.first();
        const QByteArray answer = rawHttpExchange(static_cast<quint16>(token.port()), getRequest(token.path().toLatin1()));
        QCOMPARE(answer,
                 QByteArray("HTTP/1.1 302 Found\r\n"
                            "Location: http://u%40x:p%3Aw%2F%25@cp.example:2082/frontend/corporate/tarvik/files/index.html\r\n"
                            "Cache-Control: no-store\r\n"
                            "Referrer-Policy: no-referrer\r\n"
                            "Content-Length: 0\r\n"
                            "Connection: close\r\n"
                            "\r\n"));
    }

    // Requests that are not the one expected get 404 and the wait goes on (the right request
    // still works afterwards); a connection of another user is closed unanswered as soon as it is
    // accepted. Once answered, the listener is gone.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("request"); // "<token>" stands for the right path
        QTest::addColumn<bool>("otherUser");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray notFound = "HTTP/1.1 404 Not Found\r\n";
        QTest::newRow("wrong token") << getRequest("/" + QByteArray(64, 'a')) << false << notFound;
        QTest::newRow("token prefix") << getRequest("/<token-prefix>") << false << notFound;
        QTest::newRow("token with query") << getRequest("/<token>?x=1") << false << notFound;
        QTest::newRow("root") << getRequest("/") << false << notFound;
        QTest::newRow("POST") << QByteArray("POST /<token> HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << false << notFound;
        QTest::newRow("HEAD") << QByteArray("HEAD /<token> HTTP/1.1\r\n\r\n") << false << notFound;
        QTest::newRow("no HTTP version") << QByteArray("GET /<token>\r\n\r\n") << false << notFound;
        QTest::newRow("endless head") << QByteArray("GET /<token> HTTP/1.1\r\nX: " + QByteArray(9000, 'x'))
                                      << false << notFound;
        QTest::newRow("owner is not the expected user") << getRequest("/<token>") << true << QByteArray();
    }
    void refusals()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, otherUser);
        QFETCH(QByteArray, expected);
        auto handoff = makeHandoff({"cp.example", "user", "secret"}, 2082);
        if (otherUser)
            handoff->expectedUid = ::getuid() + 1;
        QSignalSpy finished(handoff.get(), &BrowserHandoff::finished);
        QVERIFY(handoff->start());
        const QUrl token = m_opened.first();
        const auto port = static_cast<quint16>(token.port());
        const QByteArray path = token.path().toLatin1();
        request.replace("<token-prefix>", path.mid(1, 63)).replace("/<token>", path);

        const QByteArray answer = rawHttpExchange(port, request);
        QVERIFY2(expected.isEmpty() ? answer.isEmpty() : answer.startsWith(expected), answer.constData());
        QVERIFY(!answer.contains("secret"));
        QCOMPARE(finished.size(), 0);
        QVERIFY(!handoff->isFinished());

        // The wait goes on: the right request from this user is still answered, once.
        handoff->expectedUid = ::getuid();
        QVERIFY(rawHttpExchange(port, getRequest(path)).startsWith("HTTP/1.1 302 Found\r\n"));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(rawHttpExchange(port, getRequest(path)), QByteArray("<refused>"));
        QCOMPARE(m_opened.size(), 1);
    }

    // The right request from a real socket of another user (a child process that has become
    // "nobody") gets no answer: the owner comes from the kernel's table, whatever the request says.
    void realSocketOfAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run a client as another user");
        auto handoff = makeHandoff({"cp.example", "user", "secret"}, 2082);
        QVERIFY(handoff->start());
        const QUrl token = m_opened.first();
        const QByteArray request = getRequest(token.path().toLatin1());
        int out[2];
        QVERIFY(::pipe(out) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only plain system calls from here on.
            ::close(out[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<quint16>(token.port()));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                ::_exit(3);
            if (::write(fd, request.constData(), static_cast<size_t>(request.size())) != request.size())
                ::_exit(4);
            char answer[256];
            const ssize_t n = ::read(fd, answer, sizeof answer);
            if (n > 0 && ::write(out[1], answer, static_cast<size_t>(n)) != n)
                ::_exit(5);
            ::_exit(0);
        }
        ::close(out[1]);
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        QByteArray answer;
        int status = -1;
        QVERIFY(QTest::qWaitFor([&] {
            char buffer[256];
            ssize_t n;
            while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
                answer.append(buffer, n);
            return ::waitpid(child, &status, WNOHANG) == child;
        },
                                5000));
        char buffer[256];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            answer.append(buffer, n);
        ::close(out[0]);
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(answer, QByteArray());
        QVERIFY(!handoff->isFinished());
        // And this user's request is still answered.
        QVERIFY(rawHttpExchange(static_cast<quint16>(token.port()), request).startsWith("HTTP/1.1 302 Found\r\n"));
    }

    // Idle connections cannot keep the browser out, whoever holds them: with the process short of
    // descriptors, as a tray whose descriptors a flood had taken would be, the right request is
    // answered at once, not at the fallback. Another user's connections are closed as soon as
    // they are accepted; this user's beyond the bound give way to newer ones.
    void answeredBesideIdleConnections_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("this user's idle connections") << false;
        QTest::newRow("another user's idle connections") << true;
    }
    void answeredBesideIdleConnections()
    {
        QFETCH(bool, otherUser);
        if (otherUser && ::geteuid() != 0)
            QSKIP("needs root to hold connections as another user");
        const int count = 300;
        auto handoff = makeHandoff({"cp.example", "user", "secret"}, 2082);
        handoff->timeoutMs = 30000;
        QSignalSpy finished(handoff.get(), &BrowserHandoff::finished);
        QVERIFY(handoff->start());
        const auto port = static_cast<quint16>(m_opened.first().port());

        std::vector<int> idle;
        pid_t child = -1;
        int ready[2] = {-1, -1};
        if (otherUser) {
            // A child that has become "nobody" opens the connections and holds them until killed.
            QVERIFY(::pipe(ready) == 0);
            child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                ::close(ready[0]);
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(2);
                const std::vector<int> fds = openIdleConnections(port, count);
                for (int i = 0; i < 500 && !allConnected(fds); ++i)
                    ::usleep(20000);
                if (::write(ready[1], "r", 1) != 1)
                    ::_exit(3);
                for (;;)
                    ::pause();
            }
            ::close(ready[1]);
            ::fcntl(ready[0], F_SETFL, O_NONBLOCK);
        }
        const auto cleanup = qScopeGuard([&] {
            for (int fd : idle)
                ::close(fd);
            if (child > 0) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
                ::close(ready[0]);
            }
        });
        {
            // This process's own client ends count too when it holds them.
            const DescriptorShortage shortage((otherUser ? 0 : count) + 64);
            if (otherUser) {
                QVERIFY(QTest::qWaitFor([&] {
                    char c;
                    return ::read(ready[0], &c, 1) == 1;
                },
                                        15000));
            } else {
                idle = openIdleConnections(port, count);
                QCOMPARE(int(idle.size()), count);
                QVERIFY(QTest::qWaitFor([&] { return allConnected(idle); }, 15000));
            }
            QTest::qWait(100); // the last of them accepted

            QElapsedTimer elapsed;
            elapsed.start();
            const QByteArray answer = rawHttpExchange(port, getRequest(m_opened.first().path().toLatin1()));
            QVERIFY2(answer.startsWith("HTTP/1.1 302 Found\r\n"), answer.constData());
            QVERIFY2(elapsed.elapsed() < 1500, qPrintable(QString::number(elapsed.elapsed())));
        }
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
    }

    // A connection that has not sent its whole request head within the time limit (2 s) is
    // closed unanswered, however much of it has come; the wait for the right request goes on.
    void headTimeLimit_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("part of a head") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    void headTimeLimit()
    {
        QFETCH(QByteArray, sent);
        auto handoff = makeHandoff({"cp.example", "user", "secret"}, 2082);
        QVERIFY(handoff->start());
        const auto port = static_cast<quint16>(m_opened.first().port());
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(idle.waitForConnected(3000));
        QElapsedTimer elapsed;
        elapsed.start();
        idle.write(sent);
        QByteArray answer;
        QVERIFY(QTest::qWaitFor([&] {
            answer += idle.readAll();
            return idle.state() == QAbstractSocket::UnconnectedState;
        },
                                6000));
        QVERIFY2(elapsed.elapsed() >= 1500 && elapsed.elapsed() < 4000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(answer + idle.readAll(), QByteArray());
        QVERIFY(!handoff->isFinished());
        QVERIFY(rawHttpExchange(port, getRequest(m_opened.first().path().toLatin1())).startsWith("HTTP/1.1 302 Found\r\n"));
    }

    // Of many idle connections, the redirector keeps no more than its bound (8): the newest, so
    // the browser that was just handed the address is never the one turned away.
    void keepsAtMostItsBound()
    {
        auto handoff = makeHandoff({"cp.example", "user", "secret"}, 2082);
        handoff->headTimeoutMs = 60000; // only the bound closes them here
        QVERIFY(handoff->start());
        const auto port = static_cast<quint16>(m_opened.first().port());
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 30; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(sockets.back()->waitForConnected(3000));
        }
        const auto open = [&sockets] {
            QList<int> indexes;
            for (int i = 0; i < int(sockets.size()); ++i) {
                if (sockets[i]->state() == QAbstractSocket::ConnectedState)
                    indexes << i;
            }
            return indexes;
        };
        const QList<int> newest{22, 23, 24, 25, 26, 27, 28, 29};
        QTRY_COMPARE(open(), newest);
        QTest::qWait(300);
        QCOMPARE(open(), newest);
        QVERIFY(!handoff->isFinished());
    }

    // Where the base address goes: inside the head, else the html element, else after the
    // doctype, else first; a page's own base and an address that is not http(s) leave it as is.
    void pageBase_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray tag = "<base href=\"http://secure.brellic.example/z33orove.pl?a=1&amp;b=%22\">";
        const QString base = QStringLiteral("http://secure.brellic.example/z33orove.pl?a=1&b=\"");
        QTest::newRow("head") << QByteArray("<!DOCTYPE html>\n<html><HEAD lang=\"en\"><title>T</title></head></html>") << base
                              << "<!DOCTYPE html>\n<html><HEAD lang=\"en\">" + tag + "<title>T</title></head></html>";
        QTest::newRow("no head") << QByteArray("<html>\n<body><img src=\"logo.png\"></body></html>") << base
                                 << "<html>" + tag + "\n<body><img src=\"logo.png\"></body></html>";
        QTest::newRow("doctype only") << QByteArray("\n<!doctype html><p>Thanks</p>") << base
                                      << "\n<!doctype html>" + tag + "<p>Thanks</p>";
        QTest::newRow("a fragment") << QByteArray("Thanks <b>Ann</b>") << base << tag + "Thanks <b>Ann</b>";
        QTest::newRow("a header is not a head") << QByteArray("<header>x</header>") << base << tag + "<header>x</header>";
        QTest::newRow("its own base") << QByteArray("<head><BASE href=\"/x/\"></head>") << base
                                      << QByteArray("<head><BASE href=\"/x/\"></head>");
        QTest::newRow("no address") << QByteArray("<head></head>") << QString() << QByteArray("<head></head>");
        QTest::newRow("a file address") << QByteArray("<head></head>") << QStringLiteral("file:///tmp/r.htm")
                                        << QByteArray("<head></head>");
        QTest::newRow("user info dropped") << QByteArray("<head></head>") << QStringLiteral("https://u:p@h.example/r")
                                           << QByteArray("<head><base href=\"https://h.example/r\"></head>");
    }
    void pageBase()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, base);
        QFETCH(QByteArray, expected);
        QCOMPARE(BrowserHandoff::withBase(html, QUrl(base)), expected);
    }

    // A page is answered once, whole, to this user only (another user's connection is closed
    // unanswered); then the listener is gone and the fallback is not opened.
    void pageServedOnce()
    {
        m_opened.clear();
        const QByteArray html = "<html><head><title>Thank You</title></head><body>caf\xc3\xa9 end</body></html>";
        BrowserHandoff handoff(BrowserHandoff::Page{html, QUrl(QStringLiteral("http://secure.brellic.example/z33orove.pl")),
                                                    QUrl::fromLocalFile(QStringLiteral("/tmp/r.htm"))},
                               [this](const QUrl &url) { m_opened << url; });
        QSignalSpy finished(&handoff, &BrowserHandoff::finished);
        handoff.expectedUid = ::getuid() + 1;
        QVERIFY(handoff.start());
        QCOMPARE(m_opened.size(), 1);
        const QUrl token = m_opened.first();
        const auto port = static_cast<quint16>(token.port());
        const QByteArray request = getRequest(token.path().toLatin1());
        QCOMPARE(rawHttpExchange(port, request), QByteArray());
        handoff.expectedUid = ::getuid();
        QVERIFY(rawHttpExchange(port, getRequest("/" + QByteArray(64, 'a'))).startsWith("HTTP/1.1 404 Not Found\r\n"));

        const QByteArray body = "<html><head><base href=\"http://secure.brellic.example/z33orove.pl\"><title>Thank "
                                "You</title></head><body>caf\xc3\xa9 end</body></html>";
        QCOMPARE(rawHttpExchange(port, request), QByteArray("HTTP/1.1 200 OK\r\n"
                                                            "Content-Type: text/html\r\n"
                                                            "Cache-Control: no-store\r\n"
                                                            "Referrer-Policy: no-referrer\r\n"
                                                            "X-Content-Type-Options: nosniff\r\n"
                                                            "Content-Length: "
                                                            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(rawHttpExchange(port, request), QByteArray("<refused>"));
        QCOMPARE(m_opened.size(), 1);
    }

    // No request in time: the listener closes and the page opens without user info (a login
    // whose characters mean something in an address included).
    void timeOutOpensFallback()
    {
        auto handoff = makeHandoff({"cp.example", "us@er:1/", "se@cr:et/#?"}, 2082);
        handoff->timeoutMs = 200;
        QSignalSpy finished(handoff.get(), &BrowserHandoff::finished);
        QVERIFY(handoff->start());
        const auto port = static_cast<quint16>(m_opened.first().port());
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(m_opened.at(1).toString(), QStringLiteral("http://cp.example:2082/frontend/corporate/tarvik/files/index.html"));
        QCOMPARE(rawHttpExchange(port, getRequest(m_opened.first().path().toLatin1())), QByteArray("<refused>"));
    }

    // The socket tables as the kernel writes them: IPv4 words and IPv6 (v4-mapped) words in the
    // machine's byte order, the uid in the eighth column, matched on both ends.
    void socketOwnerFromTables()
    {
        QTemporaryDir dir;
        const QString tcp = dir.filePath(QStringLiteral("tcp"));
        const QString tcp6 = dir.filePath(QStringLiteral("tcp6"));
        auto word = [](quint8 a, quint8 b, quint8 c, quint8 d) {
            const unsigned char bytes[4] = {a, b, c, d};
            quint32 value;
            std::memcpy(&value, bytes, 4);
            return QByteArray::number(value, 16).rightJustified(8, '0').toUpper();
        };
        const QByteArray lo = word(127, 0, 0, 1);
        const QByteArray head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
        QFile f4(tcp);
        QVERIFY(f4.open(QIODevice::WriteOnly));
        f4.write(head);
        f4.write("   0: " + lo + ":1388 " + lo + ":0050 01 00000000:00000000 00:00000000 00000000  1001        0 1 1\n");
        f4.write("   1: " + lo + ":0050 " + lo + ":1388 01 00000000:00000000 00:00000000 00000000  1002        0 2 1\n");
        f4.close();
        QFile f6(tcp6);
        QVERIFY(f6.open(QIODevice::WriteOnly));
        f6.write(head);
        f6.write("   0: 00000000"
                 "00000000"
                 + word(0, 0, 0xff, 0xff) + lo + ":1389 " + "00000000"
                                                            "00000000"
                 + word(0, 0, 0xff, 0xff) + lo + ":0050 01 00000000:00000000 00:00000000 00000000  1003        0 3 1\n");
        f6.close();

        const quint32 local = 0x7f000001; // 127.0.0.1
        const QStringList tables{tcp, tcp6};
        QCOMPARE(BrowserHandoff::socketOwner(local, 5000, local, 80, tables), 1001L);
        QCOMPARE(BrowserHandoff::socketOwner(local, 80, local, 5000, tables), 1002L);
        QCOMPARE(BrowserHandoff::socketOwner(local, 5001, local, 80, tables), 1003L);
        QCOMPARE(BrowserHandoff::socketOwner(local, 5002, local, 80, tables), -1L);
        QCOMPARE(BrowserHandoff::socketOwner(local, 5000, local, 81, tables), -1L);
    }
};

QTEST_MAIN(TestBrowserHandoff)
#include "tst_browserhandoff.moc"
