// tst_servicedwait: the serviced wait tells its caller when the owner died inside it or the program is ending.
#include "AntiFreeze.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <memory>
#include <unistd.h>

using namespace tarvik;

namespace {

// An owner as the poster is one: its running work's wait lives on the caller's stack, and its
// destructor tells that wait.
class Owner : public QObject {
public:
    ServicedWait *running = nullptr;
    ~Owner() override
    {
        if (running)
            running->ownerGone();
    }
};

} // namespace

class TestServicedWait : public QObject {
    Q_OBJECT
private slots:
    void ownerDestroyedInside_data();
    void ownerDestroyedInside();
    void programEndingInside();
};

void TestServicedWait::ownerDestroyedInside_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("wait") << "wait";
    QTest::newRow("turn") << "turn";
    QTest::newRow("posted events only") << "pass";
    QTest::newRow("every event") << "full";
}

// A window closed and deleted by an event processed inside the wait: the caller must learn it,
// also when the wait was woken in the same pass, and every later wait says so at once.
void TestServicedWait::ownerDestroyedInside()
{
    QFETCH(QString, how);
    auto *owner = new Owner;
    ServicedWait wait;
    owner->running = &wait;
    QMetaObject::invokeMethod(
        owner, [owner] { delete owner; }, Qt::QueuedConnection);
    QTimer::singleShot(0, wait.context(), [&wait] { wait.wake(); });
    QTimer guard; // a wait that never ends fails the test instead of hanging it
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, wait.context(), [&wait] { wait.wake(); });
    guard.start(5000);

    ServicedWait::Result end = ServicedWait::Woken;
    if (how == "wait")
        end = wait.wait();
    else if (how == "turn")
        end = wait.turn();
    else
        end = wait.pass(how == "full");
    QCOMPARE(end, ServicedWait::OwnerGone);
    QVERIFY(wait.isOwnerGone());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(wait.wait(), ServicedWait::OwnerGone);
    QVERIFY(clock.elapsed() < 1000);
}

// The program told to end inside a wait: the wait says Ending, not Woken, and so does every later
// wait, at once. The echo wait then stops its owner's run and waits for the socket alone, so that
// the client waiting out the echo's time-out does not spin.
void TestServicedWait::programEndingInside()
{
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    ServicedWait::Result first = ServicedWait::Woken, second = ServicedWait::Woken;
    qint64 secondMs = -1, echoMs = -1;
    bool readable = true, dataReadable = false;
    int endingCalls = 0;

    // Run inside the program's own loop, so that its end (and the reset of QCoreApplication::exit)
    // comes as in the program.
    QTimer::singleShot(0, [&] {
        ServicedWait wait;
        QTimer::singleShot(10, [] { QCoreApplication::exit(0); });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, wait.context(), [&wait] { wait.wake(); });
        guard.start(5000);
        first = wait.wait();
        QElapsedTimer clock;
        clock.start();
        second = wait.wait();
        secondMs = clock.elapsed();

        const IcmpWaiter echoWait = EventLoopWaiter([&endingCalls] { ++endingCalls; });
        clock.restart();
        readable = echoWait(pipeFds[0], 300);
        echoMs = clock.elapsed();
        QCOMPARE(::write(pipeFds[1], "x", 1), ssize_t(1));
        dataReadable = echoWait(pipeFds[0], 3000);
    });
    QCoreApplication::exec();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    QCOMPARE(first, ServicedWait::Ending);
    QCOMPARE(second, ServicedWait::Ending);
    QVERIFY2(secondMs < 1000, qPrintable(QString::number(secondMs)));
    QVERIFY(!readable);
    QVERIFY2(echoMs >= 250, qPrintable(QString("the echo wait returned after %1 ms").arg(echoMs)));
    QVERIFY(dataReadable);
    QCOMPARE(endingCalls, 2);
}

QTEST_MAIN(TestServicedWait)
#include "tst_servicedwait.moc"
