// tst_webviewmodule: the web view comes from its module only after the first window has painted
// (the module loaded beside the start screen, the view made after it), a web engine that cannot
// run is named, with its remedy, in one box while the rest goes on, and a program folder that
// others may write gives neither the module nor config.ini.
#include "AccountStore.h"
#include "FilePlaces.h"
#include "IniFile.h"
#include "Messages.h"
#include "ProgramFolder.h"
#include "StartWindows.h"
#include "WebViewModule.h"
#include "WebViewWindow.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarvik;
using namespace tarvik::cc;

namespace {

// Whether a library of the web engine is mapped into this process.
bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true; // cannot tell: count it against the program
    return maps.readAll().contains("libQt6WebEngine");
}

// Notes, for each watched widget, whether the engine was mapped when it first painted.
class FirstPaints : public QObject {
public:
    void watch(QWidget *widget, const QString &name)
    {
        m_names[widget] = name;
        widget->installEventFilter(this);
    }
    // The windows of a start: the main window, its task list and the start screen.
    void watchStart(TForm1 &form1, TForm6 &form6)
    {
        watch(&form1, QStringLiteral("main window"));
        watch(form1.findChild<QTreeWidget *>(QStringLiteral("AdvListView1"))->viewport(), QStringLiteral("task list"));
        watch(&form6, QStringLiteral("start screen"));
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_names.contains(watched) && !engineAt.contains(m_names[watched]))
            engineAt[m_names[watched]] = engineMapped();
        if (event->type() == QEvent::Hide)
            ++hides;
        return false;
    }
    QMap<QString, bool> engineAt; // name -> engine mapped at its first paint
    int hides = 0;

private:
    QMap<QObject *, QString> m_names;
};

void writeAccount(const std::string &configFile)
{
    IniFile ini(configFile);
    ini.WriteString("Account Information", "domain", "127.0.0.1");
    ini.WriteString("Account Information", "username", "alice");
    ini.WriteString("Account Information", "p", "secret");
}

// Sets an environment variable for the life of the guard ("<unset>": removes it).
class EnvironmentSetting {
public:
    EnvironmentSetting(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value == "<unset>")
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentSetting()
    {
        if (m_had)
            qputenv(m_name.constData(), m_old);
        else
            qunsetenv(m_name.constData());
    }

private:
    QByteArray m_name;
    bool m_had;
    QByteArray m_old;
};

// A file where the module should be that is no library at all (written by initTestCase).
QString damagedModule()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/damaged_webview.so");
}

const char SandboxLine[] =
    "tarvik: no web view: The web engine refuses to start as root with its sandbox on. Start Tarvik as an "
    "ordinary user, or, to run it as root, set QTWEBENGINE_DISABLE_SANDBOX=1 in its environment (this "
    "switches the web engine's sandbox off).";
const char UntrustedLine[] =
    "tarvik: no web view: %1/ may be written by other users (mode 0777): the web view module is not loaded. "
    "Keep Tarvik in a folder of your own that no other user may write (for example: chmod go-w on the folder "
    "and its files), or install it.";
const char PlacesLine[] = "tarvik: %1/ may be written by other users (mode 0777): config.ini is kept in "
                          "%1/.config/tarvik/ and r.htm in %1/.cache/tarvik/ instead";
const char HelperLine[] =
    "tarvik: no web view: The web engine's helper program is missing (looked for /nonexistent/QtWebEngineProcess). "
    "Install the package libqt6webenginecore6-bin, or name the program in QTWEBENGINEPROCESS_PATH.";

} // namespace

class tst_WebViewModule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstPaintBeforeEngine();
    void moduleLoadsBesideStartScreen();
    void obstacles_data();
    void obstacles();
    void programGoesOnWithoutEngine();
    void programFolderTrust_data();
    void programFolderTrust();
    void realProgramSaysWhy_data();
    void realProgramSaysWhy();
};

void tst_WebViewModule::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("tarvik"));
    // The test program itself links the main window but no web engine library.
    QVERIFY(!engineMapped());
    writeAccount(ConfigFilePath());
    QFile damaged(damagedModule());
    QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray(4096, 'x'));
}

