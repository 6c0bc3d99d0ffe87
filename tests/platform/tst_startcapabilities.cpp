// tst_startcapabilities: both programs, started with CAP_NET_RAW, hold none once a plugin runs.
// Each program is started as nobody the two ways a capability reaches a program: file capabilities
// on a copy of it (setcap cap_net_raw+ep) and ambient ones from its parent. A style plugin of
// that user's own, named by QT_PLUGIN_PATH and QT_STYLE_OVERRIDE, reports what it was given.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
const QString kNone = QStringLiteral("0000000000000000");

QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

// The Cap* lines of a status text as a map from field to value.
QMap<QString, QString> capabilityFields(const QString &status)
{
    QMap<QString, QString> fields;
    for (const QString &line : status.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            fields.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return fields;
}

bool makeFolder(const QString &path, mode_t mode, bool nobodyOwns)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0
           && (!nobodyOwns || ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0);
}

bool copyExecutable(const QString &from, const QString &to)
{
    return QFile::copy(from, to) && ::chmod(QFile::encodeName(to).constData(), 0755) == 0;
}

} // namespace

class TestStartCapabilities : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void noCapabilityOnceRunning_data();
    void noCapabilityOnceRunning();

private:
    QString m_setcap, m_setpriv;
};

void TestStartCapabilities::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root: setcap on a copy of the program and a start as another user");
    m_setcap = tool(QStringLiteral("setcap"));
    m_setpriv = tool(QStringLiteral("setpriv"));
    if (m_setcap.isEmpty() || m_setpriv.isEmpty())
        QSKIP("needs setcap (libcap2-bin) and setpriv (util-linux)");
}

void TestStartCapabilities::noCapabilityOnceRunning_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("fileCapabilities"); // else ambient ones from the parent
    QTest::newRow("tarvik, setcap") << QStringLiteral(TARVIK_CC_PROGRAM) << true;
    QTest::newRow("tarvik, ambient") << QStringLiteral(TARVIK_CC_PROGRAM) << false;
    QTest::newRow("tarvikdock, setcap") << QStringLiteral(TARVIK_DOCK_PROGRAM) << true;
    QTest::newRow("tarvikdock, ambient") << QStringLiteral(TARVIK_DOCK_PROGRAM) << false;
}

void TestStartCapabilities::noCapabilityOnceRunning()
{
    QFETCH(QString, program);
    QFETCH(bool, fileCapabilities);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    QVERIFY(makeFolder(root, 0755, false));
    QVERIFY(makeFolder(root + "/bin", 0755, false));
    QVERIFY(makeFolder(root + "/plugins/styles", 0755, false));
    QVERIFY(makeFolder(root + "/home", 0700, true));
    QVERIFY(makeFolder(root + "/run", 0700, true));
    const QString copy = root + "/bin/" + QFileInfo(program).fileName();
    const QString control = root + "/bin/cat";
    QVERIFY(copyExecutable(program, copy));
    QVERIFY(copyExecutable(tool(QStringLiteral("cat")), control));
    QVERIFY(QFile::copy(QStringLiteral(CAPPROBE_PLUGIN), root + "/plugins/styles/libcapprobe.so"));
    const QString report = root + "/report";
    {
        QFile file(report);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteOther));
    }

    QStringList launcher = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    if (fileCapabilities) {
        for (const QString &file : {copy, control})
            QCOMPARE(QProcess::execute(m_setcap, {"cap_net_raw+ep", file}), 0);
    } else {
        launcher << "--inh-caps=+net_raw"
                 << "--ambient-caps=+net_raw";
    }
    launcher << "--";

    // The same start of a program that keeps what it is given must hold the capability, or the
    // check below would prove nothing (a nosuid mount, a file system without capabilities).
    QProcess cat;
    cat.start(m_setpriv, launcher + QStringList{control, "/proc/self/status"});
    QVERIFY(cat.waitForFinished(10000));
    const QString controlStatus = QString::fromUtf8(cat.readAllStandardOutput());
    if (capabilityFields(controlStatus).value("CapPrm", kNone) == kNone)
        QSKIP(qPrintable("this start hands out no capability here: " + controlStatus));

    QProcess run;
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("LANG", "C.UTF-8");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", root + "/plugins");
    env.insert("QT_STYLE_OVERRIDE", "capprobe");
    env.insert("CAPPROBE_REPORT", report);
    env.insert("HOME", root + "/home");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    env.insert("XDG_CACHE_HOME", root + "/home/.cache");
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(m_setpriv, launcher + QStringList{copy});
    QVERIFY(run.waitForStarted());
    // setpriv becomes the program (exec), so the process keeps its id.
    const QString statusPath = QStringLiteral("/proc/%1/status").arg(run.processId());

    QString probe, status;
    QElapsedTimer clock;
    clock.start();
    while (probe.isEmpty() && run.state() == QProcess::Running && clock.elapsed() < 30000) {
        run.waitForFinished(50);
        QFile file(report);
        if (file.open(QIODevice::ReadOnly))
            probe = QString::fromUtf8(file.readAll());
    }
    if (run.state() == QProcess::Running) {
        QFile file(statusPath);
        if (file.open(QIODevice::ReadOnly))
            status = QString::fromUtf8(file.readAll());
    }
    run.kill();
    run.waitForFinished(5000);
    const QByteArray output = run.readAll();
    QVERIFY2(!probe.isEmpty(), qPrintable("the plugin never ran; the program said: " + output));
    QVERIFY2(!status.isEmpty(), qPrintable("the program ended early: " + output));

    const QMap<QString, QString> fromPlugin = capabilityFields(probe);
    const QMap<QString, QString> fromOutside = capabilityFields(status);
    for (const char *set : {"CapPrm", "CapEff", "CapInh", "CapAmb"}) {
        QCOMPARE(fromPlugin.value(set), kNone);
        QCOMPARE(fromOutside.value(set), kNone);
    }
    QCOMPARE(fromPlugin.value("raw socket"), QStringLiteral("EPERM"));
}

QTEST_GUILESS_MAIN(TestStartCapabilities)
#include "tst_startcapabilities.moc"
