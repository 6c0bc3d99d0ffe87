// WebPost: the form poster: urlencoded body, the POST over libcurl driven from the Qt event loop,
// the paced reply read and the reply file.
#include "WebPost.h"

#include "CurlLibrary.h"
#include "FileIo.h"
#include "Messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPromise>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
const char TimedOutText[] = "The server did not answer in time.";
const char TooLargeText[] = "The reply is too large to be kept in memory.";
const char ProxyLoginText[] = "The proxy %1 asks for a user name and password (HTTP 407)";
const char CannotCreateText[] = "Cannot create file";

// The reply is handed over in blocks of this size, with the GUI's events processed before each.
constexpr std::size_t ReadBlock = 4096;
// libcurl reads the reply in pieces of this size...
constexpr long CurlBuffer = 64 * 1024;
// ...and is paused while this much of it waits to be handed over, so that one turn of libcurl
// stays short and what waits stays small. (Larger pieces were measured: they cost more CPU, and
// lengthen the stretches between two looks at the system, than they save in turns.)
constexpr std::size_t StagedLimit = 64 * 1024;
// The events before a block: the program's own queue (queued signals, posted events) is looked
// at before every block, which costs no system call. What comes from outside the process (input,
// window system, sockets, timers) can only be learnt by asking the system, a call that costs far
// more than handing over a block; it is asked before a block whenever this much time has passed
// since it was last asked, so that it is still asked many times within one frame of the screen.
constexpr qint64 SystemEventsIntervalNs = 1000 * 1000;
// The code with which the poster ends its own wait.
constexpr int WokenByPoster = 0x54575042;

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
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy &proxy : proxies) {
        const char *scheme = nullptr;
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::DefaultProxy:
            return choice;
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::HttpCachingProxy:
            scheme = "http";
            break;
        case QNetworkProxy::Socks5Proxy:
            scheme = "socks5h"; // the proxy resolves the server's name, as it would for a browser
            break;
        default:
            continue; // not one for http
        }
        QUrl proxyUrl;
        proxyUrl.setScheme(QString::fromLatin1(scheme));
        proxyUrl.setHost(proxy.hostName());
        proxyUrl.setPort(proxy.port());
        choice.url = proxyUrl.toEncoded().toStdString();
        choice.user = proxy.user().toStdString();
        choice.password = proxy.password().toStdString();
        choice.shown = proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
        return choice;
    }
    return choice;
}

} // namespace

