// Tests of the file places rule: beside the executables, or per user when installed system-wide.
#include "AccountStore.h"
#include "FilePlaces.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvik;

class TestFilePlaces : public QObject {
    Q_OBJECT

private slots:
    void init();
    void places_data();
    void places();
    void runningFromBuildFolder();
    void privateFolders();
    void unwritablePlace_data();
    void unwritablePlace();

private:
    // "<root>" in a row stands for the fixture's folder.
    std::string at(const QString &path) const;
    int modeOf(const QString &path) const;

    QScopedPointer<QTemporaryDir> m_root;
};

// The fixture: an installed program folder (prefix/lib/tarvik) also reached through a link
// (link -> prefix), a build folder, an unpacked copy, and a sibling of the installed folder.
void TestFilePlaces::init()
{
    m_root.reset(new QTemporaryDir);
    QVERIFY(m_root->isValid());
    QDir root(m_root->path());
    // Whatever the umask, as a build's folders are: others may not write them, or the rule would
    // pass over every one of them.
    for (const char *folder : {"prefix/lib/tarvik", "prefix/lib/tarvik2", "build/bin", "unpacked/tarvik", "home"}) {
        QVERIFY(root.mkpath(QString::fromUtf8(folder)));
        QVERIFY(::chmod(QFile::encodeName(root.filePath(QString::fromUtf8(folder))).constData(), 0755) == 0);
    }
    QVERIFY(QFile::link(root.filePath(QStringLiteral("prefix")), root.filePath(QStringLiteral("link"))));
}

std::string TestFilePlaces::at(const QString &path) const
{
    QString text = path;
    return text.replace(QStringLiteral("<root>"), m_root->path()).toStdString();
}

int TestFilePlaces::modeOf(const QString &path) const
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 07777;
}

void TestFilePlaces::places_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("installedFolder");
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("cacheHome");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("configFolder");
    QTest::addColumn<QString>("replyFolder");

    const QString installed = QStringLiteral("<root>/prefix/lib/tarvik/");
    const QString xdgConfig = QStringLiteral("<root>/xdg-config");
    const QString xdgCache = QStringLiteral("<root>/xdg-cache");

    // program folder, installed folder, XDG_CONFIG_HOME, XDG_CACHE_HOME; installed or not, the
    // folder of config.ini, the folder of r.htm
    const auto row = [](const char *name, QString program, QString installedFolder, QString configHome,
                        QString cacheHome, bool installed, QString configFolder, QString replyFolder) {
        QTest::newRow(name) << program << installedFolder << configHome << cacheHome << installed << configFolder
                            << replyFolder;
    };
    const QString build = QStringLiteral("<root>/build/bin/");
    const QString unpacked = QStringLiteral("<root>/unpacked/tarvik/");
    const QString homeConfig = QStringLiteral("<root>/home/.config/tarvik/");
    const QString homeCache = QStringLiteral("<root>/home/.cache/tarvik/");
    const QString sibling = QStringLiteral("<root>/prefix/lib/tarvik2/");
    const QString none;

    row("build folder", build, installed, xdgConfig, xdgCache, false, build, build);
    row("unpacked folder", unpacked, installed, none, none, false, unpacked, unpacked);
    row("installed, XDG variables set", installed, installed, xdgConfig, xdgCache, true,
        xdgConfig + "/tarvik/", xdgCache + "/tarvik/");
    row("installed, XDG variables unset", installed, installed, none, none, true, homeConfig, homeCache);
    row("installed, relative XDG variables ignored", installed, installed, "xdg-config", "xdg-cache", true,
        homeConfig, homeCache);
    row("installed, XDG variable with trailing slash", installed, installed, xdgConfig + "/", none, true,
        xdgConfig + "/tarvik/", homeCache);
    row("installed folder named through a link", installed, "<root>/link/lib/tarvik", none, none, true,
        homeConfig, homeCache);
    row("program reached through a link", "<root>/link/lib/tarvik/", installed, none, none, true, homeConfig,
        homeCache);
    row("sibling of the installed folder", sibling, "<root>/prefix/lib/tarvik", none, none, false, sibling,
        sibling);
    row("installed folder missing", build, "<root>/none/lib/tarvik/", none, none, false, build, build);
    row("no installed folder built in", build, none, xdgConfig, xdgCache, false, build, build);
}