// The main window, its task list and the start screen paint before any engine library is mapped;
// the module then brings the engine, and its view joins the same window without hiding it.
void tst_WebViewModule::firstPaintBeforeEngine()
{
    MessageRecorder recorder;
    StartWindows windows;
    TForm1 &form1 = windows.form1;
    TForm6 &form6 = windows.form6;
    FirstPaints paints;
    paints.watchStart(form1, form6);
    bool engineBeforeModule = true;
    WebViewObstacle obstacle;
    form1.setWebViewFactory([&]() -> WebViewWindow * {
        engineBeforeModule = engineMapped();
        return LoadWebView(QStringLiteral(TARVIK_WEBVIEW_MODULE), &obstacle);
    });

    form1.showMaximized();
    const WId window = form1.winId();
    QTRY_VERIFY_WITH_TIMEOUT(form1.activeWebView() || !obstacle.isEmpty(), 60000);
    QVERIFY2(obstacle.isEmpty(), qPrintable(obstacle.cause));
    const QMap<QString, bool> expected{{QStringLiteral("main window"), false},
                                       {QStringLiteral("task list"), false},
                                       {QStringLiteral("start screen"), false}};
    QCOMPARE(paints.engineAt, expected);
    QVERIFY(!engineBeforeModule);
    QVERIFY(engineMapped());
    QTRY_VERIFY_WITH_TIMEOUT(form1.activeWebView()->EngineReady(), 60000);
    QCOMPARE(form1.winId(), window);
    QCOMPARE(paints.hides, 0);
    QCOMPARE(recorder.errors, QStringList());
}

// As the program wires it: the module starts loading (on a thread of its own) once the main window
// and its task list have painted, and the view is made from it only once the start screen has
// painted too; its page is made before it shows, in the same window, which is never hidden.
void tst_WebViewModule::moduleLoadsBesideStartScreen()
{
    MessageRecorder recorder;
    StartWindows windows;
    TForm1 &form1 = windows.form1;
    TForm6 &form6 = windows.form6;
    FirstPaints paints;
    paints.watchStart(form1, form6);
    const auto module = std::make_shared<WebViewModule>(QStringLiteral(TARVIK_WEBVIEW_MODULE));
    const auto makeView = WebViewFactory(&form1, module);
    QStringList loadAfter, viewAfter; // the windows painted by then
    int views = 0;
    form1.setWebViewFactory(
        [&] {
            viewAfter = paints.engineAt.keys();
            ++views;
            return makeView();
        },
        [&] {
            loadAfter = paints.engineAt.keys();
            module->startLoading();
        });

    form1.showMaximized();
    const WId window = form1.winId();
    QTRY_VERIFY_WITH_TIMEOUT(form1.activeWebView(), 60000);
    QVERIFY2(loadAfter.contains(QStringLiteral("main window")) && loadAfter.contains(QStringLiteral("task list")),
             qPrintable(loadAfter.join(QStringLiteral(", "))));
    QCOMPARE(viewAfter, (QStringList{QStringLiteral("main window"), QStringLiteral("start screen"), QStringLiteral("task list")}));
    QTRY_VERIFY_WITH_TIMEOUT(form1.activeWebView()->EngineReady(), 60000);
    QCOMPARE(views, 1);
    QCOMPARE(form1.winId(), window);
    QVERIFY(form1.isMaximized());
    QCOMPARE(paints.hides, 0);
    QCOMPARE(recorder.errors, QStringList());
}

