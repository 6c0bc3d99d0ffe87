// Tests of the form poster: the urlencoded body, the request on the wire, reading replies whole,
// network faults (each post sent once), proxies, re-entrancy, the program ending during a post
// and the reply file. Runs in a network namespace of its own and serves the poster from a
// scripted server on 127.0.0.1:80, through a logging proxy on 127.0.0.1:3128 where asked.
#include "AccountStore.h"
#include "FormMail.h"
#include "Messages.h"
#include "WebPost.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>

#include <sys/socket.h>
#include <sys/stat.h>

using namespace tarvik;

using Pairs = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Byte i of a generated reply body. The period, 251, divides no block or buffer size, so a lost,
// doubled or misplaced block of the reply shows.
char patternByte(qint64 i)
{
    return char(i % 251);
}

QByteArray pattern(qint64 offset, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = patternByte(offset + i);
    return bytes;
}

QByteArray toBytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void fillItems(TWebPost &post, const Pairs &pairs)
{
    post.Items().Clear();
    for (const auto &p : pairs) {
        TWebPostItem &item = post.Items().Add();
        item.Name = p.first.toStdString();
        item.Value = p.second.toStdString();
    }
}

// A raw HTTP server on 127.0.0.1:80 in this thread (so it runs while the poster processes
// events), whose answers a test scripts: a page whole or in slow pieces, a body made on the fly,
// silence, or a reset in the middle of the reply. One request per connection.
class ScriptedServer : public QObject {
public:
    // Answer; or read the request and then: never answer, close or reset before the reply, or
    // reset in the middle of the reply.
    enum class Mode { Answer,
                      Silent,
                      CloseEarly,
                      ResetEarly,
                      ResetMid };

    struct Received {
        QByteArray requestLine;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const
        {
            for (const auto &h : headers) {
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            }
            return "<missing>";
        }
    };

    // The script.
    Mode mode = Mode::Answer;
    QByteArray status = "200 OK";
    QByteArray body;                         // the body of the answer, unless generated
    qint64 generated = -1;                   // >= 0: instead, a body of this many pattern bytes
    bool sendLength = true;                  // false: no Content-Length; the end of the body is the close
    bool chunked = false;                    // a generated body goes chunked, of a length told nowhere
    qint64 claimedLength = -1;               // >= 0: the Content-Length to claim instead of the true one
    QByteArray extraHeaders;                 // more header lines, each ending in CR LF
    QList<QByteArray> redirects;             // the first requests are sent to these Locations, one each...
    QByteArray redirectStatus = "302 Found"; // ...with this status and a long page
    int pieceSize = 0;                       // > 0: the answer (head and body) goes in pieces of this size...
    int pauseMs = 0;                         // ...with this pause before each
    std::function<bool()> resetWhen;         // ResetMid: reset once this holds (tried every 10 ms)

    QList<Received> requests;
    int connections = 0; // accepted, whether a request came or not
    qint64 sentBody = 0; // of the generated body, written to the socket so far

    bool listen(const QString &address = QStringLiteral("127.0.0.1"), quint16 port = 80)
    {
        return m_server.listen(QHostAddress(address), port);
    }
    void close() { m_server.close(); }

    ScriptedServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                socket->setParent(this);
                auto *buffer = new QByteArray(""); // null once the request is answered
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    if (buffer->isNull())
                        return;
                    *buffer += socket->readAll();
                    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                    if (headEnd < 0)
                        return;
                    Received r;
                    const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
                    r.requestLine = lines.value(0).trimmed();
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const QByteArray line = lines.at(i).trimmed();
                        const qsizetype colon = line.indexOf(':');
                        if (colon > 0)
                            r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
                    }
                    const qsizetype length = r.header("Content-Length").toLongLong();
                    if (buffer->size() - headEnd - 4 < length)
                        return;
                    r.body = buffer->mid(headEnd + 4, length);
                    *buffer = QByteArray();
                    requests.append(r);
                    answer(socket);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
            }
        });
    }

