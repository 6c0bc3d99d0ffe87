// BrowserHandoff: the one-shot loopback redirector that logs the browser into the account.
#include "BrowserHandoff.h"

#include "Shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tarvik {

namespace {

constexpr int MaxRequestHead = 8192;

QByteArray randomToken()
{
    // 256 bits from the system's random source, as 64 hex digits.
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.data()), sizeof words).toHex();
}

// A redirect target goes into a header line: control characters are written as %XX, so no
// value can end the line or add a header.
QByteArray headerSafe(const std::string &location)
{
    QByteArray out;
    for (unsigned char c : location) {
        if (c < 0x20 || c == 0x7f)
            out += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
        else
            out += static_cast<char>(c);
    }
    return out;
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // Compared in a time that does not depend on where they differ.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

using Address = std::array<unsigned char, 16>; // IPv6; IPv4 as IPv4-mapped

Address mapped(quint32 ipv4)
{
    Address address{};
    address[10] = address[11] = 0xff;
    const quint32 network = htonl(ipv4);
    std::memcpy(address.data() + 12, &network, 4);
    return address;
}

// "0100007F:1F90" as the kernel lists it: the address's 32-bit words in the machine's byte order.
bool parseEndpoint(const QByteArray &text, Address &address, quint16 &port)
{
    const int colon = text.indexOf(':');
    if (colon < 0)
        return false;
    const QByteArray hex = text.left(colon);
    bool ok = false;
    port = static_cast<quint16>(text.mid(colon + 1).toUInt(&ok, 16));
    if (!ok || (hex.size() != 8 && hex.size() != 32))
        return false;
    unsigned char bytes[16];
    for (int word = 0; word < hex.size() / 8; ++word) {
        const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (hex.size() == 8) {
        quint32 network;
        std::memcpy(&network, bytes, 4);
        address = mapped(ntohl(network));
    } else {
        std::memcpy(address.data(), bytes, 16);
    }
    return true;
}

const QByteArray NotFound = "HTTP/1.1 404 Not Found\r\n"
                            "Cache-Control: no-store\r\n"
                            "Content-Length: 0\r\n"
                            "Connection: close\r\n"
                            "\r\n";

// Sends an answer on a connection and closes it once the answer is out and the peer has closed
// its end (or after 5 s). It lives on after the handoff that made it, which may be freed as soon
// as it has answered.
class Answer : public QObject {
public:
    Answer(int fd, const QByteArray &response)
        : m_fd(fd)
        , m_data(response.constData(), response.size()) // its own copy, wiped in place
        , m_writer(new QSocketNotifier(fd, QSocketNotifier::Write, this))
        , m_reader(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
        m_reader->setEnabled(false);
        connect(m_writer, &QSocketNotifier::activated, this, &Answer::send);
        connect(m_reader, &QSocketNotifier::activated, this, &Answer::drain);
        QTimer::singleShot(5000, this, &Answer::end);
        send();
    }
    ~Answer() override
    {
        // A reply may echo what was sent, a password included: no copy is left behind.
        m_data.fill('\0');
        delete m_writer;
        delete m_reader;
        ::close(m_fd);
    }

private:
    void send()
    {
        while (m_sent < m_data.size()) {
            const ssize_t n = ::send(m_fd, m_data.constData() + m_sent, size_t(m_data.size() - m_sent), MSG_NOSIGNAL);
            if (n > 0)
                m_sent += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return; // the rest when the socket takes more
            else
                return end();
        }
        m_writer->setEnabled(false);
        m_data.fill('\0');
        ::shutdown(m_fd, SHUT_WR);
        m_reader->setEnabled(true);
    }
    // Whatever else the peer sends is read and dropped (closing on unread data would reset the
    // connection, and the browser could lose the answer) until it closes its end.
    void drain()
    {
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            end();
    }
    void end()
    {
        m_writer->setEnabled(false);
        m_reader->setEnabled(false);
        deleteLater();
    }

    int m_fd;
    QByteArray m_data;
    qsizetype m_sent = 0;
    QSocketNotifier *m_writer;
    QSocketNotifier *m_reader;
};

} // namespace

// A connection still sending its request head.
class BrowserHandoff::Connection : public QObject {
public:
    Connection(int fd, BrowserHandoff *owner)
        : QObject(owner)
        , fd(fd)
        , notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
    }
    ~Connection() override
    {
        const int open = release();
        if (open >= 0)
            ::close(open);
    }
    // Stops watching the socket and hands it over (to close it, or to answer on it).
    int release()
    {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
            notifier = nullptr;
        }
        const int released = fd;
        fd = -1;
        return released;
    }

    int fd;
    QSocketNotifier *notifier;
    QByteArray head;
};