void tst_WebViewModule::obstacles_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("module");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("remedyNames");

    const QString module = QStringLiteral(TARVIK_WEBVIEW_MODULE);
    QTest::newRow("module missing")
        << QByteArray() << QByteArray() << QStringLiteral("/nonexistent/tarvik_webview.so") << false
        << QStringLiteral("The web view module could not be loaded: /nonexistent/tarvik_webview.so: cannot "
                          "open shared object file: No such file or directory.")
        << QStringLiteral("libqt6webenginewidgets6");
    QTest::newRow("module damaged")
        << QByteArray() << QByteArray() << damagedModule() << false
        << QStringLiteral("The web view module could not be loaded: %1: invalid ELF header.").arg(damagedModule())
        << QStringLiteral("libqt6webenginewidgets6");
    QTest::newRow("helper program missing")
        << QByteArray("QTWEBENGINEPROCESS_PATH") << QByteArray("/nonexistent/QtWebEngineProcess") << module << false
        << QStringLiteral("The web engine's helper program is missing (looked for /nonexistent/QtWebEngineProcess).")
        << QStringLiteral("libqt6webenginecore6-bin");
    QTest::newRow("resources missing")
        << QByteArray("QTWEBENGINE_RESOURCES_PATH") << QByteArray("/nonexistent-resources") << module << false
        << QStringLiteral("The web engine's resources are missing (no qtwebengine_resources.pak in /nonexistent-resources).")
        << QStringLiteral("libqt6webengine6-data");
    QTest::newRow("root with the sandbox on")
        << QByteArray("QTWEBENGINE_DISABLE_SANDBOX") << QByteArray("<unset>") << module << true
        << QStringLiteral("The web engine refuses to start as root with its sandbox on.")
        << QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1");
}

void tst_WebViewModule::obstacles()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, module);
    QFETCH(bool, needsRoot);
    QFETCH(QString, cause);
    QFETCH(QString, remedyNames);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("the engine's refusal to run as root shows only as root");
    const EnvironmentSetting flags("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    std::unique_ptr<EnvironmentSetting> setting;
    if (!variable.isEmpty())
        setting = std::make_unique<EnvironmentSetting>(variable.constData(), value);

    WebViewObstacle obstacle;
    QCOMPARE(LoadWebView(module, &obstacle), nullptr);
    QCOMPARE(obstacle.cause, cause);
    QVERIFY2(obstacle.remedy.contains(remedyNames), qPrintable(obstacle.remedy));
    // The line for standard error is one line.
    QVERIFY(!WebViewObstacleLine(obstacle).contains(QLatin1Char('\n')));
}

// Without an engine: one box, said once, and the rest of the program at work.
void tst_WebViewModule::programGoesOnWithoutEngine()
{
    MessageRecorder recorder;
    TForm1 form1;
    TForm3 form3;
    form3.setAttribute(Qt::WA_QuitOnClose, false);
    form1.setSettingsDialog(&form3);
    form1.setWebViewFactory(WebViewFactory(&form1, QStringLiteral("/nonexistent/tarvik_webview.so")));
    form1.showMaximized();

    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, 10000);
    QCOMPARE(recorder.errors.first(),
             QStringLiteral("The web view cannot start, so pages cannot be shown.\r\n\r\n"
                            "The web view module could not be loaded: /nonexistent/tarvik_webview.so: cannot open "
                            "shared object file: No such file or directory.\r\n\r\n"
                            "Install the web engine's libraries (package libqt6webenginewidgets6), or install "
                            "Tarvik again.\r\n\r\n"
                            "Everything else (settings, tickets, traceroute, the start screen) works as usual."));
    QTest::qWait(2500); // the later of the two moments the view would join
    QCOMPARE(recorder.errors.size(), 1);
    QCOMPARE(form1.activeWebView(), nullptr);

    // A page task does nothing and says nothing; the settings still open.
    QTreeWidget *list = form1.findChild<QTreeWidget *>(QStringLiteral("AdvListView1"));
    list->setCurrentItem(list->findItems(QStringLiteral("File Manager"), Qt::MatchExactly, 0).value(0));
    QVERIFY(list->currentItem());
    form1.AdvListView1DblClick();
    form1.AccountSettings1Click();
    QTRY_VERIFY(form3.isVisible());
    QCOMPARE(recorder.errors.size(), 1);
}

