// QtWebPost: the form poster as it was on Qt Network (QNetworkAccessManager), kept in the
// benchmark only, as the yardstick the libcurl poster is measured against.
#include "QtWebPost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <sys/mman.h>

namespace bench {

namespace {

const char UserAgent[] = "TWebPost";
const char FormContentType[] = "application/x-www-form-urlencoded";
const char TimedOutText[] = "The server did not answer in time.";
const char TooLargeText[] = "The reply is too large to be kept in memory.";
const char CutShortText[] = "The connection was closed before the whole reply had arrived.";

// The reply is handed over in blocks of this size, with the GUI's events processed before each.
constexpr qint64 ReadBlock = 4096;
// Qt keeps at most this much of the reply in its own buffer, waiting for us to read it.
constexpr qint64 QtBufferSize = 64 * 1024;

// The proxy settings of the system (environment or desktop), asked for each request, without
// touching the application-wide proxy configuration.
class SystemProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return QNetworkProxyFactory::systemProxyForQuery(query);
    }
};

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

// Qt reports a reply with an HTTP error status (4xx, 5xx) as an error; for the poster that is an
// answer like any other, whose page is the result.
bool isHttpStatusError(QNetworkReply::NetworkError code)
{
    if (code == QNetworkReply::ContentReSendError)
        return false;
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError)
           || (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

} // namespace

// The state of the post that is running, on Post()'s stack.
struct QtWebPost::Run {
    QEventLoop loop; // where Post() waits while nothing can be read
    QNetworkReply *reply = nullptr;
    bool aborted = false;    // Abort(): end quietly
    bool destroyed = false;  // the poster is gone: Post() must not touch it any more
    bool activity = false;   // the server was heard from during the last wait
    bool newHeaders = false; // a reply's headers came in (again, after a redirection)
};

QtWebPost::QtWebPost()
    : m_manager(new QNetworkAccessManager)
{
    m_manager->setProxyFactory(new SystemProxyFactory);
}

QtWebPost::~QtWebPost() = default;

bool QtWebPost::Post(const std::string &body)
{
    if (m_run)
        return false; // one post at a time; the running one goes on

    Run run;
    m_run = &run;
    std::string().swap(m_response); // also gives back the memory of a large last reply

    const QString path = Action.startsWith(QLatin1Char('/')) ? Action : QLatin1Char('/') + Action;
    // Port 80 is http's own: left implicit, so the Host header is the plain server name.
    QUrl url(QStringLiteral("http://server") + path);
    url.setHost(Server);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(FormContentType));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UserAgent));

    QNetworkReply *reply = m_manager->post(request, QByteArray(body.data(), qsizetype(body.size())));
    reply->setReadBufferSize(QtBufferSize);
    run.reply = reply;

    const auto heard = [&run] {
        run.activity = true;
        run.loop.quit();
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &run.loop, heard);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &run.loop, [&run, heard] {
        run.newHeaders = true;
        heard();
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &run.loop, heard);
    QObject::connect(reply, &QNetworkReply::finished, &run.loop, &QEventLoop::quit);
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(&wake, &QTimer::timeout, &run.loop, &QEventLoop::quit);

    enum class Outcome { Complete,
                         Failed,
                         CutShort,
                         Aborted,
                         TimedOut,
                         TooLarge };
    Outcome outcome = Outcome::Complete;
    QElapsedTimer quiet; // time since the server was last heard from
    quiet.start();
    qint64 expected = -1; // the announced length of a reply sent as it is (not compressed)
    char block[ReadBlock];

    try {
        for (;;) {
            QCoreApplication::processEvents();
            if (run.destroyed)
                return false;
            if (run.aborted) {
                outcome = Outcome::Aborted;
                break;
            }
            if (run.newHeaders) {
                // The headers are in: make room for the whole body at once when its size is known.
                run.newHeaders = false;
                expected = -1;
                bool known = false;
                const qlonglong length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                if (known && length > 0) {
                    m_response.reserve(std::size_t(length));
                    adviseHugePages(m_response);
                }
                const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed();
                if (known && (encoding.isEmpty() || encoding.compare("identity", Qt::CaseInsensitive) == 0))
                    expected = length;
            }
            const qint64 n = reply->read(block, ReadBlock);
            if (n > 0) {
                m_response.append(block, std::size_t(n));
                quiet.restart();
                continue;
            }
            if (n < 0 || reply->isFinished()) {
                outcome = reply->error() == QNetworkReply::NoError || isHttpStatusError(reply->error())
                              ? Outcome::Complete
                              : Outcome::Failed;
                // Qt ends a reply whose connection drops as complete, even short of its length.
                if (outcome == Outcome::Complete && expected >= 0 && qint64(m_response.size()) < expected)
                    outcome = Outcome::CutShort;
                break;
            }
            run.activity = false;
            if (ReceiveTimeout > 0) { // zero or less: wait as long as it takes
                const qint64 left = qint64(ReceiveTimeout) - quiet.elapsed();
                if (left <= 0) {
                    outcome = Outcome::TimedOut;
                    break;
                }
                wake.start(int(left));
            }
            run.loop.exec();
            if (run.destroyed)
                return false;
            wake.stop();
            if (run.activity)
                quiet.restart();
        }
    } catch (const std::bad_alloc &) {
        outcome = Outcome::TooLarge;
    } catch (const std::length_error &) {
        outcome = Outcome::TooLarge;
    }

    QString errorText;
    int errorCode = 0;
    switch (outcome) {
    case Outcome::Complete:
    case Outcome::Aborted:
        break;
    case Outcome::Failed:
        errorCode = int(reply->error());
        errorText = reply->errorString();
        break;
    case Outcome::CutShort:
        errorCode = int(QNetworkReply::RemoteHostClosedError);
        errorText = QString::fromLatin1(CutShortText);
        break;
    case Outcome::TimedOut:
        errorCode = int(QNetworkReply::TimeoutError);
        errorText = QString::fromLatin1(TimedOutText);
        break;
    case Outcome::TooLarge:
        errorCode = int(QNetworkReply::UnknownContentError);
        errorText = QString::fromLatin1(TooLargeText);
        break;
    }

    run.reply = nullptr;
    reply->disconnect(&run.loop);
    if (!reply->isFinished())
        reply->abort();
    delete reply;
    m_run = nullptr;

    if (errorCode != 0 && OnError)
        OnError(errorText, errorCode);
    return outcome == Outcome::Complete;
}

} // namespace bench
