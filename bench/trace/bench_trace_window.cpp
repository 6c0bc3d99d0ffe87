// bench_trace_window: times the traceroute window with the real echo client inside the network lab.
//
// Run by run_trace_bench.py inside tests/e2e/tracelab.py; prints "key: value" lines.
//   walltime REPS   every hop answers: Go and the trace alone, against traceroute(8) in the same lab
//   rtt REPS        the target answers late (tracelab --echo-delay-ms): the round-trip times shown
//   stall           a silent hop (tracelab --silent-hop): the longest gap of a 5 ms timer during Go
#include "Fonts.h"
#include "Messages.h"
#include "fmTraceRouteMainU.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace tarvik;
using namespace tarvik::cc;

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void report(const char *key, double value)
{
    std::printf("%s: %.3f\n", key, value);
    std::fflush(stdout);
}

void report(const char *key, const QString &value)
{
    std::printf("%s: %s\n", key, qPrintable(value));
    std::fflush(stdout);
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

class Bench {
public:
    Bench()
        : target(qEnvironmentVariable("TRACELAB_TARGET"))
    {
        window.show();
        window.findChild<QLineEdit *>(QStringLiteral("edTarget"))->setText(target);
    }

    // One press of Go; returns its wall time in milliseconds.
    double go()
    {
        QElapsedTimer timer;
        timer.start();
        window.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        return msSince(timer);
    }

    int rowCount() const { return trace()->topLevelItemCount(); }
    QString lastNote() const { return rowCount() ? trace()->topLevelItem(rowCount() - 1)->text(2) : QString(); }
    QString lastLog() const
    {
        auto *log = window.findChild<QListWidget *>(QStringLiteral("lbLog"));
        return log->count() ? log->item(log->count() - 1)->text() : QString();
    }
    bool failed() const { return !messages.errors.isEmpty(); }

    QString target;
    MessageRecorder messages;
    TfmTracertMain window;

private:
    QTreeWidget *trace() const { return window.findChild<QTreeWidget *>(QStringLiteral("lvTrace")); }
};

int wallTime(int reps)
{
    Bench bench;
    bench.go(); // neighbour tables and the socket are set up by the first run
    if (bench.failed()) {
        report("error", bench.messages.errors.join(QLatin1Char(' ')));
        return 1;
    }
    std::vector<double> goTimes, traceTimes, tracerouteTimes, startTimes;
    for (int i = 0; i < reps; ++i) {
        goTimes.push_back(bench.go());

        QElapsedTimer timer;
        timer.start();
        bench.window.acTraceExecute();
        traceTimes.push_back(msSince(timer));

        QProcess traceroute;
        traceroute.setProgram(QStringLiteral("traceroute"));
        traceroute.setArguments({"-I", "-n", "-q", "1", "-N", "1", bench.target});
        timer.restart();
        traceroute.start();
        traceroute.waitForFinished(30000);
        tracerouteTimes.push_back(msSince(timer));
        if (traceroute.exitStatus() != QProcess::NormalExit || traceroute.exitCode() != 0) {
            report("error", QString::fromLocal8Bit(traceroute.readAllStandardError()));
            return 1;
        }

        // What starting the program costs, without a probe.
        QProcess version;
        version.setProgram(QStringLiteral("traceroute"));
        version.setArguments({"-V"});
        timer.restart();
        version.start();
        version.waitForFinished(30000);
        startTimes.push_back(msSince(timer));
    }
    const int hops = bench.rowCount();
    const double trace = median(traceTimes);
    const double traceroute = median(tracerouteTimes);
    report("hops", hops);
    report("repetitions", reps);
    report("go_ms_median", median(goTimes));
    report("trace_ms_median", trace);
    report("traceroute_ms_median", traceroute);
    const double probing = traceroute - median(startTimes);
    report("traceroute_start_ms_median", median(startTimes));
    report("ratio_trace_to_traceroute", traceroute > 0 ? trace / traceroute : 0);
    report("overhead_ms_per_hop", hops ? (trace - traceroute) / hops : 0);
    report("overhead_ms_per_hop_vs_probing", hops ? (trace - probing) / hops : 0);
    report("go_overhead_ms_per_echo", hops ? (median(goTimes) - traceroute) / (hops + 1) : 0);
    return 0;
}

int roundTrip(int reps)
{
    Bench bench;
    const int delay = qEnvironmentVariableIntValue("TRACELAB_ECHO_DELAY_MS");
    const QRegularExpression pingLine(QStringLiteral("in (\\d+) millisec\\.$"));
    const QRegularExpression reachedNote(QStringLiteral("^Reached in : (\\d+) ms$"));
    std::vector<double> shown;
    for (int i = 0; i < reps; ++i) {
        bench.go();
        if (bench.failed()) {
            report("error", bench.messages.errors.join(QLatin1Char(' ')));
            return 1;
        }
        const QRegularExpressionMatch ping = pingLine.match(bench.lastLog());
        const QRegularExpressionMatch reached = reachedNote.match(bench.lastNote());
        if (!ping.hasMatch() || !reached.hasMatch()) {
            report("error", bench.lastLog() + QStringLiteral(" / ") + bench.lastNote());
            return 1;
        }
        shown.push_back(ping.captured(1).toDouble());
        shown.push_back(reached.captured(1).toDouble());
    }
    double worst = 0;
    for (double v : shown)
        worst = std::max(worst, std::abs(v - delay));
    report("echo_delay_ms", delay);
    report("samples", double(shown.size()));
    report("rtt_ms_min", *std::min_element(shown.begin(), shown.end()));
    report("rtt_ms_median", median(shown));
    report("rtt_ms_max", *std::max_element(shown.begin(), shown.end()));
    report("rtt_worst_error_ms", worst);
    return 0;
}

int stall()
{
    Bench bench;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    int ticks = 0;
    int over50 = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.nsecsElapsed();
        sinceTick.restart();
        longest = std::max(longest, gap);
        over50 += gap > 50'000'000;
        ++ticks;
    });
    sinceTick.start();
    ticker.start(5);
    const double run = bench.go();
    ticker.stop();
    if (bench.failed()) {
        report("error", bench.messages.errors.join(QLatin1Char(' ')));
        return 1;
    }
    report("run_ms", run);
    report("rows", bench.rowCount());
    report("timer_ticks", ticks);
    report("longest_gap_ms", double(longest) / 1e6);
    report("gaps_over_50ms", over50);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    const QStringList args = app.arguments();
    if (qEnvironmentVariable("TRACELAB_TARGET").isEmpty() || args.size() < 2) {
        std::fprintf(stderr, "usage (inside tracelab.py): bench_trace_window walltime|rtt REPS | stall\n");
        return 2;
    }
    const QString mode = args.at(1);
    const int reps = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 10;
    if (mode == QLatin1String("walltime"))
        return wallTime(reps);
    if (mode == QLatin1String("rtt"))
        return roundTrip(reps);
    if (mode == QLatin1String("stall"))
        return stall();
    std::fprintf(stderr, "unknown mode %s\n", qPrintable(mode));
    return 2;
}