UrlOpener DesktopOpener()
{
    return [](const QUrl &url) { Shell::openUrl(url); };
}

BrowserHandoff::BrowserHandoff(const std::string &location, const std::string &fallback, UrlOpener opener,
                               QObject *parent)
    : QObject(parent)
    , expectedUid(::getuid())
    , m_fallback(QUrl(QString::fromStdString(fallback), QUrl::TolerantMode))
    , m_opener(std::move(opener))
    , m_token(randomToken())
    , m_timer(new QTimer(this))
{
    m_response = "HTTP/1.1 302 Found\r\n"
                 "Location: "
                 + headerSafe(location)
                 + "\r\n"
                   "Cache-Control: no-store\r\n"
                   "Referrer-Policy: no-referrer\r\n"
                   "Content-Length: 0\r\n"
                   "Connection: close\r\n"
                   "\r\n";
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { finish(false); });
}

BrowserHandoff::BrowserHandoff(const Page &page, UrlOpener opener, QObject *parent)
    : BrowserHandoff(std::string(), std::string(), std::move(opener), parent)
{
    m_fallback = page.fallback;
    m_response.fill('\0');
    const QByteArray body = withBase(page.html, page.base);
    // The page's own charset declaration (or the browser's sniffing) decides its encoding, as
    // for the file. No cache keeps it (a reply may echo what was sent, a password included), and
    // its links send no referrer that names this address.
    m_response = "HTTP/1.1 200 OK\r\n"
                 "Content-Type: text/html\r\n"
                 "Cache-Control: no-store\r\n"
                 "Referrer-Policy: no-referrer\r\n"
                 "X-Content-Type-Options: nosniff\r\n"
                 "Content-Length: "
                 + QByteArray::number(body.size())
                 + "\r\n"
                   "Connection: close\r\n"
                   "\r\n"
                 + body;
}

BrowserHandoff::~BrowserHandoff()
{
    closeListener();
    while (!m_waiting.isEmpty())
        drop(m_waiting.first());
    // The password leaves no copy behind in this object's memory.
    m_response.fill('\0');
}

QByteArray BrowserHandoff::withBase(const QByteArray &html, const QUrl &base)
{
    const QString scheme = base.scheme().toLower();
    if (!base.isValid() || base.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return html;
    const QByteArray lower = html.toLower();
    // A tag opening at i: "<name" followed by a blank, "/" or ">".
    auto tagAt = [&lower](qsizetype i, const char *name) {
        const qsizetype n = qsizetype(std::strlen(name));
        if (lower.mid(i + 1, n) != name || i + 1 + n >= lower.size())
            return false;
        const char next = lower.at(i + 1 + n);
        return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '\f';
    };
    auto findTag = [&](const char *name) -> qsizetype {
        for (qsizetype i = lower.indexOf('<'); i >= 0; i = lower.indexOf('<', i + 1)) {
            if (tagAt(i, name))
                return i;
        }
        return -1;
    };
    if (findTag("base") >= 0)
        return html;
    QByteArray href = base.adjusted(QUrl::RemoveUserInfo).toEncoded();
    href.replace('&', "&amp;").replace('"', "&quot;").replace('<', "&lt;").replace('>', "&gt;");
    const QByteArray element = "<base href=\"" + href + "\">";
    // Right inside <head>, else <html>; else after a doctype, which must stay first.
    for (const char *name : {"head", "html"}) {
        const qsizetype open = findTag(name);
        const qsizetype close = open >= 0 ? lower.indexOf('>', open) : -1;
        if (close >= 0)
            return html.left(close + 1) + element + html.mid(close + 1);
    }
    qsizetype at = 0;
    while (at < lower.size() && std::strchr(" \t\r\n\f", lower.at(at)) && lower.at(at) != '\0')
        ++at;
    if (lower.mid(at, 9) == "<!doctype") {
        const qsizetype close = lower.indexOf('>', at);
        if (close >= 0)
            return html.left(close + 1) + element + html.mid(close + 1);
    }
    return element + html;
}

QUrl BrowserHandoff::tokenUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(QString::fromLatin1(m_token)));
}