private:
    QByteArray head(qint64 length) const
    {
        QByteArray h = "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\n";
        if (chunked)
            h += "Transfer-Encoding: chunked\r\n";
        else if (sendLength)
            h += "Content-Length: " + QByteArray::number(claimedLength >= 0 ? claimedLength : length) + "\r\n";
        return h + extraHeaders + "Connection: close\r\n\r\n";
    }

    static void reset(QTcpSocket *socket)
    {
        const struct linger hard = {1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        socket->abort();
    }

    void answer(QTcpSocket *socket)
    {
        if (mode == Mode::Silent)
            return;
        if (mode == Mode::CloseEarly) {
            socket->disconnectFromHost();
            return;
        }
        if (mode == Mode::ResetEarly) {
            reset(socket);
            return;
        }
        if (!redirects.isEmpty()) {
            const QByteArray page(5000, 'r');
            socket->write("HTTP/1.1 " + redirectStatus + "\r\nLocation: " + redirects.takeFirst()
                          + "\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + page);
            socket->disconnectFromHost();
            return;
        }
        if (generated >= 0) {
            socket->write(head(generated));
            sentBody = 0;
            auto sent = std::make_shared<qint64>(0);
            auto ended = std::make_shared<bool>(!chunked); // the last chunk is out
            auto topUp = [this, socket, sent, ended] {
                while (*sent < generated && socket->bytesToWrite() < 1024 * 1024) {
                    const qint64 n = qMin<qint64>(256 * 1024, generated - *sent);
                    if (chunked)
                        socket->write(QByteArray::number(n, 16) + "\r\n");
                    socket->write(m_patternBlock.constData() + *sent % 251, n);
                    if (chunked)
                        socket->write("\r\n");
                    *sent += n;
                    sentBody = *sent;
                }
                if (*sent == generated && !*ended) {
                    socket->write("0\r\n\r\n");
                    *ended = true;
                }
                if (*sent == generated && socket->bytesToWrite() == 0)
                    socket->disconnectFromHost();
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
            topUp();
            return;
        }
        if (mode == Mode::ResetMid) {
            socket->write(head(body.size()) + body);
            auto *poll = new QTimer(socket);
            QElapsedTimer since;
            since.start();
            connect(poll, &QTimer::timeout, socket, [this, socket, since] {
                if (socket->bytesToWrite() > 0 || !(resetWhen() || since.elapsed() > 5000))
                    return;
                reset(socket);
            });
            poll->start(10);
            return;
        }
        const QByteArray whole = head(body.size()) + body;
        const bool honest = claimedLength < 0;
        if (pieceSize <= 0) {
            socket->write(whole);
            if (honest)
                socket->disconnectFromHost();
            return;
        }
        auto *timer = new QTimer(socket);
        auto offset = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, whole, offset] {
            socket->write(whole.mid(*offset, pieceSize));
            *offset += pieceSize;
            if (*offset >= whole.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(pauseMs);
    }

    QTcpServer m_server;
    // 256 KiB of the pattern from each start offset mod 251.
    const QByteArray m_patternBlock = pattern(0, 256 * 1024 + 251);
};

// A forwarding HTTP proxy on 127.0.0.1:3128 that logs the requests it gets and passes each on to
// the scripted server on 127.0.0.1:80 whatever its host (the names the tests post to resolve
// nowhere), or answers 407 itself when it wants a login.
class LoggingProxy : public QObject {
public:
    struct Logged {
        QByteArray requestLine;
        QByteArray authorization; // the Proxy-Authorization header, if any
    };
    bool wantsLogin = false;
    QList<Logged> log;

    bool listen() { return m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 3128); }

    LoggingProxy()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                client->setParent(this);
                auto *head = new QByteArray(""); // null once the head went on
                connect(client, &QObject::destroyed, this, [head] { delete head; });
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                connect(client, &QTcpSocket::readyRead, this, [this, client, head] {
                    if (head->isNull())
                        return;
                    *head += client->readAll();
                    const qsizetype end = head->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    Logged entry;
                    entry.requestLine = head->left(head->indexOf("\r\n"));
                    for (const QByteArray &line : head->left(end).split('\n')) {
                        if (line.toLower().startsWith("proxy-authorization:"))
                            entry.authorization = line.mid(line.indexOf(':') + 1).trimmed();
                    }
                    log.append(entry);
                    if (wantsLogin) {
                        client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                      "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                                      "Content-Length: 11\r\nConnection: close\r\n\r\nLogin first");
                        client->disconnectFromHost();
                        *head = QByteArray();
                        return;
                    }
                    // Absolute form to origin form, as a proxy passes a request on.
                    QByteArray request = *head;
                    const QList<QByteArray> parts = entry.requestLine.split(' ');
                    const QUrl target(QString::fromLatin1(parts.value(1)));
                    request.replace(0, entry.requestLine.size(),
                                    parts.value(0) + ' ' + target.path(QUrl::FullyEncoded).toLatin1() + ' '
                                        + parts.value(2));
                    *head = QByteArray();
                    auto *upstream = new QTcpSocket(client);
                    connect(upstream, &QTcpSocket::readyRead, client,
                            [client, upstream] { client->write(upstream->readAll()); });
                    connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
                    connect(client, &QTcpSocket::readyRead, upstream,
                            [client, upstream] { upstream->write(client->readAll()); });
                    upstream->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), 80);
                    upstream->write(request);
                });
            }
        });
    }

private:
    QTcpServer m_server;
};

// The largest reply the poster keeps: 128 MiB, generated and read in this process; set
// TARVIK_SKIP_GIANT_REPLY=1 to skip reading one whole.
constexpr qint64 ReplyLimit = qint64(128) << 20;
constexpr qint64 GiantReply = ReplyLimit;
const QString OverLimitText =
    QStringLiteral("The reply is larger than 128 MiB, more than a reply to a form can be; it was not read.");

// The in-test server on 127.0.0.1:80, the form-mail script at its root.
void aimAtTestServer(TWebPost &post)
{
    post.Server = QStringLiteral("127.0.0.1");
    post.Action = QStringLiteral("z33orove.pl");
}

} // namespace

class TestWebPost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void curlLoadedAtFirstPost();
    void encoding_data();
    void encoding();
    void request_data();
    void request();
    void replySizes_data();
    void replySizes();
    void slowPieces();
    void httpErrorStatus_data();
    void httpErrorStatus();
    void compressedReply();
    void redirectedReply();
    void redirections_data();
    void redirections();
    void proxyFromEnvironment_data();
    void proxyFromEnvironment();
    void faults_data();
    void faults();
    void giantReply();
    void replyOverTheBound_data();
    void replyOverTheBound();
    void secondPostWhilePosting();
    void abortFromEvent_data();
    void abortFromEvent();
    void destroyedDuringPost_data();
    void destroyedDuringPost();
    void programEndsDuringPost_data();
    void programEndsDuringPost();
    void saveToFile();
    void saveToFileFailures_data();
    void saveToFileFailures();
    void saveToFileReplacesLink();

private:
    ScriptedServer *server = nullptr;
};

void TestWebPost::initTestCase()
{
    // The posts go to loopback: keep a proxy of the environment out of the way.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    ScriptedServer probe;
    QVERIFY2(probe.listen(), "cannot listen on 127.0.0.1:80: run this test through tests/run-in-netns");
}

void TestWebPost::init()
{
    server = new ScriptedServer;
    QVERIFY(server->listen());
}