// Who owns the program folder and the files in it, and who may write them, decides whether
// config.ini and r.htm stay beside the program and whether the web view module is loaded from
// it: only what belongs to the user (or root) and no one else may write. A module that passes
// is tried (a file that is no library: "invalid ELF header"); one that does not is never opened.
void tst_WebViewModule::programFolderTrust_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderOwner"); // -1: the test's own user
    QTest::addColumn<int>("fileOwner");
    QTest::addColumn<int>("runAs");         // the user the program runs as; -1: the test's own
    QTest::addColumn<QString>("placesWhy"); // empty: beside the program; "<dir>": the program folder
    QTest::addColumn<QString>("moduleWhy"); // empty: loaded

    const auto row = [](const char *name, int folderMode, int fileMode, int folderOwner, int fileOwner, int runAs,
                        const char *placesWhy, const char *moduleWhy) {
        QTest::newRow(name) << folderMode << fileMode << folderOwner << fileOwner << runAs
                            << QString::fromLatin1(placesWhy) << QString::fromLatin1(moduleWhy);
    };
    row("private folder", 0700, 0600, -1, -1, -1, "", "");
    row("usual folder (umask 022)", 0755, 0644, -1, -1, -1, "", "");
    row("group-writable folder", 0775, 0644, -1, -1, -1, "<dir>/ may be written by other users (mode 0775)",
        "<dir>/ may be written by other users (mode 0775)");
    row("world-writable folder", 0777, 0644, -1, -1, -1, "<dir>/ may be written by other users (mode 0777)",
        "<dir>/ may be written by other users (mode 0777)");
    row("sticky folder, as /tmp", 01777, 0644, -1, -1, -1, "<dir>/ may be written by other users (mode 1777)",
        "<dir>/ may be written by other users (mode 1777)");
    row("group-writable files", 0755, 0664, -1, -1, -1, "<dir>/config.ini may be written by other users (mode 0664)",
        "<dir>/tarvik_webview.so may be written by other users (mode 0664)");
    row("files of another user", 0755, 0644, -1, 4321, -1, "<dir>/config.ini belongs to another user (uid 4321)",
        "<dir>/tarvik_webview.so belongs to another user (uid 4321)");
    row("folder of another user", 0755, 0644, 4321, -1, -1, "<dir>/ belongs to another user (uid 4321)",
        "<dir>/ belongs to another user (uid 4321)");
    row("root's folder, run by a user", 0755, 0644, 0, 0, 4321, "", "");
}

void tst_WebViewModule::programFolderTrust()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(int, folderOwner);
    QFETCH(int, fileOwner);
    QFETCH(int, runAs);
    QFETCH(QString, placesWhy);
    QFETCH(QString, moduleWhy);
    if ((folderOwner >= 0 || fileOwner >= 0 || runAs >= 0) && ::geteuid() != 0)
        QSKIP("needs root to hand files to another user");

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString dir = root.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkdir(dir));
    const QString module = dir + QStringLiteral("/tarvik_webview.so");
    for (const QString &name : {QStringLiteral("config.ini"), QStringLiteral("r.htm"), QStringLiteral("tarvik_webview.so")}) {
        const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + name);
        QFile file(QString::fromLocal8Bit(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        QVERIFY(::chmod(path.constData(), mode_t(fileMode)) == 0);
        if (fileOwner >= 0)
            QVERIFY(::chown(path.constData(), uid_t(fileOwner), gid_t(fileOwner)) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(dir).constData(), mode_t(folderMode)) == 0);
    if (folderOwner >= 0)
        QVERIFY(::chown(QFile::encodeName(dir).constData(), uid_t(folderOwner), gid_t(folderOwner)) == 0);
    const uid_t user = runAs >= 0 ? uid_t(runAs) : ::geteuid();

    PlaceInputs inputs;
    inputs.programFolder = dir.toStdString() + "/";
    inputs.configHome = root.filePath(QStringLiteral("xdg-config")).toStdString();
    inputs.cacheHome = root.filePath(QStringLiteral("xdg-cache")).toStdString();
    inputs.home = root.filePath(QStringLiteral("home")).toStdString();
    inputs.user = user;
    const FilePlaces places = PlacesFor(inputs);
    QVERIFY(!places.installed);
    QCOMPARE(QString::fromStdString(places.untrusted), QString(placesWhy).replace(QStringLiteral("<dir>"), dir));
    const QString configFolder = placesWhy.isEmpty() ? dir + QLatin1Char('/') : root.filePath(QStringLiteral("xdg-config/tarvik/"));
    const QString replyFolder = placesWhy.isEmpty() ? dir + QLatin1Char('/') : root.filePath(QStringLiteral("xdg-cache/tarvik/"));
    QCOMPARE(QString::fromStdString(places.configFolder), configFolder);
    QCOMPARE(QString::fromStdString(places.replyFolder), replyFolder);

    const QString expectedModule = moduleWhy.isEmpty()
                                       ? QStringLiteral("The web view module could not be loaded: %1: invalid ELF header.").arg(module)
                                       : QString(moduleWhy).replace(QStringLiteral("<dir>"), dir)
                                             + QStringLiteral(": the web view module is not loaded.");
    if (runAs >= 0) {
        // The loader itself asks for the running user; another user's view is the check's.
        QCOMPARE(FindModuleObstacle(module, user).cause, moduleWhy.isEmpty() ? QString() : expectedModule);
    } else {
        WebViewObstacle obstacle;
        QCOMPARE(LoadWebView(module, &obstacle), nullptr);
        QCOMPARE(obstacle.cause, expectedModule);
    }
    QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0700) == 0);
}

