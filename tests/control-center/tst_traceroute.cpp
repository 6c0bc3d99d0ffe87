// Tests of the traceroute tool (TfmTracertMain) with a scripted echo client and host lookup.
#include "Fonts.h"
#include "FormChecks.h"
#include "HostLookup.h"
#include "IcmpClient.h"
#include "Messages.h"
#include "ProviderEndpoints.h"
#include "TraceWindowView.h"
#include "fmTraceRouteMainU.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace tarvik;
using namespace tarvik::cc;
using namespace testsupport;

namespace {

using Status = TReplyStatusTypes;

TReplyStatus reply(Status type, const char *from, int rtt = 0, int ttl = 0)
{
    TReplyStatus r;
    r.ReplyStatusType = type;
    r.FromIpAddress = from;
    r.MsRoundTripTime = rtt;
    r.TimeToLive = ttl;
    return r;
}
TReplyStatus echo(const char *from, int rtt) { return reply(Status::rsEcho, from, rtt, 60); }
TReplyStatus expired(const char *from, int ttl) { return reply(Status::rsErrorTTLExceeded, from, 1, ttl); }
TReplyStatus unreachable(const char *from) { return reply(Status::rsErrorUnreachable, from, 1, 62); }
TReplyStatus timedOut() { return reply(Status::rsTimeOut, "0.0.0.0"); }

// One echo request as the client saw it, with the window's state while it was awaited.
struct Probe {
    std::string host;
    int ttl;
    int receiveTimeout;
    bool goEnabled;
    bool stopEnabled;
    bool hourglass;
};

// An echo client that answers from a script; past its end every request times out. `during`
// runs while a request is "awaited", as the user's clicks would through the serviced wait.
class ScriptedClient : public IcmpEchoClient {
public:
    struct Step {
        TReplyStatus reply;
        const char *failure = nullptr; // thrown as IcmpError instead of answering
    };

    void Ping() override
    {
        const QCursor *cursor = QApplication::overrideCursor();
        probes.push_back({Host, TTL, ReceiveTimeout, window->acGo->isEnabled(), window->acStop->isEnabled(),
                          cursor && cursor->shape() == Qt::WaitCursor});
        ReceiveTimeout = 1; // the value a request leaves behind must not be relied on
        if (during)
            during(int(probes.size()));
        if (script.empty()) {
            ReplyStatus = timedOut();
            return;
        }
        const Step step = script.front();
        script.pop_front();
        if (step.failure)
            throw IcmpError(step.failure);
        ReplyStatus = step.reply;
    }

    void answer(std::initializer_list<TReplyStatus> replies)
    {
        for (const TReplyStatus &r : replies)
            script.push_back({r});
    }

    TfmTracertMain *window = nullptr;
    std::deque<Step> script;
    std::vector<Probe> probes;
    std::function<void(int probe)> during; // probe counts from 1 (the ping, then the trace's)
};

const char *const MoreText = "When contacting us about lag or outages, we ask that you run \r\n"
                             "traceroute on your computer and copy and paste the output to \r\n"
                             "an e-mail to us so that we can understand where the source of \r\n"
                             "the problem is. This is important because in many cases, the \r\n"
                             "traceroute will show you that the outage or lag may be on your \r\n"
                             "Internet Service Provider's (ISP's) network, or the Internet \r\n"
                             "backbone itself, both of which would be outside of our network \r\n"
                             "and our control. However, traceroute will also show when it is \r\n"
                             "our problem if it shows high pings or outages in our network. ";

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

Q_DECLARE_METATYPE(Rows)

class TestTraceroute : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newWindow();
    void controls_data();
    void controls();
    void labelsNotClipped();
    void tabOrderAndNames_data();
    void tabOrderAndNames();
    void everyControlNamedAndReached();
    void enterStartsNothing();
    void targetAndKeys_data();
    void targetAndKeys();
    void more();

    void statuses_data();
    void statuses();
    void twoRouters();
    void maxHops_data();
    void maxHops();
    void maxHopsNotANumber_data();
    void maxHopsNotANumber();
    void maxHopsReadEachPass_data();
    void maxHopsReadEachPass();
    void unreachableEndsTrace();
    void unresolvable_data();
    void unresolvable();
    void stop_data();
    void stop();
    void stopBeforeGo();
    void targetEditDuringRun();
    void eventsServicedBetweenSteps();
    void twoRuns();
    void failure_data();
    void failure();
    void closeDuringRun_data();
    void closeDuringRun();
    void lvTraceCompare_data();
    void lvTraceCompare();
    void realClientOpensNothingUntilGo();

private:
    template<class T>
    T *child(const char *name) const { return requireChild<T>(m_window.get(), name); }
    std::string resolve(const std::string &name);
    void go();
    void setTarget(const QString &target) { child<QLineEdit>("edTarget")->setText(target); }
    QStringList log() const { return traceLog(m_window.get()); }
    Rows rows() const { return traceRows(m_window.get()); }
    QList<int> ttls() const;
    bool showActive() { return testsupport::showActive(m_window.get()); }
    void grabTo(const QString &fileName);

    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<TfmTracertMain> m_window;
    ScriptedClient *m_client = nullptr;
    QStringList m_lookups;
    std::function<void()> m_duringLookup;
};

void TestTraceroute::initTestCase()
{
    InstallFontSubstitutions();
}

