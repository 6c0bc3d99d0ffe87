// AntiFreeze: the serviced wait (the GUI thread's one nested-loop wait) and the ICMP socket wait on it.
#pragma once

#include "IcmpClient.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace tarvik {

// A wait in a nested event loop, for work that runs in the GUI thread but must not freeze it (the
// form poster, the traceroute's echo).
//
// What may run inside: any event of the program. Every slot, timer and window may act meanwhile,
// including a new call of the waiting code itself, the owner's destructor (a window closed and
// deleted) and anything that ends the work (Abort(), Stop). A notifier or timer that belongs to
// the work should only note what happened and call wake(); the work itself runs again after the
// wait returns, in the caller, so nothing outside re-enters it half-way.
//
// What the caller must check after each wait(), turn() or pass(), before anything else:
// OwnerGone means the object that started the wait is destroyed; return at once without touching
// it (no member, no signal, no box parented to it). Only what lives on the caller's stack is
// still there. Ending means the program is ending: QCoreApplication::exit() ends every running
// event loop and every later one at once, so waiting again would spin; end the work. Woken means
// wake() was called (or a pass is done): look again at what the work noted, including whether it
// was aborted meanwhile.
//
// The owner keeps a pointer to the ServicedWait of the running work (on the caller's stack) and
// calls ownerGone() from its destructor.
class ServicedWait {
public:
    enum Result { Woken,
                  Ending,
                  OwnerGone };

    ServicedWait() = default;
    ServicedWait(const ServicedWait &) = delete;
    ServicedWait &operator=(const ServicedWait &) = delete;

    // Waits until wake() or ownerGone() is called, processing every event meanwhile.
    Result wait();
    // Processes the events that are pending now, once, and returns: a turn of the event loop
    // (Ending when the program is ending).
    Result turn();
    // Processes events without a turn of the loop: full, every pending event including those
    // from outside the process (QCoreApplication::processEvents); otherwise only the program's
    // own posted events, which costs no system call. Never Ending: a pass cannot tell.
    Result pass(bool full)
    {
        if (full)
            QCoreApplication::processEvents();
        else
            QCoreApplication::sendPostedEvents();
        return m_ownerGone ? OwnerGone : Woken;
    }

    // Ends the wait, if one is running. Safe at any time, from anything that runs inside.
    void wake();
    // Called by the owner's destructor: the running wait ends with OwnerGone, and so does every
    // later one.
    void ownerGone()
    {
        m_ownerGone = true;
        wake();
    }
    bool isOwnerGone() const { return m_ownerGone; }
    bool waiting() const { return m_waiting; }

    // The object the work's notifiers and timers connect to, so that their calls end with the wait.
    QObject *context() { return &m_loop; }

private:
    QEventLoop m_loop;
    bool m_waiting = false;
    bool m_woken = false;
    bool m_ownerGone = false;
};

// A waiter for IcmpClient::setWaiter that waits for the socket in a ServicedWait, so the program's
// events go on while the answer is awaited. Once the program is ending it calls onEnding (the
// owner's cue to stop sending) and waits for the socket alone: the event loop would return at
// once, and the client, waiting again, would spin until its time-out.
IcmpWaiter EventLoopWaiter(std::function<void()> onEnding = {});

} // namespace tarvik