void TestWebPost::cleanup()
{
    delete server;
    server = nullptr;
    for (const char *name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"})
        qunsetenv(name);
}

// Whether libcurl is mapped into this process.
static bool curlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return !maps.open(QIODevice::ReadOnly) || maps.readAll().contains("/libcurl");
}

// A program that links the poster maps libcurl (and the libraries it brings) only when it first
// posts: the tray launcher sits idle without them. Runs first, before any other post.
void TestWebPost::curlLoadedAtFirstPost()
{
    QVERIFY(!curlMapped());
    server->body = "reply";
    TWebPost post;
    aimAtTestServer(post);
    QVERIFY(post.Post());
    QCOMPARE(toBytes(post.Response()), QByteArray("reply"));
    QVERIFY(curlMapped());
}

void TestWebPost::encoding_data()
{
    QTest::addColumn<Pairs>("pairs");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("two pairs, spaces") << Pairs{{"name", "Jo Smith"}, {"subject", "Hi there "}}
                                       << QByteArray("name=Jo+Smith&subject=Hi+there+");
    QTest::newRow("as they are") << Pairs{{"k", "AZaz09*-._"}} << QByteArray("k=AZaz09*-._");
    QTest::newRow("& = + %") << Pairs{{"v", "a&b=c+d%e"}} << QByteArray("v=a%26b%3Dc%2Bd%25e");
    QTest::newRow("CR LF") << Pairs{{"message", "one\r\ntwo\r\n"}}
                           << QByteArray("message=one%0D%0Atwo%0D%0A");
    QTest::newRow("other ASCII") << Pairs{{"p", "~!'()/?:@#\"\t"}}
                                 << QByteArray("p=%7E%21%27%28%29%2F%3F%3A%40%23%22%09");
    QTest::newRow("NUL byte") << Pairs{{"z", QByteArray("a\0b", 3)}} << QByteArray("z=a%00b");
    QTest::newRow("bytes above 127") << Pairs{{"n\xE9", "\xC3\xA9\xFF\x80"}}
                                     << QByteArray("n%E9=%C3%A9%FF%80");
    QTest::newRow("empty name and value") << Pairs{{"", ""}, {"a", "1"}, {"", ""}}
                                          << QByteArray("=&a=1&=");
    QTest::newRow("no pairs") << Pairs{} << QByteArray();
}

// The body as encoded, and as it arrives at a server.
void TestWebPost::encoding()
{
    QFETCH(Pairs, pairs);
    QFETCH(QByteArray, body);
    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);
    fillItems(post, pairs);
    QCOMPARE(toBytes(TWebPost::EncodeBody(post.Items())), body);

    QVERIFY(post.Post());
    QCOMPARE(server->requests.size(), 1);
    QCOMPARE(server->requests.at(0).body, body);
    QCOMPARE(server->requests.at(0).header("Content-Length"), QByteArray::number(body.size()));
    QCOMPARE(recorder.errors, QStringList());
}

void TestWebPost::request_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("requestLine");

    QTest::newRow("script at the root") << QStringLiteral("z33orove.pl")
                                        << QByteArray("POST /z33orove.pl HTTP/1.1");
    QTest::newRow("leading slash") << QStringLiteral("/z33orove.pl")
                                   << QByteArray("POST /z33orove.pl HTTP/1.1");
    QTest::newRow("in a folder") << QStringLiteral("cgi-bin/mail.pl")
                                 << QByteArray("POST /cgi-bin/mail.pl HTTP/1.1");
}

void TestWebPost::request()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, requestLine);
    TWebPost post;
    post.Server = QStringLiteral("127.0.0.1");
    post.Action = action;
    fillItems(post, {{"name", "x"}});
    QVERIFY(post.Post());

    QCOMPARE(server->requests.size(), 1);
    const ScriptedServer::Received &r = server->requests.at(0);
    QCOMPARE(r.requestLine, requestLine);
    QCOMPARE(r.header("User-Agent"), QByteArray("TWebPost"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(r.header("Host"), QByteArray("127.0.0.1"));
    QCOMPARE(r.header("Content-Length"), QByteArray("6"));
}

void TestWebPost::replySizes_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<bool>("chunked");

    for (const qint64 size : {0, 1, 4095, 4096, 4097, 8192, 1000000, 40000000}) {
        QTest::addRow("%lld bytes", size) << size << true << false;
        QTest::addRow("%lld bytes, to the close", size) << size << false << false;
        QTest::addRow("%lld bytes, chunked", size) << size << false << true;
    }
}

// Whole and byte-exact, whether the reply announces its length, ends with the connection or
// comes in chunks.
void TestWebPost::replySizes()
{
    QFETCH(qint64, size);
    QFETCH(bool, withLength);
    QFETCH(bool, chunked);
    server->generated = size;
    server->sendLength = withLength;
    server->chunked = chunked;
    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);

    QVERIFY(post.Post());
    QCOMPARE(qint64(post.Response().size()), size);
    QVERIFY(toBytes(post.Response()) == pattern(0, size));
    QCOMPARE(recorder.errors, QStringList());
}

// A reply trickling in: read whole, and the program's events go on meanwhile.
void TestWebPost::slowPieces()
{
    server->body = pattern(7, 6000);
    server->pieceSize = 300;
    server->pauseMs = 20;
    TWebPost post;
    aimAtTestServer(post);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(25);

    QVERIFY(post.Post());
    QCOMPARE(toBytes(post.Response()), pattern(7, 6000));
    QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("timer fired %1 times").arg(ticks)));
}

