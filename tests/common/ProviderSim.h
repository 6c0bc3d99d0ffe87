// The provider simulator (tests/e2e/provider_sim.py) on 127.0.0.1:80, run for one test.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// Started for one test and stopped with it; every request it answers is logged, one JSON
// object a line, to the log file, which a new simulator starts afresh.
class ProviderSim {
public:
    explicit ProviderSim(const QString &logPath);
    ~ProviderSim();

    // Starts it with the simulator's own options (such as "--fail silent") and waits until it
    // listens; false if it did not come up within ten seconds.
    bool start(const QStringList &options = {});
    void stop();

    // The requests that reached the form-mail script, in order.
    QList<QJsonObject> formMailRequests() const;

    // The decoded pairs of a request, each as "name=value".
    static QStringList pairs(const QJsonObject &request);

    // Only loopback is reached: no proxy may stand between the program and the simulator.
    static void bypassProxies();

private:
    QString m_log;
    QProcess m_process;
};

} // namespace testsupport