void TestTraceroute::init()
{
    m_messages = std::make_unique<MessageRecorder>();
    m_lookups.clear();
    m_duringLookup = nullptr;
    auto client = std::make_unique<ScriptedClient>();
    m_client = client.get();
    m_window = std::make_unique<TfmTracertMain>(nullptr, std::move(client),
                                                [this](const std::string &name) { return resolve(name); });
    m_client->window = m_window.get();
}

void TestTraceroute::cleanup()
{
    m_window.reset();
    m_messages.reset();
    QVERIFY2(!QApplication::overrideCursor(), "a run left its hourglass behind");
}

// The hosts the scripted lookup knows; a dotted address comes back as it is.
std::string TestTraceroute::resolve(const std::string &name)
{
    m_lookups.append(QString::fromStdString(name));
    if (m_duringLookup)
        m_duringLookup();
    if (name == "target.example")
        return "192.0.2.30";
    if (name == "other.example")
        return "198.51.100.7";
    if (name == "broken.example")
        throw std::runtime_error("Out of memory while looking up broken.example");
    if (name == "bare.invalid")
        throw SocketError(11004, "");
    if (!name.empty() && QString::fromStdString(name).front().isDigit())
        return name;
    throw SocketError(11001, "Host not found.");
}

void TestTraceroute::go()
{
    QVERIFY(m_window->acGo->isEnabled());
    child<QPushButton>("Button1")->click();
}

QList<int> TestTraceroute::ttls() const
{
    QList<int> result;
    for (const Probe &p : m_client->probes)
        result.append(p.ttl);
    return result;
}

// Set TARVIK_GRAB_DIR to keep a picture of the window after a run, to look at what a user sees.
void TestTraceroute::grabTo(const QString &fileName)
{
    const QString dir = qEnvironmentVariable("TARVIK_GRAB_DIR");
    if (!dir.isEmpty())
        m_window->grab().save(dir + QLatin1Char('/') + fileName);
}

void TestTraceroute::newWindow()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Traceroute Tool"));
    QCOMPARE(m_window->size(), QSize(638, 447));
    QCOMPARE(m_window->minimumWidth(), 638);
    QCOMPARE(m_window->maximumWidth(), 638);
    QVERIFY(m_window->minimumHeight() < 447);
    QVERIFY(m_window->maximumHeight() > 2000);

    const Qt::WindowFlags flags = m_window->windowFlags();
    QCOMPARE(m_window->windowType(), Qt::Window); // made without an owner: a window of its own
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(m_window->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(m_window->font().pointSize(), 8);

    // Idle: default target, 30 hops, nothing logged or traced, both commands enabled.
    QCOMPARE(child<QLineEdit>("edTarget")->text(), QString::fromUtf8(ProviderEndpoints::TraceDefaultHost));
    auto *hops = child<QSpinBox>("seMaxHops");
    QCOMPARE(hops->minimum(), 1);
    QCOMPARE(hops->maximum(), 255);
    QCOMPARE(hops->value(), 30);
    QCOMPARE(child<QListWidget>("lbLog")->count(), 0);
    QCOMPARE(child<QTreeWidget>("lvTrace")->topLevelItemCount(), 0);
    QVERIFY(m_window->acGo->isEnabled());
    QVERIFY(m_window->acStop->isEnabled());
    for (QAction *action : {m_window->acResolve, m_window->acPing, m_window->acTrace})
        QVERIFY(action->isEnabled());
    QVERIFY(!m_window->FResolved);
    QVERIFY(!m_window->FStopRequested);
    QVERIFY(m_window->FTargetIP.isEmpty());

    // The hop list: a read-only report of three columns, whole rows selected.
    auto *trace = child<QTreeWidget>("lvTrace");
    QCOMPARE(trace->columnCount(), 3);
    const QTreeWidgetItem *header = trace->headerItem();
    QCOMPARE(QStringList({header->text(0), header->text(1), header->text(2)}),
             QStringList({"Hop #", "IP", "Note"}));
    QCOMPARE(trace->columnWidth(1), 100);
    QCOMPARE(trace->columnWidth(2), 150);
    QCOMPARE(trace->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(trace->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(!trace->rootIsDecorated());

    // Centred on the screen when shown.
    m_window->move(0, 0);
    QVERIFY(showExposed(m_window.get()));
    const QString off = offCentre(m_window.get());
    QVERIFY2(off.isEmpty(), qPrintable(off));

    // The layout: the band, the input column and the two lists around them.
    QCOMPARE(child<QWidget>("Panel1")->height(), 87);
    QCOMPARE(child<QWidget>("Panel2")->size(), QSize(297, 105));
    QCOMPARE(child<QWidget>("edTarget")->width(), 169);
    QCOMPARE(child<QWidget>("seMaxHops")->width(), 169);
    QCOMPARE(child<QWidget>("Button1")->size(), QSize(75, 25));
    QCOMPARE(child<QWidget>("Button2")->size(), QSize(75, 25));
    QVERIFY(child<QWidget>("Button2")->x() > child<QWidget>("Button1")->geometry().right());
    auto *more = child<QToolButton>("SpeedButton1");
    QCOMPARE(more->geometry(), QRect(161, 63, 61, 17));
    QVERIFY(more->autoRaise());
    QCOMPARE(child<QLabel>("Label3")->width(), 602);
    QCOMPARE(child<QLabel>("Label4")->width(), 568);
    QVERIFY(child<QLabel>("Label4")->y() > child<QLabel>("Label3")->geometry().bottom());
    auto *logList = child<QListWidget>("lbLog");
    QCOMPARE(logList->mapTo(m_window.get(), QPoint(0, 0)).x(), 0);
    QCOMPARE(logList->width(), 297);
    QCOMPARE(trace->mapTo(m_window.get(), QPoint(0, 0)).x(), 297);
    QCOMPARE(trace->mapTo(m_window.get(), QPoint(trace->width(), 0)).x(), 638);

    // Height is free: the lists take what the window gains.
    const int listHeight = logList->height();
    m_window->resize(638, 600);
    QTRY_COMPARE(logList->height(), listHeight + 153);
}

void TestTraceroute::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label3") << "Label3"
                            << "This tool lets you view the route that your Internet data travels in order to "
                               "reach another Internet site. It also provides ping response times for each "
                               "\"hop\" along the way and is useful for finding out why Internet access is slow. ";
    QTest::newRow("Label4") << "Label4"
                            << "In short: If you're visiting a Web site and pages are appearing slowly, you can "
                               "use traceroute to figure out where the longest delays are occurring.";
    QTest::newRow("Label1") << "Label1"
                            << "Target Host:";
    QTest::newRow("Label2") << "Label2"
                            << "Max number of hops:";
    QTest::newRow("SpeedButton1") << "SpeedButton1"
                                  << "..more";
    QTest::newRow("Button1") << "Button1"
                             << "&Go";
    QTest::newRow("Button2") << "Button2"
                             << "&Stop";
}

void TestTraceroute::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    QWidget *widget = m_window->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(shownText(widget), text);
}

