// The provider simulator run for one test: start, stop and the requests it logged.
#include "ProviderSim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>
#include <sys/prctl.h>

namespace testsupport {

ProviderSim::ProviderSim(const QString &logPath)
    : m_log(logPath)
{
    QFile::remove(m_log);
}

ProviderSim::~ProviderSim()
{
    stop();
}

bool ProviderSim::start(const QStringList &options)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Ends with the test program, even one that crashes.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(QStringLiteral(TARVIK_PYTHON),
                    QStringList{QStringLiteral(TARVIK_PROVIDER_SIM), QStringLiteral("--site"),
                                QStringLiteral("127.0.0.1:80"), QStringLiteral("--log"), m_log}
                        + options);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        if (m_process.canReadLine()) {
            if (m_process.readLine().startsWith("READY"))
                return true;
        } else if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning) {
            return false;
        }
    }
    return false;
}

void ProviderSim::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(2000);
}

QList<QJsonObject> ProviderSim::formMailRequests() const
{
    QList<QJsonObject> requests;
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    while (!file.atEnd()) {
        const QJsonObject entry = QJsonDocument::fromJson(file.readLine()).object();
        if (entry.value(QLatin1String("path")).toString() == QLatin1String("/z33orove.pl"))
            requests.append(entry);
    }
    return requests;
}

QStringList ProviderSim::pairs(const QJsonObject &request)
{
    QStringList result;
    for (const QJsonValue &pair : request.value(QLatin1String("form")).toArray())
        result << pair[0].toString() + QLatin1Char('=') + pair[1].toString();
    return result;
}

void ProviderSim::bypassProxies()
{
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

} // namespace testsupport