void TestWebPost::httpErrorStatus_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("400") << QByteArray("400 Bad Request");
    QTest::newRow("404") << QByteArray("404 Not Found");
    QTest::newRow("407 from the server") << QByteArray("407 Proxy Authentication Required");
    QTest::newRow("418") << QByteArray("418 I'm a teapot");
    QTest::newRow("500") << QByteArray("500 Internal Server Error");
    QTest::newRow("503") << QByteArray("503 Service Unavailable");
}

// A server's error page is an answer: true, the page kept, nothing reported.
void TestWebPost::httpErrorStatus()
{
    QFETCH(QByteArray, status);
    server->status = status;
    server->body = "<html><title>" + status + "</title></html>\r\n";
    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);

    QVERIFY(post.Post());
    QCOMPARE(toBytes(post.Response()), "<html><title>" + status + "</title></html>\r\n");
    QCOMPARE(recorder.errors, QStringList());
    QCOMPARE(server->requests.size(), 1);
}

// A compressed reply (the network layer offers gzip) is kept as its content, and its announced
// length, that of the compressed bytes, is no reason to call it cut short.
void TestWebPost::compressedReply()
{
    static const char gzipped[] = // gzip of 20 lines "<html><title>Thank You</title></html>\r\n"
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\xc9\x28\xc9\xcd\xb1\xb3\x29\xc9\x2c"
        "\xc9\x49\xb5\x0b\xc9\x48\xcc\xcb\x56\x88\xcc\x2f\xb5\xd1\x87\x08\xd8\xe8\x83\xa5"
        "\x79\xb9\x6c\x46\x95\x8d\x2a\x1b\xee\xca\x00\x44\xfe\x88\xaa\x0c\x03\x00\x00";
    server->body = QByteArray(gzipped, sizeof gzipped - 1);
    server->extraHeaders = "Content-Encoding: gzip\r\n";
    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);

    QVERIFY(post.Post());
    QCOMPARE(toBytes(post.Response()), QByteArray("<html><title>Thank You</title></html>\r\n").repeated(20));
    QCOMPARE(recorder.errors, QStringList());
}

// A redirection is followed; the reply is the last page's, whatever the first one announced.
void TestWebPost::redirectedReply()
{
    server->redirects = {"http://127.0.0.1/thanks.html"};
    server->body = "<html>Thank You</html>";
    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);

    QVERIFY(post.Post());
    QCOMPARE(toBytes(post.Response()), QByteArray("<html>Thank You</html>"));
    QCOMPARE(recorder.errors, QStringList());
    QCOMPARE(server->requests.size(), 2);
    QCOMPARE(server->requests.at(1).requestLine.split(' ').value(1), QByteArray("/thanks.html"));
}

void TestWebPost::redirections_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QList<QByteArray>>("locations");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("requests");  // that reach the script's server, 127.0.0.1:80
    QTest::addColumn<QString>("error"); // a pattern for the whole text, when not ok

    const QList<QByteArray> five(5, "/next.html");
    const QString elsewhere = QStringLiteral("The server sent the reply on to another site \\(%1\\), where the "
                                             "post does not follow it\\.");
    QTest::newRow("307 on the same origin") << QByteArray("307 Temporary Redirect")
                                            << QList<QByteArray>{"http://127.0.0.1:80/again.pl"} << true << 2
                                            << QString();
    QTest::newRow("5 in a row") << QByteArray("302 Found") << five << true << 6 << QString();
    QTest::newRow("6 in a row") << QByteArray("302 Found") << (five + QList<QByteArray>{"/sixth.html"}) << false
                                << 6
                                << QStringLiteral("Number of redirects hit maximum amount: Maximum \\(5\\) "
                                                  "redirects followed");
    QTest::newRow("307 to another host") << QByteArray("307 Temporary Redirect")
                                         << QList<QByteArray>{"http://127.0.0.2/z33orove.pl"} << false << 1
                                         << elsewhere.arg(QStringLiteral("http://127\\.0\\.0\\.2/z33orove\\.pl"));
    QTest::newRow("302 to another host, second hop") << QByteArray("302 Found")
                                                     << QList<QByteArray>{"/first.html", "//127.0.0.2/thanks.html"}
                                                     << false << 2
                                                     << elsewhere.arg(
                                                            QStringLiteral("http://127\\.0\\.0\\.2/thanks\\.html"));
    QTest::newRow("308 to another port") << QByteArray("308 Permanent Redirect")
                                         << QList<QByteArray>{"http://127.0.0.1:8080/z33orove.pl"} << false << 1
                                         << elsewhere.arg(QStringLiteral("http://127\\.0\\.0\\.1:8080/z33orove\\.pl"));
    QTest::newRow("307 to https") << QByteArray("307 Temporary Redirect")
                                  << QList<QByteArray>{"https://127.0.0.1/z33orove.pl"} << false << 1
                                  << elsewhere.arg(QStringLiteral("https://127\\.0\\.0\\.1/z33orove\\.pl"));
}