void TestTraceroute::labelsNotClipped()
{
    QVERIFY(showExposed(m_window.get()));
    const QList<QLabel *> labels = m_window->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 4);
    for (QLabel *label : labels) {
        const QString clipped = clipping(label);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped));
        const QString overlap = reachesIntoBuddy(label);
        QVERIFY2(overlap.isEmpty(), qPrintable(overlap));
    }

    // "..more" follows the end of the explanation's last line and covers none of its text.
    auto *label4 = child<QLabel>("Label4");
    auto *more = child<QToolButton>("SpeedButton1");
    QTextLayout layout(label4->text(), label4->font());
    layout.beginLayout();
    QTextLine last;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label4->width());
        last = line;
        ++lines;
    }
    layout.endLayout();
    const int textEnd = label4->x() + int(last.naturalTextWidth());
    const int captionStart = more->x() + (more->width() - more->fontMetrics().horizontalAdvance(more->text())) / 2;
    QVERIFY2(textEnd < captionStart && textEnd > captionStart - 60,
             qPrintable(QStringLiteral("Label4 ends at %1, the caption starts at %2").arg(textEnd).arg(captionStart)));
    QVERIFY(more->geometry().bottom() < label4->parentWidget()->height());
    const int lineHeight = label4->fontMetrics().height();
    QVERIFY2(qAbs(label4->y() + (lines - 1) * lineHeight - more->y()) <= 4, "the button is off the last line");
}

void TestTraceroute::tabOrderAndNames_data()
{
    addTabCycleRows({"edTarget", "seMaxHops", "Button1", "Button2", "lbLog", "lvTrace", "SpeedButton1"});
}

void TestTraceroute::tabOrderAndNames()
{
    QFETCH(QString, from);
    QFETCH(QString, to);

    QVERIFY(showActive());
    QCOMPARE(tabFrom(m_window.get(), from), to);

    // Every control a screen reader lands on has a name.
    const QList<std::pair<const char *, const char *>> names = {
        {"edTarget", "Target Host:"}, {"seMaxHops", "Max number of hops:"}, {"lbLog", "Log"}, {"lvTrace", "Hop list"}};
    for (const auto &[control, name] : names)
        QCOMPARE(accessibleName(child<QWidget>(control)), QString::fromLatin1(name));
    QCOMPARE(child<QLabel>("Label1")->buddy(), child<QWidget>("edTarget"));
    QCOMPARE(child<QLabel>("Label2")->buddy(), child<QWidget>("seMaxHops"));
}

// A keyboard and screen reader's walk through the window: every control, "..more" included, is
// reached with Tab and has a name.
void TestTraceroute::everyControlNamedAndReached()
{
    QVERIFY(showActive());
    QCOMPARE(keyboardAndNameFaults(m_window.get()), QStringList());
}

// There is no default button: Enter in the target starts no run.
void TestTraceroute::enterStartsNothing()
{
    for (const char *name : {"Button1", "Button2"}) {
        QVERIFY(!child<QPushButton>(name)->isDefault());
        QVERIFY(!child<QPushButton>(name)->autoDefault());
    }
    QVERIFY(showActive());
    child<QLineEdit>("edTarget")->setFocus();
    QTest::keyClick(child<QLineEdit>("edTarget"), Qt::Key_Return);
    QTest::keyClick(child<QLineEdit>("edTarget"), Qt::Key_Enter);
    QVERIFY(log().isEmpty());
    QVERIFY(m_lookups.isEmpty());
    QVERIFY(m_window->isVisible());
}

