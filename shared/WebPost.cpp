// WebPost: the form poster: urlencoded body, the POST over libcurl driven from the Qt event loop,
// the paced reply read and the reply file.
#include "WebPost.h"

#include "AntiFreeze.h"
#include "CurlLibrary.h"
#include "FileIo.h"
#include "Messages.h"
#include "ProxyLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QSocketNotifier>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

const char UserAgent[] = "TWebPost";
const char ContentTypeHeader[] = "Content-Type: application/x-www-form-urlencoded";
const char TimedOutText[] = "The server %1 did not answer in time.";
const char NotReachedText[] = "%1 could not be reached%2.";
const char ServerText[] = "The server %1";
const char ProxyText[] = "The proxy %1";
const char NameNotFound[] = ": name not found";
const char Refused[] = ": the connection was refused";
const char NoRoute[] = ": there is no route to it";
const char NetworkDown[] = ": the network is down";
const char ConnectTimedOut[] = ": timed out";
const char TooLargeText[] = "The reply is too large to be kept in memory.";
const char OverLimitText[] = "The reply is larger than 128 MiB, more than a reply to a form can be; it was not read.";
const char ElsewhereText[] = "The server sent the reply on to another site (%1), where the post does not follow it.";
const char ProxyLoginText[] = "The proxy %1 asks for a user name and password (HTTP 407)";
const char CannotCreateText[] = "Cannot create file";

// The most of a reply that is kept: far above any page a form-mail script answers with (and above
// the benchmark's 64 MiB), yet a server, or anyone on the path of plain HTTP, cannot make the
// poster take all memory. A larger declared length is refused before anything is reserved, a
// body of unknown length ends the transfer as it crosses the bound.
constexpr std::size_t ReplyLimit = std::size_t(128) * 1024 * 1024;
// Redirections followed, all to the script's own origin (scheme, host and port): a 307 or 308
// sends the form again, and the ticket must reach no server but the one it was addressed to.
constexpr long MaxRedirects = 5;

// The reply is handed over in blocks of this size, with the GUI's events processed before each.
constexpr std::size_t ReadBlock = 4096;
// libcurl reads the reply in pieces of this size, each written into the reply where it goes, in
// blocks, from inside libcurl's delivery. (Larger pieces were measured: they cost more CPU, the
// piece no longer staying in the cache between the socket and the reply, than they save.)
constexpr long CurlBuffer = 64 * 1024;
// The events before a block: the program's own queue (queued signals, posted events) is looked
// at before every block, which costs no system call. What comes from outside the process (input,
// window system, sockets, timers) can only be learnt by asking the system, a call that costs far
// more than handing over a block; it is asked before a block whenever this much time has passed
// since it was last asked, so that it is still asked many times within one frame of the screen.
constexpr qint64 SystemEventsIntervalNs = 1000 * 1000;