// Redirections stay on the script's origin and are few: a 307 there sends the form again to the
// server that already has it; one to another host, port or scheme ends the post before anything
// is sent there (the servers on 127.0.0.2:80 and 127.0.0.1:8080 see no connection at all).
void TestWebPost::redirections()
{
    QFETCH(QByteArray, status);
    QFETCH(QList<QByteArray>, locations);
    QFETCH(bool, ok);
    QFETCH(int, requests);
    QFETCH(QString, error);
    ScriptedServer otherHost, otherPort;
    QVERIFY(otherHost.listen(QStringLiteral("127.0.0.2")));
    QVERIFY(otherPort.listen(QStringLiteral("127.0.0.1"), 8080));
    otherHost.body = otherPort.body = "<html>Elsewhere</html>";
    server->redirectStatus = status;
    server->redirects = locations;
    server->body = "<html>Thank You</html>";
    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);
    fillItems(post, {{"pass", "secret"}});

    QCOMPARE(post.Post(), ok);
    QTest::qWait(100); // a connection elsewhere would come at once
    QCOMPARE(otherHost.connections, 0);
    QCOMPARE(otherPort.connections, 0);
    QCOMPARE(server->requests.size(), requests);
    if (ok) {
        QCOMPARE(toBytes(post.Response()), QByteArray("<html>Thank You</html>"));
        QCOMPARE(recorder.errors, QStringList());
        if (status.startsWith("307")) {
            QCOMPARE(server->requests.at(1).requestLine, QByteArray("POST /again.pl HTTP/1.1"));
            QCOMPARE(server->requests.at(1).body, QByteArray("pass=secret"));
        }
    } else {
        QCOMPARE(recorder.errors.size(), 1);
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(error)).match(recorder.errors.at(0)).hasMatch(),
                 qPrintable(recorder.errors.at(0)));
    }
}

void TestWebPost::proxyFromEnvironment_data()
{
    QTest::addColumn<QByteArrayList>("environment"); // name=value
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("proxied");
    QTest::addColumn<QByteArray>("authorization"); // what the proxy is shown
    QTest::addColumn<QString>("error");            // empty: the post succeeds

    const QByteArray proxy = "http://127.0.0.1:3128";
    QTest::newRow("http_proxy") << QByteArrayList{"http_proxy=" + proxy} << "formmail.example" << true
                                << QByteArray() << QString();
    QTest::newRow("HTTP_PROXY") << QByteArrayList{"HTTP_PROXY=" + proxy} << "formmail.example" << true
                                << QByteArray() << QString();
    QTest::newRow("with a login") << QByteArrayList{"http_proxy=http://jo:s%3Acret@127.0.0.1:3128"}
                                  << "formmail.example" << true << QByteArray("Basic am86czpjcmV0")
                                  << QString();
    QTest::newRow("no_proxy") << QByteArrayList{"http_proxy=" + proxy, "no_proxy=127.0.0.1,localhost"}
                              << "127.0.0.1" << false << QByteArray() << QString();
    QTest::newRow("the proxy wants a login") << QByteArrayList{"http_proxy=" + proxy, "wants-login"}
                                             << "formmail.example" << true << QByteArray()
                                             << "Proxy handshake error: The proxy 127.0.0.1:3128 asks for a "
                                                "user name and password (HTTP 407)";
}

// The proxy the environment names is used for each post, with its login, unless no_proxy says
// otherwise; a proxy that wants a login is an error, reported once.
void TestWebPost::proxyFromEnvironment()
{
    QFETCH(QByteArrayList, environment);
    QFETCH(QString, host);
    QFETCH(bool, proxied);
    QFETCH(QByteArray, authorization);
    QFETCH(QString, error);

    LoggingProxy proxy;
    QVERIFY(proxy.listen());
    for (const QByteArray &setting : environment) {
        if (setting == "wants-login")
            proxy.wantsLogin = true;
        else
            qputenv(setting.left(setting.indexOf('=')).constData(), setting.mid(setting.indexOf('=') + 1));
    }
    server->body = "<html>Thank You</html>";
    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);
    post.Server = host;
    fillItems(post, {{"name", "Jo"}});

    QCOMPARE(post.Post(), error.isEmpty());
    if (error.isEmpty()) {
        QCOMPARE(recorder.errors, QStringList());
        QCOMPARE(toBytes(post.Response()), QByteArray("<html>Thank You</html>"));
        QCOMPARE(server->requests.size(), 1);
        QCOMPARE(server->requests.at(0).body, QByteArray("name=Jo"));
    } else {
        QCOMPARE(recorder.errors, QStringList{error});
        QCOMPARE(server->requests.size(), 0);
    }
    QCOMPARE(proxy.log.size(), proxied ? 1 : 0);
    if (proxied) {
        QCOMPARE(proxy.log.at(0).requestLine, "POST http://" + host.toLatin1() + "/z33orove.pl HTTP/1.1");
        QCOMPARE(proxy.log.at(0).authorization, authorization);
    }
}

void TestWebPost::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("requests");             // how many reach the server per post
    QTest::addColumn<QByteArray>("responseAfter"); // what Response keeps
    QTest::addColumn<int>("code");                 // libcurl's
    QTest::addColumn<bool>("sent");                // whether the request may have left
    QTest::addColumn<QString>("text");             // a pattern for the whole text, after any note

    QTest::newRow("connection refused") << "refuse"
                                        << "127.0.0.1" << 0 << QByteArray() << 7 << false
                                        << "The server 127\\.0\\.0\\.1 could not be reached: the connection was "
                                           "refused\\.\n\n"
                                           "Couldn't connect to server: Failed to connect to 127\\.0\\.0\\.1 "
                                           "port 80 after \\d+ ms.*";
    QTest::newRow("unresolvable name") << "none"
                                       << "no-such-host.invalid" << 0 << QByteArray() << 6 << false
                                       << "The server no-such-host\\.invalid could not be reached: name not "
                                          "found\\.\n\n"
                                          "Couldn't resolve host name: Could not resolve host: "
                                          "no-such-host\\.invalid";
    // The namespace has only loopback: any other address is beyond every route.
    QTest::newRow("no route") << "none"
                              << "192.0.2.1" << 0 << QByteArray() << 7 << false
                              << "The server 192\\.0\\.2\\.1 could not be reached: there is no route to it\\.\n\n"
                                 "Couldn't connect to server: Failed to connect to 192\\.0\\.2\\.1 port 80 "
                                 "after \\d+ ms.*";
    QTest::newRow("connect times out") << "backlog full"
                                       << "127.0.0.3" << 0 << QByteArray() << 28 << false
                                       << "The server 127\\.0\\.0\\.3 could not be reached: timed out\\.";
    QTest::newRow("close before the reply") << "close early"
                                            << "127.0.0.1" << 1 << QByteArray() << 52 << true
                                            << "Server returned nothing \\(no headers, no data\\): "
                                               "Empty reply from server";
    QTest::newRow("reset before the reply") << "reset early"
                                            << "127.0.0.1" << 1 << QByteArray() << 56 << true
                                            << "Failure when receiving data from the peer: Recv failure: "
                                               "Connection reset by peer";
    QTest::newRow("reset mid-reply") << "reset"
                                     << "127.0.0.1" << 1 << pattern(0, 3000) << 56 << true
                                     << "Failure when receiving data from the peer: Recv failure: "
                                        "Connection reset by peer";
    QTest::newRow("cut short") << "short"
                               << "127.0.0.1" << 1 << pattern(0, 3000) << 18 << true
                               << "Transferred a partial file: transfer closed with 7000 bytes "
                                  "remaining to read";
    QTest::newRow("silent server") << "silent"
                                   << "127.0.0.1" << 1 << QByteArray() << 28 << true
                                   << "The server 127\\.0\\.0\\.1 did not answer in time\\.";
}