void TestTraceroute::targetAndKeys_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("how"); // how the run is started, and what follows it
    QTest::addColumn<QStringList>("lookups");
    QTest::addColumn<QStringList>("logStart");

    const QStringList name{"resolving target.example", "target.example resolved to 192.0.2.30"};
    // Pasted with blanks: they are no part of the name, in the lookup nor in the log.
    QTest::newRow("blanks around an address") << " 127.0.0.1 "
                                              << "click" << QStringList{"127.0.0.1"}
                                              << QStringList{"resolving 127.0.0.1", "127.0.0.1 resolved to 127.0.0.1"};
    QTest::newRow("tab and blanks around a name") << "\t target.example  "
                                                  << "click" << QStringList{"target.example"} << name;
    // A focused button acts on Return and Enter, as every other button of the program does.
    QTest::newRow("Return on focused Go") << "target.example"
                                          << "return on Go" << QStringList{"target.example"} << name;
    QTest::newRow("Enter on focused Go") << "target.example"
                                         << "enter on Go" << QStringList{"target.example"} << name;
    QTest::newRow("Return on focused Stop during the run")
        << "target.example"
        << "return on Stop" << QStringList{"target.example"} << name;
    // No cancel button: Esc after a finished run keeps the window, its log and its hops.
    QTest::newRow("Esc in the target after a run") << "target.example"
                                                   << "esc in target" << QStringList{"target.example"} << name;
    QTest::newRow("Esc on focused Go after a run") << "target.example"
                                                   << "esc on Go" << QStringList{"target.example"} << name;
    QTest::newRow("Esc during the run") << "target.example"
                                        << "esc during run" << QStringList{"target.example"} << name;
}

void TestTraceroute::targetAndKeys()
{
    QFETCH(QString, target);
    QFETCH(QString, how);
    QFETCH(QStringList, lookups);
    QFETCH(QStringList, logStart);

    m_client->answer({echo("192.0.2.30", 12), expired("10.0.0.1", 64), expired("10.0.0.2", 63), echo("192.0.2.30", 11)});
    setTarget(target);
    QVERIFY(showActive());
    auto *goButton = child<QPushButton>("Button1");
    auto *stopButton = child<QPushButton>("Button2");
    if (how == QLatin1String("return on Stop")) {
        m_client->during = [&](int probe) {
            if (probe != 2)
                return;
            stopButton->setFocus();
            QTest::keyClick(stopButton, Qt::Key_Return);
        };
    } else if (how == QLatin1String("esc during run")) {
        m_client->during = [&](int probe) {
            if (probe == 2)
                QTest::keyClick(child<QLineEdit>("edTarget"), Qt::Key_Escape);
        };
    }
    if (how == QLatin1String("click") || how.startsWith(QLatin1String("esc"))) {
        go();
    } else {
        goButton->setFocus();
        QTest::keyClick(goButton, how == QLatin1String("enter on Go") ? Qt::Key_Enter : Qt::Key_Return);
    }

    QCOMPARE(m_lookups, lookups);
    QCOMPARE(log().mid(0, logStart.size()), logStart);
    if (how == QLatin1String("return on Stop")) {
        QVERIFY(m_window->FStopRequested);
        QCOMPARE(ttls(), QList<int>({30, 1}));
    } else if (how != QLatin1String("click")) {
        QCOMPARE(ttls(), QList<int>({30, 1, 2, 3}));
    }

    const QStringList logAfterRun = log();
    const Rows rowsAfterRun = rows();
    if (how == QLatin1String("esc in target")) {
        child<QLineEdit>("edTarget")->setFocus();
        QTest::keyClick(child<QLineEdit>("edTarget"), Qt::Key_Escape);
    } else if (how == QLatin1String("esc on Go")) {
        goButton->setFocus();
        QTest::keyClick(goButton, Qt::Key_Escape);
    }
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->result(), 0);
    QCOMPARE(log(), logAfterRun);
    QCOMPARE(rows(), rowsAfterRun);
    QVERIFY(m_messages->errors.isEmpty());
}

void TestTraceroute::more()
{
    QVERIFY(showExposed(m_window.get()));
    QTest::mouseClick(child<QToolButton>("SpeedButton1"), Qt::LeftButton);
    QCOMPARE(m_messages->informations, QStringList{QString::fromLatin1(MoreText)});
    QVERIFY(m_messages->errors.isEmpty());
}

// Each answer as the ping logs it and as the trace shows it. Max hops 3: the trace goes on to
// hops 2 and 3 (they time out) unless the answer ends it.
void TestTraceroute::statuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QStringList>("firstRow");
    QTest::addColumn<int>("rowCount");

    QTest::newRow("echo reply") << int(Status::rsEcho) << "response from host 192.0.2.30 in 17 millisec."
                                << QStringList{"1", "192.0.2.30", "Reached in : 17 ms"} << 1;
    QTest::newRow("error") << int(Status::rsError) << "Unknown error."
                           << QStringList{"1", "10.9.9.9", "Unknown error."} << 3;
    QTest::newRow("timed out") << int(Status::rsTimeOut) << "Timed out."
                               << QStringList{"1", "?.?.?.?", "Timed out."} << 3;
    QTest::newRow("destination unreachable")
        << int(Status::rsErrorUnreachable) << "Host 10.9.9.9 reports destination network unreachable."
        << QStringList{"1", "10.9.9.9", "Destination network unreachable"} << 1;
    QTest::newRow("TTL expired") << int(Status::rsErrorTTLExceeded) << "Hope 3 10.9.9.9: TTL expired."
                                 << QStringList{"1", "10.9.9.9", "TTL=61"} << 3;
}