// Asks the kernel to back a large reply buffer with huge pages where it can: filling tens of
// megabytes of fresh 4 KiB pages costs more page faults than reading the reply takes.
void adviseHugePages(const std::string &buffer)
{
    constexpr std::uintptr_t HugePage = 2 * 1024 * 1024;
    if (buffer.capacity() < 2 * HugePage)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (start + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t last = (start + buffer.capacity()) & ~(HugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE); // a hint only
}

// The process's file mode creation mask, read without changing it (Linux 4.7 and later show it
// in /proc); where that is not shown, the usual 022.
mode_t currentUmask()
{
    std::string status;
    if (ReadRegularFile("/proc/self/status", 64 * 1024, status) == FileRead::Ok) {
        const auto at = status.find("\nUmask:");
        if (at != std::string::npos)
            return mode_t(std::strtoul(status.c_str() + at + 7, nullptr, 8)) & 0777;
    }
    return 022;
}

void appendEncoded(std::string &out, const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                                || (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' || c == '_';
        if (unreserved) {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
}

// libcurl is loaded and set up once per process, before the first handle.
bool curlReady()
{
    return LoadCurl() != nullptr;
}

// Its functions, once curlReady() said yes.
const CurlLibrary &curl()
{
    return *LoadCurl();
}

// libcurl's text for code, then what it said about this transfer ("Transferred a partial file:
// transfer closed with 500 bytes remaining to read"), without saying the same thing twice.
QString curlErrorText(CURLcode code, const char *detailBuffer)
{
    const QString message = QString::fromUtf8(curl().easy_strerror(code));
    QString detail = QString::fromUtf8(detailBuffer).trimmed();
    if (detail.endsWith(QLatin1String(": ") + message))
        detail.chop(message.size() + 2);
    if (detail.isEmpty() || detail == message)
        return message;
    return message + QLatin1String(": ") + detail;
}

// Why a connection to what could not be made, from the system's error number for the last
// connect (ETIMEDOUT and the like), in plain words; empty where the number says nothing more.
const char *connectReason(long osErrno)
{
    switch (osErrno) {
    case ECONNREFUSED:
        return Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return NoRoute;
    case ENETDOWN:
    case EHOSTDOWN:
        return NetworkDown;
    case ETIMEDOUT:
        return ConnectTimedOut;
    default:
        return "";
    }
}

// The proxy the system (environment variables or the desktop's settings) has for url, in the
// form libcurl takes; empty for a direct connection.
struct ProxyChoice {
    std::string url;
    std::string user;
    std::string password;
    QString shown; // host:port, for messages
};

ProxyChoice systemProxyFor(const QUrl &url)
{
    ProxyChoice choice;
    for (const QString &text : SystemProxies(url)) {
        const QUrl proxy(text);
        const QString scheme = proxy.scheme();
        if (scheme == QLatin1String("direct"))
            return choice;
        if (scheme != QLatin1String("http") && scheme != QLatin1String("socks5"))
            continue; // not one for http
        QUrl proxyUrl;
        // A SOCKS proxy resolves the server's name, as it would for a browser.
        proxyUrl.setScheme(scheme == QLatin1String("http") ? scheme : QStringLiteral("socks5h"));
        proxyUrl.setHost(proxy.host());
        proxyUrl.setPort(proxy.port());
        choice.url = proxyUrl.toEncoded().toStdString();
        choice.user = proxy.userName().toStdString();
        choice.password = proxy.password().toStdString();
        choice.shown = proxy.port() < 0 ? proxy.host() : proxy.host() + QLatin1Char(':') + QString::number(proxy.port());
        return choice;
    }
    return choice;
}

// How a post ended. Gone: the poster was destroyed during a wait; Post() returns at once.
enum class Outcome { Complete,
                     Failed,
                     Aborted,
                     TimedOut,
                     TooLarge,
                     OverLimit,
                     Elsewhere,
                     ProxyLogin,
                     NoLibrary,
                     Gone };

} // namespace

// The state of the post that is running, on Post()'s stack, and the phases of Post() that use it.
// The destructor and Abort() reach it through m_run. libcurl is called only from the phases
// themselves, never from a notifier or timer: they note what happened and wake the wait (see
// ServicedWait for what may run inside it), so no event processed meanwhile can re-enter libcurl.
// That holds also for the passes made inside libcurl's own call, where the reply is written into
// Response as libcurl hands it over (deliver()): the reply goes where it belongs in one copy,
// never held in a buffer of its own on the way. After every wait or pass a phase checks for the
// poster's end (Gone) before anything else; inside libcurl, the delivery ends the transfer, and
// pump() returns Gone once libcurl is back.
struct TWebPost::Run {
    // What libcurl wants to hear about one socket. A notifier that fired stays off until libcurl has acted on the socket: a socket that stays
    // readable while the reply is handed over is noted once, not at every event pass.
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
        bool wantRead = false;
        bool wantWrite = false;
    };

    ServicedWait waiter;  // where Post() waits while libcurl has nothing to do
    bool aborted = false; // Abort() or the destructor: end quietly

    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    std::map<curl_socket_t, Watch> watches;
    std::map<curl_socket_t, int> ready; // sockets that became ready, with CURL_CSELECT_* bits
    QTimer curlTimer;                   // libcurl's own time-outs
    bool curlTimerDue = false;
    QTimer silence; // wakes the wait when the server has been silent too long

    std::string *response = nullptr; // where the reply goes (the poster's Response), while pump() runs
    bool reserved = false;           // room for the declared length was made
    QElapsedTimer sinceSystemEvents; // since the events from outside the process were last processed
    bool gone = false;               // the poster was destroyed during a delivery
    std::exception_ptr thrown;       // an exception of a delivery, thrown again outside libcurl
    bool heard = false;              // libcurl delivered something (head or body) since last asked
    bool outOfMemory = false;        // a delivery could not be kept
    bool overLimit = false;          // the reply grew past ReplyLimit
    std::size_t received = 0;        // body bytes taken from libcurl
    QUrl origin;                     // the script's address: redirections stay on its origin
    long status = 0;                 // the status of the response whose head is coming in
    QString elsewhere;               // a redirection off the origin, refused
    bool done = false;               // libcurl finished the transfer...
    CURLcode result = CURLE_OK;      // ...with this result

    void wake() { waiter.wake(); }

    // Ends the transfer and closes its connection.
    void close()
    {
        watches.clear();
        ready.clear();
        if (easy) {
            if (multi)
                curl().multi_remove_handle(multi, easy);
            curl().easy_cleanup(easy);
            easy = nullptr;
        }
        if (multi) {
            curl().multi_cleanup(multi);
            multi = nullptr;
        }
        curlTimer.stop();
    }

    ~Run() { close(); }

    static int onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
    {
        static_cast<Run *>(self)->watch(socket, what);
        return 0;
    }

    void watch(curl_socket_t socket, int what)
    {
        if (what == CURL_POLL_REMOVE) {
            watches.erase(socket);
            ready.erase(socket);
            return;
        }
        Watch &w = watches[socket];
        w.wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        w.wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        const auto notifier = [this, socket](std::unique_ptr<QSocketNotifier> &n, QSocketNotifier::Type type,
                                             int bit, bool wanted) {
            if (!wanted) {
                if (n)
                    n->setEnabled(false);
                return;
            }
            if (!n) {
                n.reset(new QSocketNotifier(qintptr(socket), type));
                QSocketNotifier *fired = n.get();
                QObject::connect(fired, &QSocketNotifier::activated, waiter.context(), [this, socket, bit, fired] {
                    ready[socket] |= bit;
                    fired->setEnabled(false);
                    wake();
                });
            }
            n->setEnabled(true);
        };
        notifier(w.read, QSocketNotifier::Read, CURL_CSELECT_IN, w.wantRead);
        notifier(w.write, QSocketNotifier::Write, CURL_CSELECT_OUT, w.wantWrite);
    }

    // Turns back on the notifiers of what libcurl still waits for.
    void rearm()
    {
        for (auto &entry : watches) {
            Watch &w = entry.second;
            if (w.read && w.wantRead && !w.read->isEnabled())
                w.read->setEnabled(true);
            if (w.write && w.wantWrite && !w.write->isEnabled())
                w.write->setEnabled(true);
        }
    }

    static int onTimer(CURLM *, long timeoutMs, void *self)
    {
        Run *run = static_cast<Run *>(self);
        if (timeoutMs < 0)
            run->curlTimer.stop();
        else
            run->curlTimer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *self)
    {
        return static_cast<Run *>(self)->deliver(data, size * count);
    }

    // A piece of the reply from libcurl, written into the reply where it goes, in blocks with the
    // events before each (see ServicedWait: inside, only notes are taken and the wait is woken,
    // so nothing of the events calls libcurl). The piece's length when all of it is kept; 0 ends
    // the transfer: the poster is gone or aborted, the reply is too large, memory ran out.
    std::size_t deliver(const char *data, std::size_t length)
    {
        heard = true;
        if (length > ReplyLimit - received) {
            overLimit = true;
            return 0; // libcurl ends the transfer
        }
        received += length;
        try {
            for (std::size_t at = 0; at < length;) {
                const bool full = sinceSystemEvents.nsecsElapsed() >= SystemEventsIntervalNs;
                if (waiter.pass(full) == ServicedWait::OwnerGone) {
                    gone = true; // response went with the poster
                    return 0;
                }
                if (full)
                    sinceSystemEvents.restart();
                if (aborted)
                    return 0;
                if (!reserved && !reserve())
                    return 0;
                const std::size_t n = std::min(ReadBlock, length - at);
                response->append(data + at, n);
                at += n;
            }
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
            return 0;
        } catch (const std::length_error &) {
            outOfMemory = true;
            return 0;
        } catch (...) {
            thrown = std::current_exception(); // not through libcurl: pump() throws it again
            return 0;
        }
        return length;
    }

    // The head is in: room for the whole body at once when its length is known. False when the
    // declared length is over the bound.
    bool reserve()
    {
        reserved = true;
        curl_off_t length = -1;
        if (curl().easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0)
            return true;
        if (std::uintmax_t(length) > ReplyLimit) {
            overLimit = true;
            return false;
        }
        response->reserve(std::size_t(length));
        adviseHugePages(*response);
        return true;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *self)
    {
        Run *run = static_cast<Run *>(self);
        run->heard = true;
        const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            run->status = line.split(' ').value(1).toLong();
        } else if (run->status >= 300 && run->status < 400 && line.size() > 9
                   && qstrnicmp(line.constData(), "location:", 9) == 0) {
            // libcurl is about to follow it: not where the origin's port, host or scheme differ.
            char *current = nullptr;
            curl().easy_getinfo(run->easy, CURLINFO_EFFECTIVE_URL, &current);
            const QUrl base = QUrl(QString::fromUtf8(current ? current : ""));
            const QUrl next = base.resolved(QUrl(QString::fromUtf8(line.mid(9).trimmed())));
            const QUrl &o = run->origin;
            if (next.scheme().compare(o.scheme(), Qt::CaseInsensitive) != 0
                || next.host().compare(o.host(), Qt::CaseInsensitive) != 0 || next.port(80) != o.port(80)) {
                run->elsewhere = next.toDisplayString(QUrl::RemoveUserInfo);
                return 0; // libcurl ends the transfer before it connects there
            }
        }
        return size * count;
    }

    // Lets libcurl act on what the notifiers and its timer noted; then takes its verdict.
    void drive()
    {
        int running = 0;
        const std::map<curl_socket_t, int> now = std::move(ready);
        ready.clear();
        for (const auto &[socket, bits] : now)
            curl().multi_socket_action(multi, socket, bits, &running);
        if (curlTimerDue) {
            curlTimerDue = false;
            curl().multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        rearm();
        int left = 0;
        while (CURLMsg *message = curl().multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                done = true;
                result = message->data.result;
            }
        }
    }

    // --- The phases of Post() ---

    // Looks up the system's proxy for url. The lookup may take a while (a desktop's proxy library
    // may fetch and run a proxy script), so it runs on Qt's thread pool while the events go on;
    // so does libcurl's set-up at the first post (it loads the TLS library's configuration).
    // libcurl is not used anywhere else meanwhile: this thread waits for the lookup.
    Outcome lookUpProxy(const QUrl &url, int receiveTimeout, const QElapsedTimer &quiet, ProxyChoice &proxy)
    {
        Outcome outcome = Outcome::Complete;
        auto promise = std::make_shared<QPromise<ProxyChoice>>();
        const QFuture<ProxyChoice> lookup = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise, url] {
            curlReady();
            promise->addResult(systemProxyFor(url));
            promise->finish();
        });
        QFutureWatcher<ProxyChoice> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, waiter.context(), [this] { wake(); });
        watcher.setFuture(lookup);
        while (!lookup.isFinished() && outcome == Outcome::Complete) {
            const qint64 left = qint64(receiveTimeout) - quiet.elapsed();
            if (receiveTimeout > 0 && left <= 0)
                return Outcome::TimedOut;
            if (receiveTimeout > 0)
                silence.start(int(left));
            const ServicedWait::Result end = waiter.wait();
            silence.stop();
            if (end == ServicedWait::OwnerGone)
                return Outcome::Gone;
            if (end == ServicedWait::Ending || aborted)
                outcome = Outcome::Aborted; // by Abort(), or because the program is ending
        }
        if (lookup.isFinished() && lookup.resultCount() > 0)
            proxy = lookup.result();
        return outcome;
    }

    // Makes the transfer: the request to target with body, through proxy, libcurl's messages
    // into detail. headers receives the list libcurl keeps a pointer to; the caller frees it
    // after the run. NoLibrary when libcurl or its handles are not to be had.
    Outcome setUp(const std::string &target, const std::string &body, const ProxyChoice &proxy, char *detail,
                  curl_slist *&headers)
    {
        origin = QUrl::fromEncoded(QByteArray::fromStdString(target));
        if (!curlReady())
            return Outcome::NoLibrary;
        headers = curl().slist_append(nullptr, ContentTypeHeader);
        if (headers) // the body goes at once, never held back
            headers = curl().slist_append(headers, "Expect:");
        multi = curl().multi_init();
        easy = curl().easy_init();
        if (!headers || !multi || !easy)
            return Outcome::NoLibrary;

        curl().easy_setopt(easy, CURLOPT_URL, target.c_str());
        curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // The script's origin is plain http; onHeader stops a redirection to any other origin.
        curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
        curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl().easy_setopt(easy, CURLOPT_MAXREDIRS, MaxRedirects);
        // A declared length above the bound fails at the head, before any body is read.
        curl().easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(ReplyLimit));
        curl().easy_setopt(easy, CURLOPT_POST, 1L);
        curl().easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl().easy_setopt(easy, CURLOPT_USERAGENT, UserAgent);
        curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""); // every compression libcurl can decode
        // A new connection, closed after the post: a request is never retried on a connection
        // that turned out to be stale, so the server never gets it twice.
        curl().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl().easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl().easy_setopt(easy, CURLOPT_BUFFERSIZE, CurlBuffer);
        // The system's proxy decision is the only one: libcurl must not look at the environment.
        curl().easy_setopt(easy, CURLOPT_PROXY, proxy.url.c_str());
        curl().easy_setopt(easy, CURLOPT_NOPROXY, "");
        if (!proxy.user.empty()) {
            curl().easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
            curl().easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        }
        curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
        curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Run::onBody);
        curl().easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Run::onHeader);
        curl().easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl().multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Run::onSocket);
        curl().multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl().multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Run::onTimer);
        curl().multi_setopt(multi, CURLMOPT_TIMERDATA, this);

        curlTimer.setSingleShot(true);
        QObject::connect(&curlTimer, &QTimer::timeout, waiter.context(), [this] {
            curlTimerDue = true;
            wake();
        });
        curlTimerDue = true; // let libcurl start
        curl().multi_add_handle(multi, easy);
        return Outcome::Complete;
    }

    // Runs the transfer to its end, the reply written into response by deliver() as libcurl
    // hands it over, and waits while libcurl has nothing to do.
    Outcome pump(std::string &response, int receiveTimeout)
    {
        struct Detach {
            Run &run;
            ~Detach() { run.response = nullptr; }
        } detach{*this};
        this->response = &response;
        QElapsedTimer quiet; // time since the server was last heard from
        quiet.start();
        sinceSystemEvents.start();
        bool fresh = false; // the events were processed just now, by the wait
        for (;;) {
            // Time for libcurl again, unless the program is ending; the events processed just
            // now may have said so.
            const bool work = curlTimerDue || !ready.empty() || done;
            if (work && !fresh) {
                const ServicedWait::Result end = waiter.turn();
                sinceSystemEvents.restart();
                if (end == ServicedWait::OwnerGone)
                    return Outcome::Gone;
                if (end == ServicedWait::Ending)
                    return Outcome::Aborted;
            }
            if (aborted)
                return Outcome::Aborted;
            if (done) {
                if (overLimit || result == CURLE_FILESIZE_EXCEEDED)
                    return Outcome::OverLimit;
                if (!elsewhere.isEmpty())
                    return Outcome::Elsewhere;
                if (outOfMemory)
                    return Outcome::TooLarge;
                if (result != CURLE_OK)
                    return Outcome::Failed;
                return Outcome::Complete;
            }
            fresh = false;
            if (curlTimerDue || !ready.empty()) {
                heard = false;
                drive();
                // The reply was delivered in there, with the events before each block.
                if (gone || waiter.isOwnerGone())
                    return Outcome::Gone;
                if (thrown)
                    std::rethrow_exception(thrown);
                if (heard)
                    quiet.restart();
                continue;
            }

            if (receiveTimeout > 0) { // zero or less: wait as long as it takes
                const qint64 left = qint64(receiveTimeout) - quiet.elapsed();
                if (left <= 0)
                    return Outcome::TimedOut;
                silence.start(int(left));
            }
            const ServicedWait::Result end = waiter.wait();
            sinceSystemEvents.restart();
            silence.stop();
            if (end == ServicedWait::OwnerGone)
                return Outcome::Gone;
            if (end == ServicedWait::Ending || aborted)
                return Outcome::Aborted; // by Abort(), or because the program is ending
            fresh = true;
        }
    }
};

