// AntiFreeze: the ICMP client's wait run inside a local Qt event loop, so the GUI goes on meanwhile.
#include "AntiFreeze.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <poll.h>

namespace tarvik {

IcmpWaiter EventLoopWaiter()
{
    return [](int fd, int timeoutMs) -> bool {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) {
            pollfd p{fd, POLLIN, 0};
            return ::poll(&p, 1, timeoutMs) > 0;
        }
        QEventLoop loop;
        bool ready = false;
        // A read notifier also fires on POLLERR, which is how an ICMP error for a ping socket
        // (Time Exceeded, Unreachable) shows: it waits in the error queue, not the data queue.
        QSocketNotifier notifier(qintptr(fd), QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
            ready = true;
            notifier.setEnabled(false);
            loop.quit();
        });
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        loop.exec();
        return ready;
    };
}

} // namespace tarvik
