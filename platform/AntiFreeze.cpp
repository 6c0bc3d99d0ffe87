// AntiFreeze: the serviced wait in a nested Qt event loop, and the ICMP client's socket wait on it.
#include "AntiFreeze.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <poll.h>

namespace tarvik {

namespace {

// The code with which wake() ends the loop; any other end is QCoreApplication::exit's.
constexpr int WokenCode = 0x54575042;

bool pollReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

ServicedWait::Result ServicedWait::wait()
{
    if (m_ownerGone)
        return OwnerGone;
    m_woken = false;
    m_waiting = true;
    m_loop.exec();
    m_waiting = false;
    if (m_ownerGone)
        return OwnerGone;
    return m_woken ? Woken : Ending;
}

ServicedWait::Result ServicedWait::turn()
{
    QMetaObject::invokeMethod(
        &m_loop, [this] { wake(); }, Qt::QueuedConnection);
    return wait();
}

void ServicedWait::wake()
{
    if (m_waiting) {
        m_woken = true;
        m_loop.exit(WokenCode);
    }
}

IcmpWaiter EventLoopWaiter(std::function<void()> onEnding)
{
    return [onEnding = std::move(onEnding)](int fd, int timeoutMs) -> bool {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return pollReadable(fd, timeoutMs);
        // Nothing here touches the client or its owner after the wait: the client goes on
        // with what it returns, and its owner checks for itself once Ping() is back.
        QElapsedTimer waited;
        waited.start();
        ServicedWait wait;
        bool ready = false;
        // A read notifier also fires on POLLERR, which is how an ICMP error for a ping socket
        // (Time Exceeded, Unreachable) shows: it waits in the error queue, not the data queue.
        QSocketNotifier notifier(qintptr(fd), QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, wait.context(), [&] {
            ready = true;
            notifier.setEnabled(false);
            wait.wake();
        });
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, wait.context(), [&] { wait.wake(); });
        timer.start(timeoutMs);
        if (wait.wait() == ServicedWait::Ending) {
            notifier.setEnabled(false);
            if (onEnding)
                onEnding();
            return pollReadable(fd, int(qMax<qint64>(0, timeoutMs - waited.elapsed())));
        }
        return ready;
    };
}

} // namespace tarvik