// --- TWebPostItems ----------------------------------------------------------------------------

TWebPostItems::TWebPostItems(TWebPost *owner)
    : m_owner(owner)
{
}

void TWebPostItems::Clear()
{
    m_items.clear();
}

TWebPostItem &TWebPostItems::Add()
{
    m_items.emplace_back();
    return m_items.back();
}

TWebPostItem &TWebPostItems::Add(std::string name, std::string value)
{
    TWebPostItem &item = Add();
    item.Name = std::move(name);
    item.Value = std::move(value);
    return item;
}

int TWebPostItems::Count() const
{
    return int(m_items.size());
}

TWebPostItem &TWebPostItems::operator[](int index)
{
    return m_items.at(std::size_t(index));
}

const TWebPostItem &TWebPostItems::operator[](int index) const
{
    return m_items.at(std::size_t(index));
}

TWebPost *TWebPostItems::Owner() const
{
    return m_owner;
}

TWebPostItems &TWebPostItems::operator=(const TWebPostItems &other)
{
    if (this != &other)
        m_items = other.m_items;
    return *this;
}

// --- TWebPost ---------------------------------------------------------------------------------

TWebPost::TWebPost(QObject *parent)
    : QObject(parent)
    , m_items(this)
{
}

TWebPost::~TWebPost()
{
    if (m_run) {
        // A post is running further up the stack: tell it that we are gone; it ends at once.
        Run *run = m_run;
        m_run = nullptr;
        run->aborted = true;
        run->waiter.ownerGone();
    }
}