// Each fault: false, reported once with libcurl's text and code, the request sent once, and
// Response as far as the reply went (a reply of an earlier post does not linger).
void TestWebPost::faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, host);
    QFETCH(int, requests);
    QFETCH(QByteArray, responseAfter);
    QFETCH(int, code);
    QFETCH(bool, sent);
    QFETCH(QString, text);
    // The caller's note leads only where the request never left.
    const QRegularExpression expected(
        QRegularExpression::anchoredPattern((sent ? QString() : QStringLiteral("Not sent here\\.\n\n")) + text),
        QRegularExpression::DotMatchesEverythingOption);

    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);
    post.ReceiveTimeout = 500;
    post.NotSentNote = QStringLiteral("Not sent here.");
    QList<int> boxesAtEnd; // at each end of a post, how many boxes were up
    connect(&post, &TWebPost::Ended, &post, [&] { boxesAtEnd << recorder.errors.size(); });
    server->body = "an earlier reply";
    QVERIFY(post.Post());
    QCOMPARE(toBytes(post.Response()), QByteArray("an earlier reply"));
    server->requests.clear();

    post.Server = host;
    if (fault == QLatin1String("refuse")) {
        server->close();
    } else if (fault == QLatin1String("close early")) {
        server->mode = ScriptedServer::Mode::CloseEarly;
    } else if (fault == QLatin1String("reset early")) {
        server->mode = ScriptedServer::Mode::ResetEarly;
    } else if (fault == QLatin1String("reset")) {
        server->mode = ScriptedServer::Mode::ResetMid;
        server->body = pattern(0, 3000);
        server->claimedLength = 10000;
        server->resetWhen = [&post] { return post.Response().size() == 3000; };
    } else if (fault == QLatin1String("short")) {
        server->body = pattern(0, 3000);
        server->claimedLength = 10000;
        server->pieceSize = 1000; // then the close
        server->pauseMs = 10;
    } else if (fault == QLatin1String("silent")) {
        server->mode = ScriptedServer::Mode::Silent;
    }
    // A listener that never accepts, its queue filled: the kernel drops every further SYN, so the
    // connection is never made.
    QList<QTcpSocket *> queued;
    QTcpServer stuck;
    if (fault == QLatin1String("backlog full")) {
        stuck.setMaxPendingConnections(0);
        QVERIFY(stuck.listen(QHostAddress(host), 80));
        stuck.pauseAccepting();
        const int fd = int(stuck.socketDescriptor());
        QVERIFY(::listen(fd, 0) == 0);
        queued << new QTcpSocket(&stuck);
        queued.last()->connectToHost(QHostAddress(host), 80);
        QVERIFY(queued.last()->waitForConnected(2000));
    }

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!post.Post());
    const qint64 took = clock.elapsed();

    QCOMPARE(recorder.errors.size(), 1);
    QVERIFY2(expected.match(recorder.errors.at(0)).hasMatch(), qPrintable(recorder.errors.at(0)));
    QCOMPARE(boxesAtEnd, QList<int>({0, 0})); // the earlier post's end too, then before the box
    QCOMPARE(toBytes(post.Response()), responseAfter);
    QVERIFY(!post.Posting());
    if (fault == QLatin1String("silent") || fault == QLatin1String("backlog full"))
        QVERIFY2(took >= 450 && took < 3000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    else
        QVERIFY2(took < 5000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    QTest::qWait(100); // a second attempt would come at once
    QCOMPARE(server->requests.size(), requests);

    // The same fault once more, through OnError: the same code, once, no box.
    int calls = 0;
    int gotCode = 0;
    QString gotText;
    TWebPost *gotSender = nullptr;
    post.OnError = [&](TWebPost *sender, const QString &errorText, int errorCode) {
        ++calls;
        gotSender = sender;
        gotText = errorText;
        gotCode = errorCode;
    };
    if (fault == QLatin1String("reset"))
        server->resetWhen = [&post] { return post.Response().size() == 3000; };
    QVERIFY(!post.Post());
    QCOMPARE(calls, 1);
    QCOMPARE(gotSender, &post);
    QCOMPARE(recorder.errors.size(), 1);
    QVERIFY2(expected.match(gotText).hasMatch(), qPrintable(gotText));
    QCOMPARE(gotCode, code);
    QTest::qWait(100);
    QCOMPARE(server->requests.size(), 2 * requests);
}

// Long-running: a reply of the largest size kept is read whole (size and a sample of bytes checked).
void TestWebPost::giantReply()
{
    if (qEnvironmentVariableIntValue("TARVIK_SKIP_GIANT_REPLY"))
        QSKIP("TARVIK_SKIP_GIANT_REPLY is set");
    server->generated = GiantReply;
    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);

    QVERIFY(post.Post());
    QCOMPARE(recorder.errors, QStringList());
    const std::string &r = post.Response();
    QCOMPARE(qint64(r.size()), GiantReply);
    for (qint64 i = 0; i < GiantReply; i += 4093) {
        if (r[std::size_t(i)] != patternByte(i))
            QFAIL(qPrintable(QStringLiteral("byte %1 differs").arg(i)));
    }
    QCOMPARE(r.back(), patternByte(GiantReply - 1));
}