// The real program, where the engine would end it silently: one line on standard error, and the
// program still running behind its box. In a folder that others may write it loads no module
// and keeps config.ini per user, and says both.
void tst_WebViewModule::realProgramSaysWhy_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::newRow("private folder") << 0700;
    QTest::newRow("world-writable folder") << 0777;
}

void tst_WebViewModule::realProgramSaysWhy()
{
    QFETCH(int, folderMode);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString bin = QStringLiteral(TARVIK_PROGRAM_DIR) + QLatin1Char('/');
    for (const char *name : {"tarvik", "tarvik_webview.so", "about.htm"})
        QVERIFY(QFile::copy(bin + QLatin1String(name), folder.filePath(QLatin1String(name))));
    // An account, so that no first-run step holds the view back; where the program keeps it.
    const QString configFolder = folderMode & 0022 ? folder.filePath(QStringLiteral(".config/tarvik")) : folder.path();
    QVERIFY(QDir().mkpath(configFolder));
    writeAccount((configFolder + QStringLiteral("/config.ini")).toStdString());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), folder.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral(".config")));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    QString expected = QString::fromLatin1(SandboxLine);
    if (::geteuid() != 0) {
        env.insert(QStringLiteral("QTWEBENGINEPROCESS_PATH"), QStringLiteral("/nonexistent/QtWebEngineProcess"));
        expected = QString::fromLatin1(HelperLine);
    }
    QStringList placesLines;
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), mode_t(folderMode)) == 0);
    const auto privateAgain = qScopeGuard([&] { ::chmod(QFile::encodeName(folder.path()).constData(), 0700); });
    if (folderMode & 0022) {
        expected = QString::fromLatin1(UntrustedLine).arg(folder.path());
        placesLines << QString::fromLatin1(PlacesLine).arg(folder.path());
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(folder.path());
    program.start(folder.filePath(QStringLiteral("tarvik")), {});
    QVERIFY(program.waitForStarted());
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    // Qt may add lines of its own (an offscreen platform's notes); the program's is the one
    // naming the web view, once.
    QByteArray err;
    const auto ours = [&err] {
        QStringList lines;
        for (const QString &line : QString::fromUtf8(err).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("web view")))
                lines << line;
        return lines;
    };
    QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError(), !ours().isEmpty()) || program.state() != QProcess::Running,
                             30000);
    QCOMPARE(ours(), QStringList{expected});
    QTest::qWait(1000);
    QCOMPARE(program.state(), QProcess::Running);
    err += program.readAllStandardError();
    QCOMPARE(ours(), QStringList{expected});
    QStringList places;
    for (const QString &line : QString::fromUtf8(err).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("config.ini")))
            places << line;
    QCOMPARE(places, placesLines);
}

// As the program's start-up does: the engine that joins later shares the application's OpenGL
// context, which must be asked for before the application is made.
int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tst_WebViewModule test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_webviewmodule.moc"
