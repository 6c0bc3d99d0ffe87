// TestHttpServer: a small in-test HTTP/1.1 server on 127.0.0.1 for the control center's tests.
#include "TestHttpServer.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

QByteArray TestHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

TestHttpServer::TestHttpServer(QObject *parent)
    : TestHttpServer(QStringLiteral("127.0.0.1"), parent)
{
}

TestHttpServer::TestHttpServer(const QString &host, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_host(host)
{
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    m_server->listen(QHostAddress(host), 0);
}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 TestHttpServer::port() const
{
    return m_server->serverPort();
}

QString TestHttpServer::address(const QString &path) const
{
    return QStringLiteral("http://%1:%2%3").arg(m_host).arg(port()).arg(path);
}

QUrl TestHttpServer::url(const QString &path) const
{
    return QUrl(address(path));
}

void TestHttpServer::addPage(const QString &path, const QByteArray &body, int status,
                             const QByteArray &contentType, const QByteArray &extraHeaders)
{
    Page page;
    page.status = status;
    page.contentType = contentType;
    page.body = body;
    page.extraHeaders = extraHeaders;
    m_pages.insert(path, page);
}

void TestHttpServer::addPartialPage(const QString &path, const QByteArray &body, qsizetype sentBytes, Cut cut,
                                    const QByteArray &contentType, const QByteArray &extraHeaders)
{
    addPage(path, body, 200, contentType, extraHeaders);
    Page &page = m_pages[path];
    page.sentBytes = sentBytes;
    page.cut = cut;
}

void TestHttpServer::requireBasicAuth(const QString &pathPrefix, const QString &user,
                                      const QString &password, const QString &realm)
{
    const Protection protection{pathPrefix, user + QLatin1Char(':') + password, realm};
    for (Protection &p : m_protected) {
        if (p.prefix == pathPrefix) {
            p = protection;
            return;
        }
    }
    m_protected.append(protection);
}

void TestHttpServer::requireProxyAuth(const QString &user, const QString &password)
{
    m_proxyCredentials = user + QLatin1Char(':') + password;
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    return m_requests;
}

int TestHttpServer::requestCount(const QString &path) const
{
    int n = 0;
    for (const Request &r : m_requests)
        n += r.path == path ? 1 : 0;
    return n;
}

QList<QByteArray> TestHttpServer::authorizations() const
{
    return m_authorizations;
}

QList<QByteArray> TestHttpServer::proxyAuthorizations() const
{
    return m_proxyAuthorizations;
}

void TestHttpServer::clearRecords()
{
    m_requests.clear();
    m_authorizations.clear();
    m_proxyAuthorizations.clear();
}

QString TestHttpServer::decodeBasic(const QByteArray &authorization)
{
    const QByteArray value = authorization.trimmed();
    if (!value.startsWith("Basic ") && !value.startsWith("basic "))
        return QString();
    return QString::fromUtf8(QByteArray::fromBase64(value.mid(6).trimmed()));
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3) {
        m_buffers.remove(socket);
        writeResponse(socket, 400, "text/plain", "Bad request\n");
        return;
    }
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const qsizetype length = request.header("Content-Length").toLongLong();
    if (buffer.size() - (headEnd + 4) < length)
        return; // the rest of the body is still on its way
    request.body = buffer.mid(headEnd + 4, length);
    // A proxy's request names the whole address: its path starts after the authority.
    QByteArray origin = request.target;
    if (origin.startsWith("http://")) {
        const int slash = origin.indexOf('/', 7);
        origin = slash < 0 ? QByteArray("/") : origin.mid(slash);
    }
    const int query = origin.indexOf('?');
    request.path = QUrl::fromPercentEncoding(query < 0 ? origin : origin.left(query));
    m_buffers.remove(socket);

    m_requests.append(request);
    answer(socket, request);
    emit requestReceived(request);
}

void TestHttpServer::answer(QTcpSocket *socket, const Request &request)
{
    if (!m_proxyCredentials.isEmpty()) {
        const QByteArray authorization = request.header("Proxy-Authorization");
        if (!authorization.isEmpty())
            m_proxyAuthorizations.append(authorization);
        if (authorization.isEmpty() || decodeBasic(authorization) != m_proxyCredentials) {
            writeResponse(socket, 407, "text/html; charset=utf-8",
                          "<!DOCTYPE html><html><head><title>407 Proxy Authentication Required</title></head>"
                          "<body><h1>407 Proxy Authentication Required</h1></body></html>",
                          "Proxy-Authenticate: Basic realm=\"Tarvik proxy\"\r\n");
            return;
        }
    }
    for (const Protection &p : std::as_const(m_protected)) {
        if (!request.path.startsWith(p.prefix))
            continue;
        const QByteArray authorization = request.header("Authorization");
        if (!authorization.isEmpty())
            m_authorizations.append(authorization);
        if (authorization.isEmpty() || decodeBasic(authorization) != p.credentials) {
            writeResponse(socket, 401, "text/html; charset=utf-8",
                          "<!DOCTYPE html><html><head><title>401 Unauthorized</title></head>"
                          "<body><h1>401 Unauthorized</h1></body></html>",
                          "WWW-Authenticate: Basic realm=\"" + p.realm.toUtf8() + "\", charset=\"UTF-8\"\r\n");
            return;
        }
        break;
    }
    const auto page = m_pages.constFind(request.path);
    if (page == m_pages.constEnd()) {
        writeResponse(socket, 404, "text/html; charset=utf-8",
                      "<!DOCTYPE html><html><head><title>404 Not Found</title></head>"
                      "<body><h1>404 Not Found</h1></body></html>");
        return;
    }
    if (page->sentBytes >= 0) {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + page->contentType + "\r\nContent-Length: "
                          + QByteArray::number(page->body.size()) + "\r\nCache-Control: no-store\r\n" + page->extraHeaders + "\r\n";
        socket->write(head + page->body.left(page->sentBytes));
        if (page->cut == Cut::Reset) {
            socket->waitForBytesWritten(5000);
            // Linger 0: closing sends RST instead of an orderly end.
            const struct linger hard = {1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            socket->abort();
        }
        return;
    }
    writeResponse(socket, page->status, page->contentType,
                  request.method == "HEAD" ? QByteArray() : page->body, page->extraHeaders);
}

void TestHttpServer::writeResponse(QTcpSocket *socket, int status, const QByteArray &contentType,
                                   const QByteArray &body, const QByteArray &extraHeaders)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    response += "Content-Type: " + contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\n";
    response += "Connection: close\r\n";
    response += extraHeaders;
    response += "\r\n";
    response += body;
    socket->write(response);
    socket->disconnectFromHost();
}

QByteArray rawHttpExchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() != QAbstractSocket::ConnectingState
                                      && socket.state() != QAbstractSocket::HostLookupState; },
                         3000)
        || socket.state() != QAbstractSocket::ConnectedState)
        return "<refused>";
    socket.write(request);
    QByteArray answer;
    (void)QTest::qWaitFor([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    },
                          3000);
    return answer + socket.readAll();
}