// The state of the post that is running, on Post()'s stack. The destructor and Abort() reach it
// through m_run. libcurl is called only from Post() itself, never from a notifier or timer: they
// note what happened and end the wait, so no event processed meanwhile can re-enter libcurl.
struct TWebPost::Run {
    // What libcurl wants to hear about one socket. A notifier that fired stays off until libcurl has acted on the socket: a socket that stays
    // readable while the staged reply is handed over is noted once, not at every event pass.
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
        bool wantRead = false;
        bool wantWrite = false;
    };

    QEventLoop loop;        // where Post() waits while libcurl has nothing to do
    bool waiting = false;   // Post() is in loop.exec()
    bool woken = false;     // the poster itself ended the last wait
    bool aborted = false;   // Abort(): end quietly
    bool destroyed = false; // the poster is gone: Post() must not touch it any more

    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    std::map<curl_socket_t, Watch> watches;
    std::map<curl_socket_t, int> ready; // sockets that became ready, with CURL_CSELECT_* bits
    QTimer curlTimer;                   // libcurl's own time-outs
    bool curlTimerDue = false;
    QTimer silence; // wakes the wait when the server has been silent too long

    std::string staged;         // reply bytes libcurl delivered that are not in Response yet
    std::size_t handed = 0;     // how many of them are in Response already
    bool paused = false;        // libcurl holds back a piece until the staged bytes are handed over
    bool heard = false;         // libcurl delivered something (head or body) since last asked
    bool outOfMemory = false;   // a delivery could not be kept
    bool done = false;          // libcurl finished the transfer...
    CURLcode result = CURLE_OK; // ...with this result

    // Ends the wait, if Post() is waiting.
    void wake()
    {
        if (waiting) {
            woken = true;
            loop.exit(WokenByPoster);
        }
    }

    // Waits in the event loop until a notifier, a timer, Abort() or the destructor ends the
    // wait. False when the wait ended otherwise: the program is ending (QCoreApplication::exit
    // ends every running event loop, and every later one at once, until the program's own loop
    // returns).
    bool wait()
    {
        woken = false;
        waiting = true;
        loop.exec();
        waiting = false;
        return woken;
    }

    // Processes the pending events once, like QCoreApplication::processEvents(), but also tells
    // whether the program is ending (false).
    bool processEventsOnce()
    {
        QMetaObject::invokeMethod(
            &loop, [this] { wake(); }, Qt::QueuedConnection);
        return wait();
    }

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
                QObject::connect(fired, &QSocketNotifier::activated, &loop, [this, socket, bit, fired] {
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
        Run *run = static_cast<Run *>(self);
        run->heard = true;
        if (run->staged.size() - run->handed >= StagedLimit) {
            run->paused = true;
            return CURL_WRITEFUNC_PAUSE; // libcurl keeps the piece and reads no more until resumed
        }
        try {
            run->staged.append(data, size * count);
        } catch (const std::exception &) {
            run->outOfMemory = true;
            return 0; // libcurl ends the transfer
        }
        return size * count;
    }

    static size_t onHeader(char *, size_t size, size_t count, void *self)
    {
        static_cast<Run *>(self)->heard = true;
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
        run->destroyed = true;
        run->aborted = true;
        run->wake();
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

    // Made once libcurl is loaded (below); declared here, before the run, so that it outlives it.
    struct curl_slist *headers = nullptr;
    std::unique_ptr<curl_slist, void (*)(curl_slist *)> headersOwner(
        nullptr, [](curl_slist *list) { curl().slist_free_all(list); });

    // Declared after everything libcurl keeps pointers to, so that it goes first.
    Run run;
    m_run = &run;
    std::string().swap(m_response); // also gives back the memory of a large last reply
    m_responseUrl.clear();

    enum class Outcome { Complete,
                         Failed,
                         Aborted,
                         TimedOut,
                         TooLarge,
                         ProxyLogin,
                         NoLibrary };
    Outcome outcome = Outcome::Complete;
    QElapsedTimer quiet; // time since the server was last heard from (or the lookup began)
    quiet.start();
    run.silence.setSingleShot(true);
    QObject::connect(&run.silence, &QTimer::timeout, &run.loop, [&run] { run.wake(); });

    // The system's proxy for this post. The lookup may take a while (a desktop's proxy library
    // may fetch and run a proxy script), so it runs on Qt's thread pool while the events go on;
    // so does libcurl's set-up at the first post (it loads the TLS library's configuration).
    // libcurl is not used anywhere else meanwhile: this thread waits for the lookup.
    {
        auto promise = std::make_shared<QPromise<ProxyChoice>>();
        const QFuture<ProxyChoice> lookup = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise, url] {
            curlReady();
            promise->addResult(systemProxyFor(url));
            promise->finish();
        });
        QFutureWatcher<ProxyChoice> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &run.loop, [&run] { run.wake(); });
        watcher.setFuture(lookup);
        while (!lookup.isFinished() && outcome == Outcome::Complete) {
            const qint64 left = qint64(ReceiveTimeout) - quiet.elapsed();
            if (ReceiveTimeout > 0 && left <= 0) {
                outcome = Outcome::TimedOut;
                break;
            }
            if (ReceiveTimeout > 0)
                run.silence.start(int(left));
            const bool woken = run.wait();
            run.silence.stop();
            if (run.destroyed)
                return false;
            if (!woken || run.aborted)
                outcome = Outcome::Aborted; // by Abort(), or because the program is ending
        }
        if (lookup.isFinished() && lookup.resultCount() > 0)
            proxy = lookup.result();
    }

    if (curlReady()) {
        headers = curl().slist_append(nullptr, ContentTypeHeader);
        if (headers) // the body goes at once, never held back
            headers = curl().slist_append(headers, "Expect:");
        headersOwner.reset(headers);
        run.multi = curl().multi_init();
        run.easy = curl().easy_init();
    }
    if (outcome != Outcome::Complete) {
        // not sent: the lookup was ended
    } else if (!headers || !run.multi || !run.easy) {
        outcome = Outcome::NoLibrary;
    } else {
        CURL *easy = run.easy;
        curl().easy_setopt(easy, CURLOPT_URL, target.c_str());
        curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl().easy_setopt(easy, CURLOPT_MAXREDIRS, 50L);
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
        curl().easy_setopt(easy, CURLOPT_WRITEDATA, &run);
        curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Run::onHeader);
        curl().easy_setopt(easy, CURLOPT_HEADERDATA, &run);
        curl().multi_setopt(run.multi, CURLMOPT_SOCKETFUNCTION, &Run::onSocket);
        curl().multi_setopt(run.multi, CURLMOPT_SOCKETDATA, &run);
        curl().multi_setopt(run.multi, CURLMOPT_TIMERFUNCTION, &Run::onTimer);
        curl().multi_setopt(run.multi, CURLMOPT_TIMERDATA, &run);

        run.curlTimer.setSingleShot(true);
        QObject::connect(&run.curlTimer, &QTimer::timeout, &run.loop, [&run] {
            run.curlTimerDue = true;
            run.wake();
        });
        run.curlTimerDue = true; // let libcurl start
        curl().multi_add_handle(run.multi, easy);
    }

    quiet.restart();
    QElapsedTimer sinceSystemEvents; // since the events from outside the process were last processed
    sinceSystemEvents.start();
    bool reserved = false;
    bool fresh = false; // the events were processed just now, by the wait
    if (outcome == Outcome::Complete) {
        try {
            for (;;) {
                if (run.handed < run.staged.size()) {
                    // Hand what libcurl delivered over to Response in blocks, with events before each.
                    if (sinceSystemEvents.nsecsElapsed() >= SystemEventsIntervalNs) {
                        QCoreApplication::processEvents();
                        sinceSystemEvents.restart();
                    } else {
                        QCoreApplication::sendPostedEvents();
                    }
                    if (run.destroyed)
                        return false;
                    if (run.aborted) {
                        outcome = Outcome::Aborted;
                        break;
                    }
                    if (!reserved) {
                        // The head is in: make room for the whole body at once when its size is known.
                        reserved = true;
                        curl_off_t length = -1;
                        if (curl().easy_getinfo(run.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK
                            && length > 0) {
                            if (std::uintmax_t(length) >= m_response.max_size())
                                throw std::length_error("reply");
                            m_response.reserve(std::size_t(length));
                            adviseHugePages(m_response);
                        }
                    }
                    const std::size_t n = std::min(ReadBlock, run.staged.size() - run.handed);
                    m_response.append(run.staged, run.handed, n);
                    run.handed += n;
                    continue;
                }
                run.staged.clear();
                run.handed = 0;
                if (run.paused) {
                    // Take the piece libcurl held back (delivered at once, to the empty stage) and
                    // let it read on; it asks for its timer to run it again.
                    run.paused = false;
                    curl().easy_pause(run.easy, CURLPAUSE_CONT);
                    run.rearm();
                    if (run.staged.size() > 0)
                        continue;
                }

                // Everything delivered is in Response: time for libcurl again, unless the program
                // is ending; the events processed just now may have said so.
                const bool work = run.curlTimerDue || !run.ready.empty() || run.done;
                if (work && !fresh) {
                    const bool going = run.processEventsOnce();
                    sinceSystemEvents.restart();
                    if (!going) {
                        if (run.destroyed)
                            return false;
                        outcome = Outcome::Aborted;
                        break;
                    }
                }
                if (run.destroyed)
                    return false;
                if (run.aborted) {
                    outcome = Outcome::Aborted;
                    break;
                }
                if (run.done) {
                    if (run.outOfMemory)
                        outcome = Outcome::TooLarge;
                    else if (run.result != CURLE_OK)
                        outcome = Outcome::Failed;
                    break;
                }
                fresh = false;
                if (run.curlTimerDue || !run.ready.empty()) {
                    run.heard = false;
                    run.drive();
                    if (run.heard)
                        quiet.restart();
                    continue;
                }

                if (ReceiveTimeout > 0) { // zero or less: wait as long as it takes
                    const qint64 left = qint64(ReceiveTimeout) - quiet.elapsed();
                    if (left <= 0) {
                        outcome = Outcome::TimedOut;
                        break;
                    }
                    run.silence.start(int(left));
                }
                const bool woken = run.wait();
                sinceSystemEvents.restart();
                run.silence.stop();
                if (run.destroyed)
                    return false;
                if (!woken || run.aborted) {
                    outcome = Outcome::Aborted; // by Abort(), or because the program is ending
                    break;
                }
                fresh = true;
            }
        } catch (const std::bad_alloc &) {
            outcome = Outcome::TooLarge;
        } catch (const std::length_error &) {
            outcome = Outcome::TooLarge;
        }
    }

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

    QString errorText;
    int errorCode = 0;
    switch (outcome) {
    case Outcome::Complete:
    case Outcome::Aborted:
        break;
    case Outcome::Failed:
        errorCode = int(run.result);
        errorText = curlErrorText(run.result, detail);
        break;
    case Outcome::TimedOut:
        errorCode = int(CURLE_OPERATION_TIMEDOUT);
        errorText = QString::fromLatin1(TimedOutText);
        break;
    case Outcome::TooLarge:
        errorCode = int(CURLE_OUT_OF_MEMORY);
        errorText = QString::fromLatin1(TooLargeText);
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