void TestWebPost::replyOverTheBound_data()
{
    QTest::addColumn<qint64>("claimed");   // >= 0: the Content-Length the server declares
    QTest::addColumn<qint64>("generated"); // >= 0: instead, a body this long...
    QTest::addColumn<bool>("chunked");     // ...chunked, else ending with the connection

    QTest::newRow("declared 1 PiB") << (qint64(1) << 50) << qint64(-1) << false;
    QTest::newRow("declared one byte over") << ReplyLimit + 1 << qint64(-1) << false;
    QTest::newRow("to the close, 1 GiB") << qint64(-1) << (qint64(1) << 30) << false;
    QTest::newRow("chunked, 1 GiB") << qint64(-1) << (qint64(1) << 30) << true;
    QTest::newRow("chunked, one byte over") << qint64(-1) << ReplyLimit + 1 << true;
}

// A reply above the bound fails the post with a plain message and keeps nothing. A declared
// length is refused at the head, before memory is reserved for it (1 PiB would not fit); a body
// of unknown length is cut off as it crosses the bound, not read to its end.
void TestWebPost::replyOverTheBound()
{
    QFETCH(qint64, claimed);
    QFETCH(qint64, generated);
    QFETCH(bool, chunked);
    if (claimed >= 0) {
        server->body = "<html>";
        server->claimedLength = claimed;
    } else {
        server->generated = generated;
        server->chunked = chunked;
        server->sendLength = false;
    }
    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);
    int code = 0;
    QString text;
    post.OnError = [&](TWebPost *, const QString &errorText, int errorCode) {
        text = errorText;
        code = errorCode;
    };

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!post.Post());
    QCOMPARE(text, OverLimitText);
    QCOMPARE(code, 63); // CURLE_FILESIZE_EXCEEDED
    QVERIFY(post.Response().empty());
    QVERIFY(recorder.errors.isEmpty());
    if (claimed >= 0)
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
    else // what sits in the socket buffers when the poster hangs up
        QVERIFY2(server->sentBody < ReplyLimit + (qint64(32) << 20),
                 qPrintable(QStringLiteral("the server sent %1 bytes").arg(server->sentBody)));

    // Through the error box, the same words.
    post.OnError = nullptr;
    server->requests.clear();
    QVERIFY(!post.Post());
    QCOMPARE(recorder.errors, QStringList{OverLimitText});
}

// Send pressed again during a post: refused at once, nothing sent, nothing reported.
void TestWebPost::secondPostWhilePosting()
{
    server->body = pattern(0, 2000);
    server->pieceSize = 200;
    server->pauseMs = 20;
    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);
    bool posting = false;
    bool second = true;
    QTimer::singleShot(60, [&] {
        posting = post.Posting();
        second = post.Post();
    });

    QVERIFY(!post.Posting());
    QVERIFY(post.Post());
    QVERIFY(posting);
    QVERIFY(!second);
    QVERIFY(!post.Posting());
    QCOMPARE(toBytes(post.Response()), pattern(0, 2000));
    QTest::qWait(100);
    QCOMPARE(server->requests.size(), 1);
    QCOMPARE(recorder.errors, QStringList());
}

// Looks at a running post at every pass of the events (a queued call that queues itself again,
// so it also runs between two blocks written into Response) and acts once 4 MiB of the reply are
// in: in the middle of a piece of the reply being written.
class MidReply : public QObject {
public:
    MidReply(const TWebPost &post, std::function<void()> act, QObject *parent)
        : QObject(parent)
        , m_post(post)
        , m_act(std::move(act))
    {
        look();
    }

private:
    void look()
    {
        if (m_post.Response().size() > 4 * 1024 * 1024) {
            m_act(); // may end the post, or the poster
            return;
        }
        QMetaObject::invokeMethod(
            this, [this] { look(); }, Qt::QueuedConnection);
    }

    const TWebPost &m_post;
    const std::function<void()> m_act;
};

// When an event acts on a running post: before the reply (once 100 ms have passed), or while the
// reply is being written into Response.
static void whilePosting(bool streaming, ScriptedServer &server, const TWebPost &post, QObject *context,
                         const std::function<void()> &act)
{
    if (!streaming) {
        server.mode = ScriptedServer::Mode::Silent;
        QTimer::singleShot(100, context, act);
        return;
    }
    server.generated = GiantReply;
    new MidReply(post, act, context);
}

void TestWebPost::abortFromEvent_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::newRow("waiting for the reply") << false;
    QTest::newRow("reading the reply") << true;
}

// Abort from an event during the post: false soon, nothing reported; the poster works after it.
void TestWebPost::abortFromEvent()
{
    QFETCH(bool, streaming);
    MessageRecorder recorder;
    TWebPost post;
    aimAtTestServer(post);
    QObject context;
    whilePosting(streaming, *server, post, &context, [&post] { post.Abort(); });

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!post.Post());
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(recorder.errors, QStringList());
    QVERIFY(!post.Posting());

    if (streaming)
        QVERIFY(qint64(post.Response().size()) < GiantReply);

    server->mode = ScriptedServer::Mode::Answer;
    server->generated = -1;
    server->body = "again";
    QVERIFY(post.Post());
    QCOMPARE(toBytes(post.Response()), QByteArray("again"));
}

