// Tests of a second start of the control center by the same user on the same display: it hands
// over to the running one, which comes forward with its start screen, and ends.
#include "FilePlaces.h"
#include "HandOverListener.h"
#include "IniFile.h"
#include "Messages.h"
#include "SingleInstance.h"
#include "StartWindows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tarvik;
using namespace tarvik::cc;

class TestSingleStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void secondStartShowsTheFirstsStartScreen();
    void realFirstTakesTheSecondStart();

private:
    // A copy of the program in a folder of the test's own, with an account on file, so that no
    // first-run message holds a start back; started in the test's runtime folder and display.
    void startProgram(QProcess &program);

    QTemporaryDir m_folder;
    QTemporaryDir m_runtime;
};

void TestSingleStart::initTestCase()
{
    QVERIFY(m_folder.isValid() && m_runtime.isValid());
    QVERIFY(QFile::copy(QStringLiteral(TARVIK_PROGRAM_DIR "/tarvik"), m_folder.filePath(QStringLiteral("tarvik"))));
    for (const std::string &config : {m_folder.filePath(QStringLiteral("config.ini")).toStdString(), ConfigFilePath()}) {
        IniFile ini(config);
        ini.WriteString("Account Information", "domain", "example.com");
        ini.WriteString("Account Information", "username", "alice");
        ini.WriteString("Account Information", "p", "secret");
    }
    // This process and the programs it starts meet in a runtime folder of the test's own.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestSingleStart::startProgram(QProcess &program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), m_folder.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral(".config")));
    // The engine stays out of it (as root it does not start with its sandbox on): not under test.
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(m_folder.filePath(QStringLiteral("tarvik")), {});
    QVERIFY(program.waitForStarted());
}

// The running control center here is this test's own windows, served as the program serves them;
// the second start is the real program. The start screen comes back as "Start" shows it and the
// minimized main window is restored; the second start ends at once with status 0.
void TestSingleStart::secondStartShowsTheFirstsStartScreen()
{
    MessageRecorder messages;
    SingleInstance instance(RuntimeFolder(), "tarvik", SingleInstance::SessionDisplay());
    QCOMPARE(instance.start("show", 1000), SingleInstance::Start::First);
    StartWindows windows;
    TForm1 &form1 = windows.form1;
    TForm6 &form6 = windows.form6;
    HandOverListener handOver(instance, [&form1](const std::string &request) {
        if (request == "show")
            form1.handOver();
    });
    form1.showMaximized();
    QTRY_VERIFY(form6.isVisible());
    form6.close();
    form1.showMinimized();
    QTRY_VERIFY(!form6.isVisible() && form1.isMinimized());

    QProcess second;
    startProgram(second);
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(form6.isVisible());
    QVERIFY(!form1.isMinimized());
    QVERIFY(form1.isMaximized());
    QVERIFY(messages.informations.isEmpty() && messages.errors.isEmpty());
}

// Both starts the real program: the second ends with status 0 once the first took it, and the
// first runs on.
void TestSingleStart::realFirstTakesTheSecondStart()
{
    QProcess first;
    startProgram(first);
    const auto stop = qScopeGuard([&] {
        first.kill();
        first.waitForFinished();
    });
    // The first holds the lock once its socket is up.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(m_runtime.path()).entryList({QStringLiteral("tarvik-*.socket")}, QDir::System).isEmpty(),
                             20000);
    QProcess second;
    startProgram(second);
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTest::qWait(500);
    QCOMPARE(first.state(), QProcess::Running);
}

QTEST_MAIN(TestSingleStart)
#include "tst_singlestart.moc"
