// Tests of the traceroute tool with the real echo client and host lookup inside the network lab (tests/e2e/tracelab.py).
#include "Fonts.h"
#include "FormChecks.h"
#include "Messages.h"
#include "TraceWindowView.h"
#include "fmTraceRouteMainU.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

#include <unistd.h>

using namespace tarvik;
using namespace tarvik::cc;
using namespace testsupport;

namespace {

QString labValue(const char *name)
{
    return qEnvironmentVariable(name);
}

} // namespace

// Each test function is one scenario; ctest runs them through tracelab with the lab options they
// need (see tests/control-center/CMakeLists.txt).
class TestTracerouteLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void route();
    void silentHop();
    void unreachable();
    void maxHopsOne();
    void unresolvable();
    void closed();

private:
    template<class T>
    T *child(const char *name) const { return requireChild<T>(m_window.get(), name); }
    void go(const QString &target);
    QStringList log() const { return traceLog(m_window.get()); }
    Rows rows() const { return traceRows(m_window.get()); }
    QStringList routerRow(int hop) const;
    void verifyIdleAfterRun() const;

    QString m_target;
    QStringList m_hops;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<TfmTracertMain> m_window;
};

void TestTracerouteLab::initTestCase()
{
    m_target = labValue("TRACELAB_TARGET");
    if (m_target.isEmpty())
        QSKIP("Runs inside the network lab: tests/e2e/tracelab.py [options] -- tst_traceroute_lab <scenario>");
    m_hops = labValue("TRACELAB_HOPS").split(QLatin1Char(','));
    QCOMPARE(m_hops.size(), 3);
    InstallFontSubstitutions();
}

void TestTracerouteLab::init()
{
    m_messages = std::make_unique<MessageRecorder>();
    m_window = std::make_unique<TfmTracertMain>();
    QVERIFY(showExposed(m_window.get()));
}

void TestTracerouteLab::cleanup()
{
    m_window.reset();
    m_messages.reset();
}

void TestTracerouteLab::go(const QString &target)
{
    child<QLineEdit>("edTarget")->setText(target);
    QVERIFY(m_window->acGo->isEnabled());
    child<QPushButton>("Button1")->click();
}

// Routers send their Time Exceeded with TTL 64, and each router on the way back takes one off.
QStringList TestTracerouteLab::routerRow(int hop) const
{
    return {QString::number(hop), m_hops.at(hop - 1), QStringLiteral("TTL=%1").arg(65 - hop)};
}

void TestTracerouteLab::verifyIdleAfterRun() const
{
    QVERIFY(m_window->acGo->isEnabled());
    QVERIFY(!m_window->acStop->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!m_window->isRunning());
}

// Every hop answers: three routers, then the target.
void TestTracerouteLab::route()
{
    go(m_target);

    QVERIFY2(m_messages->errors.isEmpty(), qPrintable(m_messages->errors.join(QLatin1Char('\n'))));
    const QStringList lines = log();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("resolving ") + m_target);
    QCOMPARE(lines.at(1), m_target + QStringLiteral(" resolved to ") + m_target);
    QVERIFY2(QRegularExpression(QStringLiteral("^response from host %1 in \\d+ millisec\\.$")
                                    .arg(QRegularExpression::escape(m_target)))
                 .match(lines.at(2))
                 .hasMatch(),
             qPrintable(lines.at(2)));

    const Rows shown = rows();
    QCOMPARE(shown.size(), 4);
    for (int hop = 1; hop <= 3; ++hop)
        QCOMPARE(shown.at(hop - 1), routerRow(hop));
    QCOMPARE(shown.at(3).mid(0, 2), QStringList({"4", m_target}));
    QVERIFY2(QRegularExpression(QStringLiteral("^Reached in : \\d+ ms$")).match(shown.at(3).at(2)).hasMatch(),
             qPrintable(shown.at(3).at(2)));
    verifyIdleAfterRun();
}

