// HandOverListener: the hand-over socket and each request on it watched by socket notifiers.
#include "HandOverListener.h"

#include "SingleInstance.h"

#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

namespace tarvik {

namespace {

constexpr int MaxPending = 8;
constexpr int RequestTimeoutMs = 2000;

// One request being read; it deletes itself when done, when too slow, or with its listener.
class PendingRequest : public QObject {
public:
    // Parented to the listener, so deleting the listener deletes every request still being read,
    // with its notifier.
    PendingRequest(int fd, QObject *listener, const std::function<void(const std::string &)> &onRequest)
        : QObject(listener)
        , m_request(fd)
        , m_notifier(fd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this, onRequest] {
            switch (m_request.read()) {
            // The message is not whole yet: the notifier stays on for the rest.
            case HandOverRequest::State::Waiting:
                return;
            case HandOverRequest::State::Complete:
                onRequest(m_request.message());
                // Answered only after onRequest has returned.
                m_request.answer();
                break;
            case HandOverRequest::State::Failed:
                break;
            }
            // Off before the deferred delete, so no further activation reaches a request that is
            // done.
            m_notifier.setEnabled(false);
            deleteLater();
        });
        // The timer runs in this object's context, so it cannot fire once the request is gone.
        QTimer::singleShot(RequestTimeoutMs, this, [this] {
            m_notifier.setEnabled(false);
            deleteLater();
        });
    }

private:
    HandOverRequest m_request;
    QSocketNotifier m_notifier;
};

} // namespace

std::string RuntimeFolder()
{
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).toStdString();
}

HandOverListener::HandOverListener(SingleInstance &instance, std::function<void(const std::string &)> onRequest,
                                   QObject *parent)
    : QObject(parent)
    , m_instance(instance)
    , m_onRequest(std::move(onRequest))
{
    if (instance.listenFd() < 0)
        return;
    auto *notifier = new QSocketNotifier(instance.listenFd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &HandOverListener::onConnection);
}

void HandOverListener::onConnection()
{
    int fd;
    // Accepts every queued connection in one activation, until acceptPeer returns a negative
    // value.
    while ((fd = m_instance.acceptPeer()) >= 0) {
        // Requests that deleted themselves leave null pointers; dropping them first makes the
        // count cover live requests only.
        m_pending.removeAll(nullptr);
        if (m_pending.size() >= MaxPending)
            delete m_pending.takeFirst().data();
        m_pending.append(new PendingRequest(fd, this, m_onRequest));
    }
}

} // namespace tarvik
