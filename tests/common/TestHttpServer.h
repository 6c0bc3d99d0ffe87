// TestHttpServer: a small in-test HTTP/1.1 server on 127.0.0.1 for the tests of both programs.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// Serves fixed pages from memory on 127.0.0.1 at a port of the system's choosing, one request
// per connection ("Connection: close"). Usage:
//
//     TestHttpServer server;                       // listening from here on
//     server.addPage("/a.html", "<title>A</title>");
//     server.requireBasicAuth("/secret/", "user", "p@ss");
//     form->Navigate(server.address("/a.html"));   // "http://127.0.0.1:<port>/a.html"
//     QTRY_COMPARE(server.authorizations().size(), 1);
//     QCOMPARE(TestHttpServer::decodeBasic(server.authorizations().at(0)), "user:p@ss");
//
// An unknown path answers 404 with a small page titled "404 Not Found". A path under Basic auth
// answers its page only to the right credentials, else 401 with
// `WWW-Authenticate: Basic realm="<realm>", charset="UTF-8"` (realm "Tarvik test" unless given)
// and a page titled "401 Unauthorized". As a proxy (requireProxyAuth) it takes requests in
// absolute form ("GET http://host/path") and answers 407 until the right Proxy-Authorization
// comes. Every request is recorded, in order of arrival.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;                            // "GET", "POST", ...
        QByteArray target;                            // as sent: "/a.html?x=1"
        QString path;                                 // percent-decoded, without the query
        QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
        QByteArray body;
        // The first header of that name (case-insensitive), or an empty array.
        QByteArray header(const QByteArray &name) const;
    };

    explicit TestHttpServer(QObject *parent = nullptr);
    // Listens on another loopback address (say "127.0.0.2"): a site of its own for the engine.
    explicit TestHttpServer(const QString &host, QObject *parent = nullptr);
    ~TestHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" + path (or the host it listens on), as text and as a URL.
    QString address(const QString &path = QStringLiteral("/")) const;
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Serves body at path (exact match, without the query) with the given status and type.
    // extraHeaders: whole header lines, each ending in CR LF.
    void addPage(const QString &path, const QByteArray &body, int status = 200,
                 const QByteArray &contentType = "text/html; charset=utf-8", const QByteArray &extraHeaders = {});
    // Answers path with the head of a full body (its whole Content-Length) but only the first
    // sentBytes of it; then resets the connection (RST), or else holds it open without a word.
    enum class Cut { Reset,
                     Stall };
    void addPartialPage(const QString &path, const QByteArray &body, qsizetype sentBytes, Cut cut,
                        const QByteArray &contentType = "application/octet-stream",
                        const QByteArray &extraHeaders = {});
    // Requests whose path starts with pathPrefix need these Basic credentials (replacing those
    // given before for the same prefix). Credentials are compared as the UTF-8 text
    // "user:password" that the client encoded.
    void requireBasicAuth(const QString &pathPrefix, const QString &user, const QString &password,
                          const QString &realm = QStringLiteral("Tarvik test"));
    // Every request needs these proxy credentials (Proxy-Authorization: Basic).
    void requireProxyAuth(const QString &user, const QString &password);

    // Everything received so far.
    QList<Request> requests() const;
    // The requests for path (exact match).
    int requestCount(const QString &path) const;
    // Every Authorization header value received on a path under Basic auth, right or wrong.
    QList<QByteArray> authorizations() const;
    // Every Proxy-Authorization header value received, right or wrong.
    QList<QByteArray> proxyAuthorizations() const;
    void clearRecords();

    // "Basic <base64>" -> the decoded "user:password" (UTF-8); a null string for anything else.
    static QString decodeBasic(const QByteArray &authorization);

Q_SIGNALS:
    void requestReceived(const TestHttpServer::Request &request);

private:
    struct Page {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QByteArray extraHeaders;
        qsizetype sentBytes = -1; // -1: the whole body
        Cut cut = Cut::Reset;
    };
    struct Protection {
        QString prefix;
        QString credentials; // "user:password"
        QString realm;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    static void writeResponse(QTcpSocket *socket, int status, const QByteArray &contentType,
                              const QByteArray &body, const QByteArray &extraHeaders = {});

    QTcpServer *m_server;
    QString m_host;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QString, Page> m_pages;
    QList<Protection> m_protected;
    QList<Request> m_requests;
    QList<QByteArray> m_authorizations;
    QString m_proxyCredentials; // empty: not a proxy that asks
    QList<QByteArray> m_proxyAuthorizations;
};

// The client's side: sends request as it stands to 127.0.0.1:port and returns the whole answer
// (until the server closes), or "<refused>" when no connection comes. The event loop runs
// meanwhile, so a server in the test's own thread can answer.
QByteArray rawHttpExchange(quint16 port, const QByteArray &request);