// A router that stays silent shows as a time-out and the trace goes on past it; the window is
// serviced all through its five-second wait. A second run is stopped while that wait goes on:
// the silent row still comes, and nothing after it.
void TestTracerouteLab::silentHop()
{
    const int silent = labValue("TRACELAB_SILENT_HOP").toInt();
    if (silent < 1 || silent > 3)
        QSKIP("Needs tracelab --silent-hop N");

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    connect(&ticker, &QTimer::timeout, this, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
    });
    sinceTick.start();
    ticker.start(5);
    QElapsedTimer run;
    run.start();
    go(m_target);
    const qint64 elapsed = run.elapsed();
    ticker.stop();

    QVERIFY2(m_messages->errors.isEmpty(), qPrintable(m_messages->errors.join(QLatin1Char('\n'))));
    Rows expected;
    for (int hop = 1; hop <= 3; ++hop)
        expected.append(hop == silent ? QStringList{QString::number(hop), "?.?.?.?", "Timed out."} : routerRow(hop));
    const Rows shown = rows();
    QCOMPARE(shown.size(), 4);
    QCOMPARE(shown.mid(0, 3), expected);
    QCOMPARE(shown.at(3).mid(0, 2), QStringList({"4", m_target}));
    QVERIFY2(elapsed >= 4900, qPrintable(QStringLiteral("the run took %1 ms").arg(elapsed)));
    QVERIFY2(longestGap < 250, qPrintable(QStringLiteral("the GUI stalled for %1 ms").arg(longestGap)));
    verifyIdleAfterRun();

    // Stop one second into the silent probe's wait.
    QElapsedTimer sinceSilentProbe;
    bool stopped = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto *tree = child<QTreeWidget>("lvTrace");
        if (stopped || !m_window->isRunning() || tree->topLevelItemCount() != silent - 1)
            return;
        if (!sinceSilentProbe.isValid())
            sinceSilentProbe.start();
        else if (sinceSilentProbe.elapsed() >= 1000) {
            stopped = true;
            child<QPushButton>("Button2")->click();
        }
    });
    watcher.start(20);
    run.restart();
    go(m_target);
    watcher.stop();

    QVERIFY(stopped);
    QCOMPARE(rows(), expected.mid(0, silent));
    QVERIFY2(run.elapsed() >= 4900, qPrintable(QStringLiteral("the run took %1 ms").arg(run.elapsed())));
    QVERIFY(m_window->FStopRequested);
    verifyIdleAfterRun();
}

// An address that r2 has no route to: the ping names r2, the trace ends at its row.
void TestTracerouteLab::unreachable()
{
    const QString unreachableAddress = labValue("TRACELAB_UNREACHABLE");
    const QString answering = labValue("TRACELAB_UNREACHABLE_HOP");
    QVERIFY(!unreachableAddress.isEmpty());
    QCOMPARE(answering, m_hops.at(1));
    // A router sends Destination Unreachable to one sender at most once a second after its last
    // ICMP to it (the kernel keeps one account per peer for both): let an earlier trace's
    // Time Exceeded from r2 age first.
    QTest::qWait(1100);

    go(unreachableAddress);

    QVERIFY2(m_messages->errors.isEmpty(), qPrintable(m_messages->errors.join(QLatin1Char('\n'))));
    QCOMPARE(log().last(), QStringLiteral("Host %1 reports destination network unreachable.").arg(answering));
    QCOMPARE(rows(), Rows({routerRow(1), {"2", answering, "Destination network unreachable"}}));
    verifyIdleAfterRun();
}

// Max hops 1: the ping's TTL runs out at r1, and the trace sends TTL 1 only.
void TestTracerouteLab::maxHopsOne()
{
    child<QSpinBox>("seMaxHops")->setValue(1);
    go(m_target);

    QVERIFY2(m_messages->errors.isEmpty(), qPrintable(m_messages->errors.join(QLatin1Char('\n'))));
    QCOMPARE(log().last(), QStringLiteral("Hope 1 %1: TTL expired.").arg(m_hops.at(0)));
    QCOMPARE(rows(), Rows({routerRow(1)}));
    verifyIdleAfterRun();
}

// A name that cannot be resolved: the lookup's error in the log, no ping, the old rows kept.
void TestTracerouteLab::unresolvable()
{
    child<QSpinBox>("seMaxHops")->setValue(1);
    go(m_target);
    const Rows before = rows();
    QCOMPARE(before.size(), 1);
    const int linesBefore = log().size();

    go(QStringLiteral("nowhere.invalid"));

    QVERIFY(m_messages->errors.isEmpty());
    const QStringList added = log().mid(linesBefore);
    QVERIFY2(added.size() == 2 || added.size() == 3, qPrintable(added.join(QLatin1Char('|'))));
    QCOMPARE(added.at(0), QStringLiteral("resolving nowhere.invalid"));
    QVERIFY2(QRegularExpression(QStringLiteral("^Socket Error # -?\\d+$")).match(added.at(1)).hasMatch(),
             qPrintable(added.at(1)));
    QCOMPARE(rows(), before);
    QVERIFY(!m_window->FResolved);
    verifyIdleAfterRun();
}

// Neither a ping socket nor a raw socket allowed: the client's error says how to allow one, the
// run ends there and the window stays usable.
void TestTracerouteLab::closed()
{
    if (::geteuid() == 0)
        QFAIL("Runs as an unprivileged user with ping sockets off: tracelab --as-user --ping-sockets off");

    go(m_target);

    QCOMPARE(m_messages->errors.size(), 1);
    const QString message = m_messages->errors.first();
    QVERIFY2(message.contains(QLatin1String("sysctl -w net.ipv4.ping_group_range"))
                 && !message.contains(QLatin1String("setcap")),
             qPrintable(message));
    QCOMPARE(log(), QStringList({QStringLiteral("resolving ") + m_target,
                                 m_target + QStringLiteral(" resolved to ") + m_target}));
    QVERIFY(rows().isEmpty());
    verifyIdleAfterRun();
}

QTEST_MAIN(TestTracerouteLab)
#include "tst_traceroute_lab.moc"