TWebPostItems &TWebPost::Items()
{
    return m_items;
}

const TWebPostItems &TWebPost::Items() const
{
    return m_items;
}

void TWebPost::setItems(const TWebPostItems &items)
{
    m_items = items;
}

const std::string &TWebPost::Response() const
{
    return m_response;
}

bool TWebPost::Posting() const
{
    return m_run != nullptr;
}

void TWebPost::Abort()
{
    if (!m_run)
        return;
    m_run->aborted = true;
    m_run->wake();
}

std::string TWebPost::EncodeBody(const TWebPostItems &items)
{
    std::string body;
    for (int i = 0; i < items.Count(); ++i) {
        if (!body.empty())
            body += '&';
        appendEncoded(body, items[i].Name);
        body += '=';
        appendEncoded(body, items[i].Value);
    }
    return body;
}

bool TWebPost::Post()
{
    if (m_run)
        return false; // one post at a time; the running one goes on

    const QString path = Action.startsWith(QLatin1Char('/')) ? Action : QLatin1Char('/') + Action;
    // Port 80 is http's own: left implicit, so the Host header is the plain server name.
    QUrl url(QStringLiteral("http://server") + path);
    url.setHost(Server);
    const std::string target = url.toEncoded().toStdString();
    ProxyChoice proxy;
    const std::string body = EncodeBody(m_items);
    char detail[CURL_ERROR_SIZE] = {};

    // Made by the set-up; declared here, before the run, so that it outlives it.
    struct curl_slist *headers = nullptr;
    std::unique_ptr<curl_slist *, void (*)(curl_slist **)> headersOwner(&headers, [](curl_slist **list) {
        if (*list)
            curl().slist_free_all(*list);
    });

    // Declared after everything libcurl keeps pointers to, so that it goes first.
    Run run;
    m_run = &run;
    std::string().swap(m_response); // also gives back the memory of a large last reply
    m_responseUrl.clear();
    run.silence.setSingleShot(true);
    QObject::connect(&run.silence, &QTimer::timeout, run.waiter.context(), [&run] { run.wake(); });

    // The phases. Each one that waits may find the poster destroyed meanwhile (Gone): then
    // nothing of it may be touched any more, only what lives on this stack.
    QElapsedTimer quiet; // the look-up's time counts as silence of the server
    quiet.start();
    Outcome outcome = run.lookUpProxy(url, ReceiveTimeout, quiet, proxy);
    if (outcome == Outcome::Gone)
        return false;
    if (outcome == Outcome::Complete)
        outcome = run.setUp(target, body, proxy, detail, headers);
    if (outcome == Outcome::Complete)
        outcome = run.pump(m_response, ReceiveTimeout);
    if (outcome == Outcome::Gone)
        return false;

    // The outcome.
    if (run.easy) {
        // The address the reply came from, after any redirection.
        char *effective = nullptr;
        if (curl().easy_getinfo(run.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            m_responseUrl = QUrl(QString::fromUtf8(effective));
    }
    if (outcome == Outcome::Complete && !proxy.url.empty()) {
        // Through a proxy, 407 is the proxy's own answer: it wants a login we do not have.
        long status = 0;
        curl().easy_getinfo(run.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status == 407)
            outcome = Outcome::ProxyLogin;
    }

    // Nothing of the request left this machine: the caller's data went nowhere. libcurl counts
    // the bytes of every request it wrote out, the head first.
    long requestBytes = 0;
    if (run.easy)
        curl().easy_getinfo(run.easy, CURLINFO_REQUEST_SIZE, &requestBytes);
    long osErrno = 0;
    if (run.easy)
        curl().easy_getinfo(run.easy, CURLINFO_OS_ERRNO, &osErrno);
    const QString serverShown = QString::fromLatin1(ServerText).arg(Server);
    const QString proxyShown = QString::fromLatin1(ProxyText).arg(proxy.shown);

    QString errorText;
    QString reason; // in plain words, before errorText
    bool notSent = false;
    int errorCode = 0;
    switch (outcome) {
    case Outcome::Complete:
    case Outcome::Aborted:
    case Outcome::Gone:
        break;
    case Outcome::Failed:
        errorCode = int(run.result);
        errorText = curlErrorText(run.result, detail);
        switch (run.result) {
        case CURLE_COULDNT_RESOLVE_HOST:
            reason = QString::fromLatin1(NotReachedText).arg(serverShown, QLatin1String(NameNotFound));
            notSent = true;
            break;
        case CURLE_COULDNT_RESOLVE_PROXY:
            reason = QString::fromLatin1(NotReachedText).arg(proxyShown, QLatin1String(NameNotFound));
            notSent = true;
            break;
        case CURLE_COULDNT_CONNECT:
            reason = QString::fromLatin1(NotReachedText)
                         .arg(proxy.url.empty() ? serverShown : proxyShown, QLatin1String(connectReason(osErrno)));
            notSent = true;
            break;
        default:
            break;
        }
        break;
    case Outcome::TimedOut:
        errorCode = int(CURLE_OPERATION_TIMEDOUT);
        notSent = requestBytes == 0;
        if (notSent)
            reason = QString::fromLatin1(NotReachedText)
                         .arg(proxy.url.empty() ? serverShown : proxyShown, QLatin1String(ConnectTimedOut));
        else
            errorText = QString::fromLatin1(TimedOutText).arg(Server);
        break;
    case Outcome::TooLarge:
        errorCode = int(CURLE_OUT_OF_MEMORY);
        errorText = QString::fromLatin1(TooLargeText);
        break;
    case Outcome::OverLimit:
        errorCode = int(CURLE_FILESIZE_EXCEEDED);
        errorText = QString::fromLatin1(OverLimitText);
        std::string().swap(m_response); // what came of it is no reply, and its memory goes back
        break;
    case Outcome::Elsewhere:
        errorCode = int(run.result);
        errorText = QString::fromLatin1(ElsewhereText).arg(run.elsewhere);
        break;
    case Outcome::ProxyLogin:
        errorCode = int(CURLE_PROXY);
        errorText = QString::fromUtf8(curl().easy_strerror(CURLE_PROXY)) + QLatin1String(": ")
                    + QString::fromLatin1(ProxyLoginText).arg(proxy.shown);
        errorText[0] = errorText[0].toUpper(); // libcurl writes this one in lower case
        break;
    case Outcome::NoLibrary:
        errorCode = int(CURLE_FAILED_INIT);
        errorText = curlReady() ? QString::fromUtf8(curl().easy_strerror(CURLE_FAILED_INIT)) : LoadCurlError();
        break;
    }
    run.close(); // before any box: no connection stays open behind it
    m_run = nullptr;

    if (errorCode != 0) {
        QStringList parts;
        if (notSent && !NotSentNote.isEmpty())
            parts << NotSentNote;
        parts << reason << errorText;
        parts.removeAll(QString());
        errorText = parts.join(QLatin1String("\n\n"));
    }
    const QPointer<TWebPost> alive(this);
    emit Ended();
    if (!alive)
        return false;

    if (errorCode != 0) {
        // The handler may run a nested event loop, or even end this poster: work on copies.
        const TWebPostError onError = OnError;
        if (onError)
            onError(this, errorText, errorCode);
        else
            Messages::error(errorText, qobject_cast<QWidget *>(parent()));
    }
    return outcome == Outcome::Complete;
}

QUrl TWebPost::ResponseUrl() const
{
    return m_responseUrl;
}

void TWebPost::SaveToFile(const std::string &fileName) const
{
    // Only a file, or a link standing at the name (itself replaced, never written through), gives
    // way to the new file: a folder, a device or a pipe there is left as it is.
    struct stat st { };
    if (::lstat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw std::runtime_error(CannotCreateText);
    // A new file written beside it and renamed into place: a reader sees the old reply or the
    // new one, never part of either. Its mode is what creating the file would give it.
    if (!ReplaceFile(fileName, m_response.data(), m_response.size(), 0644 & ~currentUmask())) {
        const int error = errno;
        if (error == ENOSPC || error == EDQUOT || error == EIO || error == EFBIG)
            throw std::runtime_error(std::strerror(error));
        throw std::runtime_error(CannotCreateText);
    }
}

} // namespace tarvik