void TestTraceroute::statuses()
{
    QFETCH(int, status);
    QFETCH(QString, logLine);
    QFETCH(QStringList, firstRow);
    QFETCH(int, rowCount);

    const Status type = Status(status);
    const char *from = type == Status::rsEcho ? "192.0.2.30" : type == Status::rsTimeOut ? "0.0.0.0"
                                                                                         : "10.9.9.9";
    const TReplyStatus answer = reply(type, from, 17, 61);
    m_client->answer({answer, answer});
    setTarget(QStringLiteral("target.example"));
    child<QSpinBox>("seMaxHops")->setValue(3);

    go();

    QCOMPARE(log(), QStringList({"resolving target.example", "target.example resolved to 192.0.2.30", logLine}));
    const Rows shown = rows();
    QCOMPARE(shown.size(), rowCount);
    QCOMPARE(shown.first(), firstRow);
    for (int i = 1; i < shown.size(); ++i)
        QCOMPARE(shown[i], QStringList({QString::number(i + 1), "?.?.?.?", "Timed out."}));
    QVERIFY(m_messages->errors.isEmpty());
}

void TestTraceroute::twoRouters()
{
    m_client->answer({echo("192.0.2.30", 12), expired("10.0.0.1", 64), expired("10.0.0.2", 63), echo("192.0.2.30", 11),
                      echo("192.0.2.30", 99)});
    // A second Go during the run is not taken.
    m_client->during = [this](int) { child<QPushButton>("Button1")->click(); };
    setTarget(QStringLiteral("target.example"));

    go();

    QCOMPARE(log(), QStringList({"resolving target.example", "target.example resolved to 192.0.2.30",
                                 "response from host 192.0.2.30 in 12 millisec."}));
    QCOMPARE(rows(), Rows({{"1", "10.0.0.1", "TTL=64"}, {"2", "10.0.0.2", "TTL=63"}, {"3", "192.0.2.30", "Reached in : 11 ms"}}));
    QCOMPARE(m_lookups, QStringList{"target.example"});
    QCOMPARE(ttls(), QList<int>({30, 1, 2, 3}));
    for (const Probe &p : m_client->probes) {
        QCOMPARE(p.host, std::string("192.0.2.30"));
        QCOMPARE(p.receiveTimeout, 5000);
        QVERIFY(!p.goEnabled);
        QVERIFY(p.stopEnabled);
        QVERIFY(p.hourglass);
    }
    QVERIFY(m_window->FResolved);
    QCOMPARE(m_window->FTargetIP, QStringLiteral("192.0.2.30"));
    QVERIFY(m_window->acGo->isEnabled());
    QVERIFY(!m_window->acStop->isEnabled());
    QVERIFY(child<QPushButton>("Button1")->isEnabled());
    QVERIFY(!child<QPushButton>("Button2")->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(m_messages->errors.isEmpty());

    QVERIFY(showExposed(m_window.get()));
    grabTo(QStringLiteral("traceroute-two-routers.png"));
}

// Nobody answers: one row per TTL up to max hops and not one more, in hop order.
void TestTraceroute::maxHops_data()
{
    QTest::addColumn<int>("hops");

    QTest::newRow("1") << 1;
    QTest::newRow("30") << 30;
    QTest::newRow("255") << 255;
}

void TestTraceroute::maxHops()
{
    QFETCH(int, hops);

    // With one hop the ping names the first router; otherwise it times out like the rest.
    if (hops == 1)
        m_client->answer({expired("10.0.0.1", 64), expired("10.0.0.1", 64)});
    child<QSpinBox>("seMaxHops")->setValue(hops);
    setTarget(QStringLiteral("192.0.2.30"));

    go();

    QCOMPARE(log().last(), hops == 1 ? QStringLiteral("Hope 1 10.0.0.1: TTL expired.") : QStringLiteral("Timed out."));
    QList<int> expectedTtls{hops};
    for (int ttl = 1; ttl <= hops; ++ttl)
        expectedTtls.append(ttl);
    QCOMPARE(ttls(), expectedTtls);
    const Rows shown = rows();
    QCOMPARE(shown.size(), hops);
    for (int i = 0; i < hops; ++i) {
        const QStringList expected = hops == 1 ? QStringList{"1", "10.0.0.1", "TTL=64"}
                                               : QStringList{QString::number(i + 1), "?.?.?.?", "Timed out."};
        QCOMPARE(shown[i], expected);
    }
}

void TestTraceroute::maxHopsNotANumber_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("letters") << "abc";
}

// A max-hops text that is not a number reads as 1, for the ping and for the trace.
void TestTraceroute::maxHopsNotANumber()
{
    QFETCH(QString, text);

    auto *edit = child<QSpinBox>("seMaxHops")->findChild<QLineEdit *>();
    QVERIFY(edit);
    edit->setText(text);
    QCOMPARE(child<QSpinBox>("seMaxHops")->text(), text);
    setTarget(QStringLiteral("192.0.2.30"));

    go();

    QCOMPARE(ttls(), QList<int>({1, 1}));
    QCOMPARE(rows(), Rows({{"1", "?.?.?.?", "Timed out."}}));
}