void TestWebPost::destroyedDuringPost_data()
{
    abortFromEvent_data();
}

// The poster's owner goes away while the poster is waiting for the reply, or while the reply is
// being written into the poster's Response: Post() returns false without touching the dead poster
// (the sanitizer build checks that), nothing is reported.
void TestWebPost::destroyedDuringPost()
{
    QFETCH(bool, streaming);
    MessageRecorder recorder;
    auto *owner = new QObject;
    auto *post = new TWebPost(owner);
    aimAtTestServer(*post);
    QPointer<TWebPost> watch(post);
    QObject context;
    whilePosting(streaming, *server, *post, &context, [owner] { delete owner; });

    QVERIFY(!post->Post());
    QVERIFY(watch.isNull());
    QCOMPARE(recorder.errors, QStringList());
}

void TestWebPost::programEndsDuringPost_data()
{
    QTest::addColumn<bool>("streaming"); // the reply is arriving when the program ends

    QTest::newRow("waiting for the reply") << false;
    QTest::newRow("reading the reply") << true;
}

// The program ends (QCoreApplication::exit) while a dialog's post runs inside its event loop: the
// post ends within 100 ms as if aborted: nothing reported, no reply file, no page shown.
void TestWebPost::programEndsDuringPost()
{
    QFETCH(bool, streaming);
    const QString replyFile = QString::fromStdString(ReplyFilePath());
    QFile::remove(replyFile);
    if (streaming)
        server->generated = GiantReply;
    else
        server->mode = ScriptedServer::Mode::Silent;
    MessageRecorder recorder;
    QDialog dialog;
    auto *post = new TWebPost(&dialog);
    aimAtTestServer(*post);

    QElapsedTimer clock;
    clock.start();
    qint64 endedAt = -1;
    qint64 returnedAt = -1;
    int shown = 0;
    QTimer::singleShot(0, [&] {
        PostAndShowReply(dialog, *post, [&shown](const QString &) { ++shown; });
        returnedAt = clock.elapsed();
    });
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (endedAt < 0 && (streaming ? post->Response().size() > 4 * 1024 * 1024 : clock.elapsed() > 200)) {
            endedAt = clock.elapsed();
            QCoreApplication::exit(0);
        }
    });
    watch.start(1);
    QCoreApplication::exec();

    QVERIFY(endedAt >= 0);
    QVERIFY2(returnedAt - endedAt < 100, qPrintable(QStringLiteral("returned %1 ms after the end").arg(returnedAt - endedAt)));
    QVERIFY(!post->Posting());
    QVERIFY(!QFile::exists(replyFile));
    QCOMPARE(shown, 0);
    QCOMPARE(recorder.errors, QStringList());
    if (streaming)
        QVERIFY(qint64(post->Response().size()) < GiantReply);
}

// The reply file holds the reply byte for byte, replaces what was there, and is empty for no reply.
void TestWebPost::saveToFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.htm"));
    QByteArray reply;
    for (int i = 0; i < 256; ++i)
        reply += char(i);
    reply += "\r\n<html>\r\n\r\n";
    server->body = reply;
    TWebPost post;
    aimAtTestServer(post);

    QVERIFY(post.Post());
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'o')); // longer than the reply: the file is replaced
    }
    post.SaveToFile(file.toStdString());
    QCOMPARE(readFile(file), reply);
    struct stat st { };
    QCOMPARE(::stat(file.toLocal8Bit().constData(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(st.st_mode & 0777, 0644 & ~mask);

    TWebPost fresh;
    fresh.SaveToFile(file.toStdString());
    QCOMPARE(readFile(file), QByteArray());
}

void TestWebPost::saveToFileFailures_data()
{
    QTest::addColumn<QString>("target"); // under the test's folder, or absolute
    QTest::addColumn<QString>("message");

    QTest::newRow("missing folder") << "no-such-folder/r.htm"
                                    << "Cannot create file";
    QTest::newRow("a folder") << "folder"
                              << "Cannot create file";
    // A device at the name is not replaced by a file, nor written to.
    QTest::newRow("a device") << "/dev/full"
                              << "Cannot create file";
}

void TestWebPost::saveToFileFailures()
{
    QFETCH(QString, target);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    server->body = "reply";
    TWebPost post;
    aimAtTestServer(post);
    QVERIFY(post.Post());

    const QString path = target.startsWith(QLatin1Char('/')) ? target : dir.filePath(target);
    try {
        post.SaveToFile(path.toStdString());
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no-such-folder"))));
    struct stat st { };
    QCOMPARE(::stat("/dev/full", &st), 0);
    QVERIFY(S_ISCHR(st.st_mode));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"folder"});
}

// The reply file is replaced as a whole: a link planted at its name is replaced, and the file it
// pointed to keeps its content.
void TestWebPost::saveToFileReplacesLink()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    const QString file = dir.filePath(QStringLiteral("r.htm"));
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    QVERIFY(QFile::link(target, file));
    server->body = "reply";
    TWebPost post;
    aimAtTestServer(post);
    QVERIFY(post.Post());

    post.SaveToFile(file.toStdString());
    QCOMPARE(readFile(file), QByteArray("reply"));
    QVERIFY(!QFileInfo(file).isSymLink());
    QCOMPARE(readFile(target), QByteArray("keep me"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"elsewhere", "r.htm"}));
}

QTEST_MAIN(TestWebPost)
#include "tst_webpost.moc"