void TestFilePlaces::places()
{
    QFETCH(QString, program);
    QFETCH(QString, installedFolder);
    QFETCH(QString, configHome);
    QFETCH(QString, cacheHome);
    QFETCH(bool, installed);
    QFETCH(QString, configFolder);
    QFETCH(QString, replyFolder);

    PlaceInputs inputs;
    inputs.programFolder = at(program);
    inputs.installedFolder = at(installedFolder);
    inputs.configHome = at(configHome);
    inputs.cacheHome = at(cacheHome);
    inputs.home = at(QStringLiteral("<root>/home"));

    const FilePlaces places = PlacesFor(inputs);
    QCOMPARE(places.installed, installed);
    QCOMPARE(QString::fromStdString(places.configFolder), QString::fromStdString(at(configFolder)));
    QCOMPARE(QString::fromStdString(places.replyFolder), QString::fromStdString(at(replyFolder)));
    // The local pages always come from the program's own folder.
    QCOMPARE(QString::fromStdString(places.programFolder), QString::fromStdString(at(program)));
    // Deciding the places changes nothing on disk.
    QVERIFY(!QFileInfo::exists(m_root->filePath(QStringLiteral("home/.config"))));
    QVERIFY(!QFileInfo::exists(m_root->filePath(QStringLiteral("xdg-config"))));
}

void TestFilePlaces::runningFromBuildFolder()
{
    // This test runs from its build folder, as the programs do from theirs: everything beside it.
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    QCOMPARE(QString::fromStdString(ConfigFilePath()), folder + QStringLiteral("config.ini"));
    QCOMPARE(QString::fromStdString(ReplyFilePath()), folder + QStringLiteral("r.htm"));
    QCOMPARE(QString::fromStdString(LocalPagePath("about.htm")), folder + QStringLiteral("about.htm"));
    QVERIFY(!PlacesFor(CurrentPlaceInputs()).installed);
}

void TestFilePlaces::privateFolders()
{
    const QString existing = m_root->filePath(QStringLiteral("home"));
    QVERIFY(::chmod(QFile::encodeName(existing).constData(), 0755) == 0);
    const QString fresh = existing + QStringLiteral("/.config/tarvik");

    QVERIFY(MakePrivateFolder(fresh.toStdString() + "/"));
    QCOMPARE(modeOf(fresh), 0700);
    QCOMPARE(modeOf(existing + QStringLiteral("/.config")), 0700);
    QCOMPARE(modeOf(existing), 0755); // a folder that was there is left as it is
    QVERIFY(MakePrivateFolder(fresh.toStdString()));

    // A file in the way of a folder.
    QFile blocker(m_root->filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!MakePrivateFolder(blocker.fileName().toStdString() + "/tarvik"));

    // The first save of an installed program lands in the fresh folder, readable by its owner only.
    AccountSettings account;
    account.domain = "example.com";
    account.username = "alice";
    SaveAccountSettings(account, fresh.toStdString() + "/config.ini");
    QCOMPARE(LoadAccountSettings(fresh.toStdString() + "/config.ini").username, std::string("alice"));
}

void TestFilePlaces::unwritablePlace_data()
{
    QTest::addColumn<bool>("configHomeSet");
    QTest::newRow("read-only home") << false;
    QTest::newRow("read-only XDG_CONFIG_HOME") << true;
}

// An installed program whose user cannot write the per-user folder says so with the clear
// "Unable to write to <path>" at the save. As root the save runs as nobody, since root writes
// into any folder.
void TestFilePlaces::unwritablePlace()
{
    QFETCH(bool, configHomeSet);
    const QString home = m_root->filePath(QStringLiteral("home"));
    const QString configHome = m_root->filePath(QStringLiteral("xdg-config"));
    QVERIFY(QDir().mkpath(configHome));
    QVERIFY(::chmod(QFile::encodeName(m_root->path()).constData(), 0755) == 0);
    for (const QString &folder : {home, configHome})
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);

    PlaceInputs inputs;
    inputs.programFolder = at(QStringLiteral("<root>/prefix/lib/tarvik/"));
    inputs.installedFolder = inputs.programFolder;
    inputs.configHome = configHomeSet ? configHome.toStdString() : std::string();
    inputs.home = home.toStdString();
    const FilePlaces places = PlacesFor(inputs);
    QVERIFY(places.installed);
    const std::string path = places.configFolder + "config.ini";

    int pipeFds[2];
    QVERIFY(::pipe(pipeFds) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        std::string raised = MakePrivateFolder(places.configFolder) ? "folder made" : "";
        try {
            AccountSettings account;
            account.domain = "example.com";
            account.username = "alice";
            SaveAccountSettings(account, path);
            raised += "|saved";
        } catch (const IniError &e) {
            raised += e.what();
        }
        const ssize_t written = ::write(pipeFds[1], raised.data(), raised.size());
        ::_exit(written == static_cast<ssize_t>(raised.size()) ? 0 : 3);
    }
    ::close(pipeFds[1]);
    QByteArray raised;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        raised.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const QString &folder : {home, configHome})
        ::chmod(QFile::encodeName(folder).constData(), 0700);

    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(QString::fromUtf8(raised), QStringLiteral("Unable to write to ") + QString::fromStdString(path));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(places.configFolder)));
}

QTEST_GUILESS_MAIN(TestFilePlaces)
#include "tst_fileplaces.moc"