// Max hops is read afresh at the end of every pass: a change during the trace takes effect at once.
void TestTraceroute::maxHopsReadEachPass_data()
{
    QTest::addColumn<int>("atProbe");
    QTest::addColumn<int>("newValue");
    QTest::addColumn<int>("rowCount");

    QTest::newRow("raised during hop 2") << 3 << 40 << 40;
    QTest::newRow("lowered to 4 during hop 2") << 3 << 4 << 4;
    QTest::newRow("lowered below n during hop 3") << 4 << 2 << 3;
}

void TestTraceroute::maxHopsReadEachPass()
{
    QFETCH(int, atProbe);
    QFETCH(int, newValue);
    QFETCH(int, rowCount);

    child<QSpinBox>("seMaxHops")->setValue(10);
    m_client->during = [&](int probe) {
        if (probe == atProbe)
            child<QSpinBox>("seMaxHops")->setValue(newValue);
    };
    setTarget(QStringLiteral("192.0.2.30"));

    go();

    QCOMPARE(rows().size(), rowCount);
    QCOMPARE(ttls().first(), 10);
    QCOMPARE(ttls().last(), rowCount);
}

void TestTraceroute::unreachableEndsTrace()
{
    m_client->answer({unreachable("10.0.0.5"), expired("10.0.0.1", 64), expired("10.0.0.2", 63), expired("10.0.0.3", 62),
                      expired("10.0.0.4", 61), unreachable("10.0.0.5"), echo("192.0.2.30", 5)});
    setTarget(QStringLiteral("target.example"));

    go();

    QCOMPARE(log().last(), QStringLiteral("Host 10.0.0.5 reports destination network unreachable."));
    QCOMPARE(rows(), Rows({{"1", "10.0.0.1", "TTL=64"},
                           {"2", "10.0.0.2", "TTL=63"},
                           {"3", "10.0.0.3", "TTL=62"},
                           {"4", "10.0.0.4", "TTL=61"},
                           {"5", "10.0.0.5", "Destination network unreachable"}}));
    QCOMPARE(ttls(), QList<int>({30, 1, 2, 3, 4, 5}));
    QVERIFY(m_window->acGo->isEnabled());
    QVERIFY(!m_window->acStop->isEnabled());
}

// A failed lookup ends the run normally: its message in the log, no ping, the old rows kept.
void TestTraceroute::unresolvable_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("with description") << "nowhere.invalid"
                                      << QStringList{"resolving nowhere.invalid", "Socket Error # 11001", "Host not found."};
    QTest::newRow("without description") << "bare.invalid"
                                         << QStringList{"resolving bare.invalid", "Socket Error # 11004"};
}

void TestTraceroute::unresolvable()
{
    QFETCH(QString, target);
    QFETCH(QStringList, lines);

    m_client->answer({echo("192.0.2.30", 3), expired("10.0.0.1", 64), echo("192.0.2.30", 4)});
    setTarget(QStringLiteral("target.example"));
    go();
    const QStringList before = log();
    const Rows rowsBefore = rows();
    QCOMPARE(rowsBefore.size(), 2);

    setTarget(target);
    go();

    QCOMPARE(log(), before + lines);
    QCOMPARE(rows(), rowsBefore);
    QCOMPARE(m_client->probes.size(), size_t(3));
    QVERIFY(!m_window->FResolved);
    QCOMPARE(m_window->FTargetIP, QStringLiteral("192.0.2.30"));
    QVERIFY(m_window->acGo->isEnabled());
    QVERIFY(!m_window->acStop->isEnabled());
    QVERIFY(m_messages->errors.isEmpty());
}

// Stop is looked at after the resolution, after the ping and after each pass; a probe being
// awaited still gets its row.
void TestTraceroute::stop_data()
{
    QTest::addColumn<int>("atProbe"); // 0: during the lookup
    QTest::addColumn<QStringList>("logTail");
    QTest::addColumn<int>("probeCount");
    QTest::addColumn<Rows>("expectedRows");

    const Rows earlier{{"1", "10.0.0.1", "TTL=64"}, {"2", "192.0.2.30", "Reached in : 4 ms"}};
    QTest::newRow("during the lookup") << 0 << QStringList{"target.example resolved to 192.0.2.30"} << 0 << earlier;
    QTest::newRow("during the ping") << 1 << QStringList{"Timed out."} << 1 << earlier;
    QTest::newRow("during the third probe")
        << 4 << QStringList{"Timed out."} << 4
        << Rows{{"1", "?.?.?.?", "Timed out."}, {"2", "?.?.?.?", "Timed out."}, {"3", "?.?.?.?", "Timed out."}};
}

void TestTraceroute::stop()
{
    QFETCH(int, atProbe);
    QFETCH(QStringList, logTail);
    QFETCH(int, probeCount);
    QFETCH(Rows, expectedRows);

    // An earlier run leaves rows that only a trace removes.
    m_client->answer({echo("192.0.2.30", 3), expired("10.0.0.1", 64), echo("192.0.2.30", 4)});
    setTarget(QStringLiteral("target.example"));
    go();
    m_client->probes.clear();

    auto pressStop = [this] { child<QPushButton>("Button2")->click(); };
    if (atProbe == 0)
        m_duringLookup = pressStop;
    m_client->during = [&](int probe) {
        if (probe == atProbe)
            pressStop();
    };

    go();

    QCOMPARE(log().mid(log().size() - logTail.size()), logTail);
    QCOMPARE(int(m_client->probes.size()), probeCount);
    QCOMPARE(rows(), expectedRows);
    QVERIFY(m_window->FStopRequested);
    QVERIFY(m_window->acGo->isEnabled());
    QVERIFY(!m_window->acStop->isEnabled());
    QVERIFY(child<QPushButton>("Button1")->isEnabled());
    QVERIFY(!child<QPushButton>("Button2")->isEnabled());
}