bool BrowserHandoff::start()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // the system's choice
    socklen_t size = sizeof address;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 50) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        closeListener();
        finish(false);
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_listenNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &BrowserHandoff::onConnection);
    m_timer->start(timeoutMs);
    if (m_opener)
        m_opener(tokenUrl());
    return true;
}

void BrowserHandoff::onConnection()
{
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // The peer's socket: its own end is the peer's address and port, its other end is ours.
        // Another user's connection (or one whose owner cannot be told) never takes a place.
        if (peer.sin_family != AF_INET
            || socketOwner(ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port), INADDR_LOOPBACK, m_port)
                   != static_cast<long>(expectedUid)) {
            ::close(fd);
            continue;
        }
        if (m_waiting.size() >= maxConnections)
            drop(m_waiting.first());
        auto *connection = new Connection(fd, this);
        m_waiting.append(connection);
        connect(connection->notifier, &QSocketNotifier::activated, this, [this, connection] { onReadable(connection); });
        // The time limit runs from the connection, not from the last byte: a head trickling in
        // slowly is no way to hold a place.
        auto *deadline = new QTimer(connection);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, connection] { drop(connection); });
        deadline->start(headTimeoutMs);
    }
}

void BrowserHandoff::onReadable(Connection *connection)
{
    if (m_finished || !m_waiting.contains(connection))
        return;
    for (;;) {
        char buffer[4096];
        const ssize_t n = ::recv(connection->fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            connection->head.append(buffer, n);
            if (connection->head.size() > MaxRequestHead)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return drop(connection); // closed or failed before its head was in
    }
    const QByteArray &head = connection->head;
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > MaxRequestHead)
            answer(connection, NotFound);
        return;
    }
    const QByteArray requestLine = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    const bool rightRequest = parts.size() == 3 && parts[0] == "GET" && parts[2].startsWith("HTTP/1.")
                              && sameBytes(parts[1], '/' + m_token);
    if (!rightRequest) {
        answer(connection, NotFound);
        return;
    }
    answer(connection, m_response);
    finish(true);
}

void BrowserHandoff::answer(Connection *connection, const QByteArray &response)
{
    m_waiting.removeOne(connection);
    new Answer(connection->release(), response);
    connection->deleteLater();
}

void BrowserHandoff::drop(Connection *connection)
{
    // Only a connection still waiting for its answer is dropped; an answered one is on its way out.
    if (!m_waiting.removeOne(connection))
        return;
    ::close(connection->release());
    connection->deleteLater();
}

void BrowserHandoff::closeListener()
{
    if (m_listenNotifier) {
        m_listenNotifier->setEnabled(false);
        m_listenNotifier->deleteLater();
        m_listenNotifier = nullptr;
    }
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
}

void BrowserHandoff::finish(bool redirected)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer->stop();
    closeListener();
    // Connections that have not been answered end with the listener.
    while (!m_waiting.isEmpty())
        drop(m_waiting.first());
    m_response.fill('\0');
    if (!redirected && m_opener && m_fallback.isValid())
        m_opener(m_fallback);
    Q_EMIT finished(redirected);
}

long BrowserHandoff::socketOwner(quint32 address, quint16 port, quint32 peer, quint16 peerPort,
                                 const QStringList &tables)
{
    const Address own = mapped(address), other = mapped(peer);
    for (const QString &table : tables) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column names
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 8)
                continue;
            Address local, remote;
            quint16 localPort = 0, remotePort = 0;
            if (!parseEndpoint(fields[1], local, localPort) || !parseEndpoint(fields[2], remote, remotePort))
                continue;
            if (local == own && localPort == port && remote == other && remotePort == peerPort) {
                bool ok = false;
                const long uid = fields[7].toLong(&ok);
                return ok ? uid : -1;
            }
        }
    }
    return -1;
}

void HandOffToBrowser(const std::string &location, const std::string &fallback, const UrlOpener &opener,
                      QObject *parent)
{
    auto *handoff = new BrowserHandoff(location, fallback, opener, parent);
    QObject::connect(handoff, &BrowserHandoff::finished, handoff, &QObject::deleteLater);
    handoff->start();
}

} // namespace tarvik
