// BrowserHandoff: gives the default browser an address that carries the account's password
// through a one-shot redirector on loopback, so the password never stands on a command line.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <sys/types.h>

#include <functional>
#include <string>

class QSocketNotifier;
class QTimer;

namespace tarvik {

// Hands an address to the desktop's default application for it.
using UrlOpener = std::function<void(const QUrl &)>;
// The desktop's opener (Shell::openUrl), which says so when there is none.
UrlOpener DesktopOpener();

// The desktop's opener runs the browser with the address as an argument, where every local user
// can read it. So the address with user info stays inside this program: the browser is handed
// http://127.0.0.1:<port>/<random token>, and the one request for that path from a socket of the
// same user is answered with a redirect to the address. Anything else gets 404 and the wait goes
// on. Without that request within the time-out, the address without user info is opened instead,
// and the browser asks for the login itself. A page (the provider's reply) is served the same
// way, once, to the same user.
//
// Every local user can connect to the port, so no connection may hold up the browser's: one of
// another user is closed as soon as it is accepted, before it can take a place; at most
// maxConnections are held while they send their request head, the oldest giving way to a new
// one (it has had its chance, the newest is most likely the browser that was just handed the
// address); and one whose head is not in within headTimeoutMs is closed.
class BrowserHandoff : public QObject {
    Q_OBJECT
public:
    // location: the address to redirect to; fallback: the one to open after the time-out.
    BrowserHandoff(const std::string &location, const std::string &fallback, UrlOpener opener,
                   QObject *parent = nullptr);

    // A page the browser cannot be given as a file (a saved reply: a confined browser cannot
    // read the folder it is in, and its relative addresses would point into that folder).
    struct Page {
        QByteArray html;
        QUrl base;     // the address it came from: its relative links, pictures and styles resolve there
        QUrl fallback; // opened after the time-out (the saved file)
    };
    // The one request is answered with the page itself, as it was given, with base as its base
    // address (a <base> element put at the head of the document, unless it names its own).
    BrowserHandoff(const Page &page, UrlOpener opener, QObject *parent = nullptr);
    ~BrowserHandoff() override;

    int timeoutMs = 60000;
    int maxConnections = 8;
    int headTimeoutMs = 2000;
    // Only a client socket owned by this user is answered (a test may name another).
    uid_t expectedUid;

    // Listens on 127.0.0.1, port chosen by the system, and hands the token address to the opener.
    // When nothing can listen, hands over the fallback at once and returns false.
    bool start();
    QUrl tokenUrl() const;
    bool isFinished() const { return m_finished; }

    // The uid owning the TCP socket whose own end is (address, port) and whose other end is
    // (peer, peerPort), from the kernel's socket tables (/proc/net/tcp, /proc/net/tcp6);
    // -1 when no such socket is listed.
    // html with a <base href="base"> right after the opening of its head (or of the document),
    // unless it has a <base> of its own or base is not an absolute http(s) address.
    static QByteArray withBase(const QByteArray &html, const QUrl &base);

    // Addresses are IPv4 in host byte order (0x7f000001 for 127.0.0.1).
    static long socketOwner(quint32 address, quint16 port, quint32 peer, quint16 peerPort,
                            const QStringList &tables = {QStringLiteral("/proc/net/tcp"),
                                                         QStringLiteral("/proc/net/tcp6")});

Q_SIGNALS:
    // After the one redirect (true) or the time-out (false); the listener is closed by then.
    void finished(bool redirected);

private:
    class Connection;
    void onConnection();
    void onReadable(Connection *connection);
    void answer(Connection *connection, const QByteArray &response);
    void drop(Connection *connection);
    void closeListener();
    void finish(bool redirected);

    // The one answer, with whatever secret it carries (the account's password in a redirect, a
    // message echoed by a reply): wiped once it is sent or no longer can be.
    QByteArray m_response;
    QUrl m_fallback;
    UrlOpener m_opener;
    QByteArray m_token;
    // The listening socket on 127.0.0.1 (plain sockets: the launcher maps no network module for it).
    int m_listenFd = -1;
    quint16 m_port = 0;
    QSocketNotifier *m_listenNotifier = nullptr;
    QTimer *m_timer;
    // The connections still sending their request head, oldest first.
    QList<Connection *> m_waiting;
    bool m_finished = false;
};

// Starts a handoff that frees itself once finished (parent: the object it must not outlive).
void HandOffToBrowser(const std::string &location, const std::string &fallback, const UrlOpener &opener,
                      QObject *parent);

} // namespace tarvik