// Stop while idle only disables Stop; the next Go clears the request.
void TestTraceroute::stopBeforeGo()
{
    child<QPushButton>("Button2")->click();
    QVERIFY(m_window->FStopRequested);
    QVERIFY(!m_window->acStop->isEnabled());
    QVERIFY(!child<QPushButton>("Button2")->isEnabled());

    m_client->answer({echo("192.0.2.30", 3), expired("10.0.0.1", 64), expired("10.0.0.2", 63), echo("192.0.2.30", 4)});
    setTarget(QStringLiteral("target.example"));
    go();

    QCOMPARE(rows().size(), 3);
    QVERIFY(!m_window->FStopRequested);
    QVERIFY(m_client->probes.front().stopEnabled);
}

// Editing the target clears FResolved but the running trace keeps going to the resolved address.
void TestTraceroute::targetEditDuringRun()
{
    bool resolvedAfterEdit = true;
    m_client->during = [&](int probe) {
        if (probe == 2) {
            setTarget(QStringLiteral("other.example"));
            resolvedAfterEdit = m_window->FResolved;
        }
    };
    child<QSpinBox>("seMaxHops")->setValue(4);
    setTarget(QStringLiteral("target.example"));

    go();

    QVERIFY(!resolvedAfterEdit);
    QCOMPARE(rows().size(), 4);
    for (const Probe &p : m_client->probes)
        QCOMPARE(p.host, std::string("192.0.2.30"));
    QCOMPARE(m_window->FTargetIP, QStringLiteral("192.0.2.30"));

    // The next Go resolves the new text.
    m_client->probes.clear();
    go();
    QCOMPARE(m_lookups, QStringList({"target.example", "other.example"}));
    QCOMPARE(m_client->probes.front().host, std::string("198.51.100.7"));
    QCOMPARE(log().mid(log().size() - 3, 2),
             QStringList({"resolving other.example", "other.example resolved to 198.51.100.7"}));
}

// Pending events are processed after the first log line, after the ping and after every pass.
void TestTraceroute::eventsServicedBetweenSteps()
{
    int posted = 0;
    int delivered = 0;
    QStringList missed;
    auto post = [&] {
        ++posted;
        QTimer::singleShot(0, m_window.get(), [&] { ++delivered; });
    };
    auto check = [&](const QString &where) {
        if (delivered != posted)
            missed.append(where);
    };
    post();
    // The lookup blocks: what comes meanwhile waits for the ping's serviced wait.
    m_duringLookup = [&] {
        if (log() != QStringList{"resolving target.example"})
            missed.append(QStringLiteral("the first log line"));
        check(QStringLiteral("the lookup"));
    };
    m_client->during = [&](int probe) {
        check(QStringLiteral("probe %1").arg(probe));
        post();
    };
    child<QSpinBox>("seMaxHops")->setValue(4);
    setTarget(QStringLiteral("target.example"));

    go();

    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QStringLiteral(", "))));
    QCOMPARE(posted, 6);
}

// Two runs in one window: the log holds both, the hop list the second trace only.
void TestTraceroute::twoRuns()
{
    m_client->answer({echo("192.0.2.30", 7), expired("10.0.0.1", 64), echo("192.0.2.30", 8),
                      echo("198.51.100.7", 20), echo("198.51.100.7", 21)});
    setTarget(QStringLiteral("target.example"));
    go();
    setTarget(QStringLiteral("other.example"));
    go();

    QCOMPARE(log(), QStringList({"resolving target.example", "target.example resolved to 192.0.2.30",
                                 "response from host 192.0.2.30 in 7 millisec.", "resolving other.example",
                                 "other.example resolved to 198.51.100.7",
                                 "response from host 198.51.100.7 in 20 millisec."}));
    QCOMPARE(rows(), Rows({{"1", "198.51.100.7", "Reached in : 21 ms"}}));
}

// An error of the client or of the lookup ends the run: the cursor comes back, the error's text
// is shown, what was written stays, and Go can start the next run.
void TestTraceroute::failure_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("failAtProbe"); // 0: no client failure
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("logTail");
    QTest::addColumn<Rows>("expectedRows");

    const char *icmp = "ICMP is not allowed for this user.";
    const Rows earlier{{"1", "192.0.2.30", "Reached in : 2 ms"}};
    QTest::newRow("lookup fails otherwise")
        << "broken.example" << 0 << "Out of memory while looking up broken.example"
        << QStringList{"resolving broken.example"} << earlier;
    QTest::newRow("client fails at the ping") << "target.example" << 1 << icmp
                                              << QStringList{"target.example resolved to 192.0.2.30"} << earlier;
    QTest::newRow("client fails at hop 2") << "target.example" << 3 << icmp
                                           << QStringList{"response from host 192.0.2.30 in 5 millisec."}
                                           << Rows{{"1", "10.0.0.1", "TTL=64"}};
}

