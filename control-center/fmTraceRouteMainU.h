// fmTraceRouteMainU: the traceroute tool (TfmTracertMain): resolves a host, pings it and traces the route hop by hop.
#pragma once

#include "IcmpClient.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QTreeWidgetItem;

namespace tarvik::cc {

namespace Ui {
class TfmTracertMain;
}

// The traceroute window. Go resolves the target, pings it once with the max-hops TTL and then
// probes with TTL 1, 2, ... until the target answers, max hops is reached or Stop is pressed.
// Everything runs in the GUI thread: the echo client's waits keep the event loop serviced, and
// the run processes pending events after each step, so Stop and the other controls work during
// a run. Constructing the window opens no socket; the client opens its own at the first ping.
class TfmTracertMain : public QDialog {
    Q_OBJECT
public:
    using Resolver = std::function<std::string(const std::string &)>;

    // client: the ICMP echo client (nullptr: an IcmpClient whose waits keep the event loop
    // running); resolve: the host lookup (empty: LookupHostIPv4).
    explicit TfmTracertMain(QWidget *parent = nullptr, std::unique_ptr<IcmpEchoClient> client = nullptr,
                            Resolver resolve = {});
    ~TfmTracertMain() override;

    // The window's commands, one action list; Button1 follows acGo and Button2 acStop.
    QAction *acGo;
    QAction *acResolve;
    QAction *acPing;
    QAction *acTrace;
    QAction *acStop;

    bool FResolved = false;      // the target was resolved in the current run
    QString FTargetIP;           // dotted address of the last successful resolution
    bool FStopRequested = false; // Stop was pressed since the run began

    // True from the start of Go until it returns.
    bool isRunning() const { return m_running; }

    // Orders hop rows by their captions read as decimal integers (a caption that is not one
    // counts as -1): first minus second.
    static int lvTraceCompare(const QTreeWidgetItem *item1, const QTreeWidgetItem *item2);

public slots:
    void acGoExecute();
    void acResolveExecute();
    void acPingExecute();
    void acTraceExecute();
    void acStopExecute();
    void edTargetChange();
    void SpeedButton1Click();

    // While a run is in progress the window stays open; it closes as asked once Go returns. Go
    // waits for each echo in a serviced wait (AntiFreeze.h), where any event may run, this
    // window's own handlers included: deferring the close keeps the window, its client and the
    // run's state alive until Go has returned from every wait.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    // The window has neither a default nor a cancel button: Esc closes nothing, Return and Enter
    // act on a focused push button only.
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Sends one echo to address with the given TTL and logs its outcome; true when the echo
    // reply came.
    bool PingHost(const QString &address, int ttl);
    // Sends one echo request to address with the given TTL and waits for its answer.
    void sendEcho(const QString &address, int ttl);
    // The max-hops value as its text reads now; text that is not a number counts as 1.
    int maxHops() const;
    // The target as typed, without the blanks a paste may bring around it.
    QString target() const;
    void addLog(const QString &line);

    std::unique_ptr<Ui::TfmTracertMain> ui;
    std::unique_ptr<IcmpEchoClient> m_client;
    Resolver m_resolve;
    bool m_running = false;
    bool m_closeRequested = false;
    int m_closeResult = QDialog::Rejected;
};

} // namespace tarvik::cc
