// BrowserHandoff: the one-shot loopback redirector that logs the browser into the account.
#include "BrowserHandoff.h"

#include "Shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

#include <array>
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

// "0100007F:1F90" as the kernel lists it: the address's 32-bit words in the machine's byte order.
bool parseEndpoint(const QByteArray &text, QHostAddress &address, quint16 &port)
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
        address.setAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3]);
    } else {
        Q_IPV6ADDR v6;
        std::memcpy(v6.c, bytes, 16);
        address.setAddress(v6);
    }
    return true;
}

bool sameEndpoint(const QHostAddress &a, quint16 aPort, const QHostAddress &b, quint16 bPort)
{
    return aPort == bPort && a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

const QByteArray NotFound = "HTTP/1.1 404 Not Found\r\n"
                            "Cache-Control: no-store\r\n"
                            "Content-Length: 0\r\n"
                            "Connection: close\r\n"
                            "\r\n";

} // namespace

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
    , m_server(new QTcpServer(this))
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
    connect(m_server, &QTcpServer::newConnection, this, &BrowserHandoff::onConnection);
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
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server->serverPort()).arg(QString::fromLatin1(m_token)));
}

bool BrowserHandoff::start()
{
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        finish(false);
        return false;
    }
    m_timer->start(timeoutMs);
    if (m_opener)
        m_opener(tokenUrl());
    return true;
}

void BrowserHandoff::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The peer's socket: its own end is the peer's address and port, its other end is ours.
        // Another user's connection (or one whose owner cannot be told) never takes a place.
        if (socketOwner(socket->peerAddress(), socket->peerPort(), socket->localAddress(), socket->localPort())
            != static_cast<long>(expectedUid)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_waiting.size() >= maxConnections)
            drop(m_waiting.first());
        socket->setParent(this);
        m_waiting.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        // The time limit runs from the connection, not from the last byte: a head trickling in
        // slowly is no way to hold a place.
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] { drop(socket); });
        deadline->start(headTimeoutMs);
    }
}

void BrowserHandoff::onReadable(QTcpSocket *socket)
{
    if (m_finished || !m_waiting.contains(socket))
        return;
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > MaxRequestHead)
            answer(socket, NotFound);
        else
            socket->setProperty("head", head);
        return;
    }
    const QByteArray requestLine = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    const bool rightRequest = parts.size() == 3 && parts[0] == "GET" && parts[2].startsWith("HTTP/1.")
                              && sameBytes(parts[1], '/' + m_token);
    if (!rightRequest) {
        answer(socket, NotFound);
        return;
    }
    answer(socket, m_response);
    finish(true);
}

void BrowserHandoff::answer(QTcpSocket *socket, const QByteArray &response)
{
    m_waiting.removeOne(socket);
    socket->disconnect(this);
    socket->setProperty("head", QVariant());
    // The answer outlives this object (which may be freed as soon as it has answered): the socket
    // goes once the answer is out and the connection closed.
    socket->setParent(nullptr);
    QTimer::singleShot(5000, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(response);
    socket->flush();
    socket->disconnectFromHost();
}

void BrowserHandoff::drop(QTcpSocket *socket)
{
    // Only a connection still waiting for its answer is dropped; an answered one is on its way out.
    if (!m_waiting.removeOne(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void BrowserHandoff::finish(bool redirected)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer->stop();
    m_server->close();
    // Connections that have not been answered end with the listener.
    while (!m_waiting.isEmpty())
        drop(m_waiting.first());
    m_response.fill('\0');
    if (!redirected && m_opener && m_fallback.isValid())
        m_opener(m_fallback);
    Q_EMIT finished(redirected);
}

long BrowserHandoff::socketOwner(const QHostAddress &address, quint16 port, const QHostAddress &peer,
                                 quint16 peerPort, const QStringList &tables)
{
    for (const QString &table : tables) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column names
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 8)
                continue;
            QHostAddress local, remote;
            quint16 localPort = 0, remotePort = 0;
            if (!parseEndpoint(fields[1], local, localPort) || !parseEndpoint(fields[2], remote, remotePort))
                continue;
            if (sameEndpoint(local, localPort, address, port) && sameEndpoint(remote, remotePort, peer, peerPort)) {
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