void TestTraceroute::failure()
{
    QFETCH(QString, target);
    QFETCH(int, failAtProbe);
    QFETCH(QString, message);
    QFETCH(QStringList, logTail);
    QFETCH(Rows, expectedRows);

    m_client->answer({echo("192.0.2.30", 1), echo("192.0.2.30", 2)});
    setTarget(QStringLiteral("192.0.2.30"));
    go();
    QCOMPARE(rows().size(), 1);
    m_client->probes.clear();

    const char *failure = "ICMP is not allowed for this user.";
    if (failAtProbe == 1) {
        m_client->script.push_back({timedOut(), failure});
    } else if (failAtProbe == 3) {
        m_client->answer({echo("192.0.2.30", 5), expired("10.0.0.1", 64)});
        m_client->script.push_back({timedOut(), failure});
    }
    m_client->answer({echo("192.0.2.30", 9)});
    bool hourglassWithBox = true;
    bool goEnabledWithBox = false;
    m_messages->onMessage = [&](const QString &) {
        hourglassWithBox = QApplication::overrideCursor() != nullptr;
        goEnabledWithBox = m_window->acGo->isEnabled();
    };
    setTarget(target);

    go();

    QCOMPARE(m_messages->errors, QStringList{message});
    QVERIFY(!hourglassWithBox);
    QVERIFY(goEnabledWithBox);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(log().mid(log().size() - logTail.size()), logTail);
    QCOMPARE(int(m_client->probes.size()), failAtProbe);
    QCOMPARE(rows(), expectedRows);
    QVERIFY(m_window->acGo->isEnabled());
    QVERIFY(!m_window->acStop->isEnabled());

    // The window is usable afterwards.
    m_messages->onMessage = nullptr;
    setTarget(QStringLiteral("192.0.2.30"));
    m_client->script.clear();
    m_client->answer({echo("192.0.2.30", 9), echo("192.0.2.30", 9)});
    go();
    QCOMPARE(rows(), Rows({{"1", "192.0.2.30", "Reached in : 9 ms"}}));
    QCOMPARE(m_messages->errors.size(), 1);
}

// Closing the window during a run takes effect once the run has ended; Stop shortens the wait.
void TestTraceroute::closeDuringRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("alsoStop");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("result");

    QTest::newRow("close box") << "close" << false << 4 << int(QDialog::Rejected);
    QTest::newRow("done") << "accept" << false << 4 << int(QDialog::Accepted);
    QTest::newRow("close box, then Stop") << "close" << true << 1 << int(QDialog::Rejected);
}

void TestTraceroute::closeDuringRun()
{
    QFETCH(QString, how);
    QFETCH(bool, alsoStop);
    QFETCH(int, rowCount);
    QFETCH(int, result);

    child<QSpinBox>("seMaxHops")->setValue(4);
    setTarget(QStringLiteral("192.0.2.30"));
    bool visibleAfterRequest = false;
    bool visibleAtLastProbe = false;
    m_client->during = [&](int probe) {
        if (probe == 2) {
            if (how == QLatin1String("close"))
                m_window->close();
            else
                m_window->accept();
            visibleAfterRequest = m_window->isVisible();
            if (alsoStop)
                child<QPushButton>("Button2")->click();
        }
        visibleAtLastProbe = m_window->isVisible();
    };
    QTimer::singleShot(0, m_window.get(), [this] { go(); });

    const int exitCode = m_window->exec();

    QCOMPARE(exitCode, result);
    QVERIFY(visibleAfterRequest);
    QVERIFY(visibleAtLastProbe);
    QVERIFY(!m_window->isVisible());
    QCOMPARE(rows().size(), rowCount);
    QVERIFY(!m_window->isRunning());

    // Idle again, it closes at once.
    QVERIFY(showExposed(m_window.get()));
    QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
}

void TestTraceroute::lvTraceCompare_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("expected");

    QTest::newRow("1 before 2") << "1"
                                << "2" << -1;
    QTest::newRow("equal") << "7"
                           << "7" << 0;
    QTest::newRow("as numbers, not as text") << "10"
                                             << "9" << 1;
    QTest::newRow("difference") << "255"
                                << "3" << 252;
    QTest::newRow("not a number counts as -1") << "x"
                                               << "1" << -2;
    QTest::newRow("number against not a number") << "4"
                                                 << "" << 5;
    QTest::newRow("two non-numbers") << "?"
                                     << "abc" << 0;
    QTest::newRow("-1 equals a non-number") << "-1"
                                            << "hop" << 0;
}

void TestTraceroute::lvTraceCompare()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, expected);

    QTreeWidgetItem a(QStringList{first, "10.0.0.1", "TTL=64"});
    QTreeWidgetItem b(QStringList{second, "10.0.0.2", "TTL=63"});
    QCOMPARE(TfmTracertMain::lvTraceCompare(&a, &b), expected);
}

// The real client opens its socket at the first ping, not with the window: the hidden instance
// made at start-up needs no right and holds nothing.
void TestTraceroute::realClientOpensNothingUntilGo()
{
    {
        TfmTracertMain warmUp;
    }
    const int before = openDescriptors();
    auto window = std::make_unique<TfmTracertMain>();
    QCOMPARE(openDescriptors(), before);
    QVERIFY(window->acGo->isEnabled());
}

QTEST_MAIN(TestTraceroute)
#include "tst_traceroute.moc"
