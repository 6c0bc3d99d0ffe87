// Tests of the account store: config.ini sections and keys, protected passwords, account URLs.
#include "AccountStore.h"
#include "IniFile.h"
#include "Messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace tarvik;

namespace {

QString configPath()
{
    return QString::fromStdString(ConfigFilePath());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The key lines of one section as "key=value", in file order (sections matched exactly).
QList<QByteArray> sectionLines(const QByteArray &bytes, const QByteArray &section)
{
    QList<QByteArray> lines;
    bool inside = false;
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (text.startsWith('['))
            inside = text == "[" + section + "]";
        else if (inside && text.contains('='))
            lines.append(text);
    }
    return lines;
}

QByteArray storedValue(const QByteArray &bytes, const QByteArray &section, const QByteArray &key)
{
    for (const QByteArray &line : sectionLines(bytes, section)) {
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    }
    return QByteArray("<missing>");
}

QList<QByteArray> keyNames(const QList<QByteArray> &lines)
{
    QList<QByteArray> keys;
    for (const QByteArray &line : lines)
        keys.append(line.left(line.indexOf('=')));
    return keys;
}

AccountSettings account(const char *domain, const char *username, const char *password)
{
    AccountSettings a;
    a.domain = domain;
    a.username = username;
    a.password = password;
    return a;
}

TicketDefaults ticket()
{
    TicketDefaults t;
    t.name = "Ann Smith";
    t.email = "ann@example.org";
    t.secondary = "ann.smith@example.net";
    t.domain = "ann-shop.example";
    t.username = "annshop";
    t.password = "T1cket pass";
    return t;
}

const QByteArray TicketSectionBytes =
    "[Ticket]\r\n"
    "name=Ann Smith\r\n"
    "; remembered by the ticket form\r\n"
    "email = ann@example.org \r\n"
    "secondary=\r\n"
    "domain=ann-shop.example\r\n"
    "username=annshop\r\n"
    "pass=clear ticket pw\r\n";

const QByteArray AccountSectionBytes =
    "[Account Information]\r\n"
    "domain=old.example\r\n"
    "username=olduser\r\n"
    "p=oldpass\r\n";

} // namespace

class TestAccountStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void configFileBesideExecutable();
    void accountUrl_data();
    void accountUrl();
    void webmailUrl_data();
    void webmailUrl();
    void accountComplete_data();
    void accountComplete();
    void missingFileReadsEmptyAndIsNotCreated();
    void roundTrip();
    void keyOrderInEmptyFile();
    void accountSaveKeepsTicketSection();
    void ticketSaveKeepsAccountSection();
    void passwordStoredProtected_data();
    void passwordStoredProtected();
    void emptyPasswordStoredEmpty();
    void readOnlyFile();
    void readOnlyFolder();
    void refusedSaveWritesNothing_data();
    void refusedSaveWritesNothing();
    void recordsSavedAtOnceStayWhole();
    void damagedKeyReplacedAndToldOnce();

private:
    QTemporaryDir m_userConfig;
};

void TestAccountStore::initTestCase()
{
    // The per-user protection key goes to a folder of this run, never to the real user's.
    QVERIFY(m_userConfig.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_userConfig.path()));
}

void TestAccountStore::init()
{
    QFile::setPermissions(configPath(), QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(configPath());
}

void TestAccountStore::cleanup()
{
    init();
}

void TestAccountStore::configFileBesideExecutable()
{
    QCOMPARE(configPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/config.ini"));
}

void TestAccountStore::accountUrl_data()
{
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("domain");
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<QByteArray>("url");

    QTest::newRow("letters and digits")
        << QByteArray("bob42") << QByteArray("Secret7") << QByteArray("bobsite.example")
        << QByteArray(":2082/frontend/corporate/tarvik/files/index.html")
        << QByteArray("http://bob42:Secret7@bobsite.example:2082/frontend/corporate/tarvik/files/index.html");
    QTest::newRow("at colon slash")
        << QByteArray("bob@home") << QByteArray("a:b/c@d") << QByteArray("bobsite.example")
        << QByteArray(":2095/") << QByteArray("http://bob%40home:a%3Ab%2Fc%40d@bobsite.example:2095/");
    QTest::newRow("percent and space")
        << QByteArray("my user") << QByteArray("100%") << QByteArray("bobsite.example")
        << QByteArray(":2095/") << QByteArray("http://my%20user:100%25@bobsite.example:2095/");
    QTest::newRow("unreserved stay")
        << QByteArray("a-b.c_d~e") << QByteArray("Z-9._~") << QByteArray("bobsite.example")
        << QByteArray(":2082/") << QByteArray("http://a-b.c_d~e:Z-9._~@bobsite.example:2082/");
    QTest::newRow("sub-delimiters and others encoded")
        << QByteArray("!$&'()*+,;=") << QByteArray("?#[]\"<>\\^`{|}") << QByteArray("bobsite.example")
        << QByteArray(":2082/")
        << QByteArray("http://%21%24%26%27%28%29%2A%2B%2C%3B%3D:%3F%23%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"
                      "@bobsite.example:2082/");
    QTest::newRow("UTF-8 bytes upper-case hex")
        << QByteArray("j\xC3\xBCrgen") << QByteArray("\xE2\x82\xAC\xFF") << QByteArray("bobsite.example")
        << QByteArray(":2082/") << QByteArray("http://j%C3%BCrgen:%E2%82%AC%FF@bobsite.example:2082/");
    QTest::newRow("domain and suffix unchanged")
        << QByteArray("u") << QByteArray("p") << QByteArray("192.0.2.10")
        << QByteArray(":2082/frontend/a b%20/index.html?x=@:")
        << QByteArray("http://u:p@192.0.2.10:2082/frontend/a b%20/index.html?x=@:");
}

void TestAccountStore::accountUrl()
{
    QFETCH(QByteArray, username);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, domain);
    QFETCH(QByteArray, suffix);
    QFETCH(QByteArray, url);

    const AccountSettings a = account(domain.constData(), username.constData(), password.constData());
    QCOMPARE(QByteArray::fromStdString(AccountUrl(a, suffix.toStdString())), url);
}

void TestAccountStore::webmailUrl_data()
{
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<QByteArray>("password");

    QTest::newRow("plain") << QByteArray("bob") << QByteArray("pw");
    QTest::newRow("odd characters") << QByteArray("b@b:/") << QByteArray("p w%@/");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestAccountStore::webmailUrl()
{
    QFETCH(QByteArray, username);
    QFETCH(QByteArray, password);

    const AccountSettings a = account("bobsite.example", username.constData(), password.constData());
    QCOMPARE(WebmailUrl(a), std::string("http://bobsite.example/webmail/"));
}

void TestAccountStore::accountComplete_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("complete");

    QTest::newRow("all present")
        << QByteArray("[Account Information]\r\ndomain=bobsite.example\r\nusername=bob\r\np=pw\r\n") << true;
    QTest::newRow("empty file") << QByteArray("") << false;
    QTest::newRow("p empty")
        << QByteArray("[Account Information]\r\ndomain=bobsite.example\r\nusername=bob\r\np=\r\n") << false;
    QTest::newRow("p missing")
        << QByteArray("[Account Information]\r\ndomain=bobsite.example\r\nusername=bob\r\n") << false;
    QTest::newRow("username empty")
        << QByteArray("[Account Information]\r\ndomain=bobsite.example\r\nusername=\r\np=pw\r\n") << false;
    QTest::newRow("domain blanks only")
        << QByteArray("[Account Information]\r\ndomain=  \t \r\nusername=bob\r\np=pw\r\n") << false;
    QTest::newRow("lower-case section name")
        << QByteArray("[account information]\r\ndomain=bobsite.example\r\nusername=bob\r\np=pw\r\n") << true;
    QTest::newRow("Domain key capitalised")
        << QByteArray("[Account Information]\r\nDomain=bobsite.example\r\nusername=bob\r\np=pw\r\n") << true;
    QTest::newRow("LF line ends")
        << QByteArray("[Account Information]\ndomain=bobsite.example\nusername=bob\np=pw") << true;
    QTest::newRow("only in the Ticket section")
        << QByteArray("[Ticket]\r\ndomain=bobsite.example\r\nusername=bob\r\npass=pw\r\np=pw\r\n") << false;
}

void TestAccountStore::accountComplete()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, complete);

    writeFile(configPath(), contents);
    QCOMPARE(AccountComplete(), complete);
}

void TestAccountStore::missingFileReadsEmptyAndIsNotCreated()
{
    QVERIFY(!AccountComplete());
    const AccountSettings a = LoadAccountSettings();
    QVERIFY(a.domain.empty() && a.username.empty() && a.password.empty());
    const TicketDefaults t = LoadTicketDefaults();
    QVERIFY(t.name.empty() && t.email.empty() && t.password.empty());
    QVERIFY(!QFile::exists(configPath()));
}

void TestAccountStore::roundTrip()
{
    const AccountSettings saved = account("b\xC3\xBC"
                                          "cher.example",
                                          "j\xC3\xBCrgen", "p\xC3\xA4ss:@/ %");
    SaveAccountSettings(saved);
    const AccountSettings read = LoadAccountSettings();
    QCOMPARE(read.domain, saved.domain);
    QCOMPARE(read.username, saved.username);
    QCOMPARE(read.password, saved.password);
    QVERIFY(AccountComplete());

    const TicketDefaults t = ticket();
    SaveTicketDefaults(t);
    const TicketDefaults back = LoadTicketDefaults();
    QCOMPARE(back.name, t.name);
    QCOMPARE(back.email, t.email);
    QCOMPARE(back.secondary, t.secondary);
    QCOMPARE(back.domain, t.domain);
    QCOMPARE(back.username, t.username);
    QCOMPARE(back.password, t.password);
}

void TestAccountStore::keyOrderInEmptyFile()
{
    SaveAccountSettings(account("bobsite.example", "bob", "pw"));
    SaveTicketDefaults(ticket());

    const QByteArray bytes = readFile(configPath());
    QVERIFY2(bytes.startsWith("[Account Information]\r\ndomain=bobsite.example\r\nusername=bob\r\np="),
             bytes.constData());
    QCOMPARE(keyNames(sectionLines(bytes, "Account Information")),
             (QList<QByteArray>{"domain", "username", "p"}));
    QCOMPARE(keyNames(sectionLines(bytes, "Ticket")),
             (QList<QByteArray>{"name", "email", "secondary", "domain", "username", "pass"}));
    QVERIFY(bytes.endsWith("\r\n"));
    QVERIFY(!bytes.contains("\n\r\n")); // no blank lines added between sections
}

void TestAccountStore::accountSaveKeepsTicketSection()
{
    // Ticket section in the middle of the file, between account section and a foreign one.
    const QByteArray tail = "[Other]\r\nkeep=me\r\n";
    writeFile(configPath(), AccountSectionBytes + TicketSectionBytes + tail);

    SaveAccountSettings(account("new.example", "newuser", "newpass"));

    const QByteArray bytes = readFile(configPath());
    QVERIFY2(bytes.endsWith(TicketSectionBytes + tail), bytes.constData());
    QVERIFY2(bytes.startsWith("[Account Information]\r\ndomain=new.example\r\nusername=newuser\r\np="),
             bytes.constData());
    const AccountSettings a = LoadAccountSettings();
    QCOMPARE(a.password, std::string("newpass"));
    const TicketDefaults t = LoadTicketDefaults();
    QCOMPARE(t.email, std::string("ann@example.org"));
    QCOMPARE(t.password, std::string("clear ticket pw"));
}

void TestAccountStore::ticketSaveKeepsAccountSection()
{
    // The account section after the ticket section, unusual spacing and a comment kept.
    const QByteArray account = "[Account Information]\r\n"
                               "; written by hand\r\n"
                               "domain = old.example\r\n"
                               "username=olduser\r\n"
                               "p=oldpass\r\n";
    writeFile(configPath(), TicketSectionBytes + account);

    SaveTicketDefaults(ticket());

    const QByteArray bytes = readFile(configPath());
    QVERIFY2(bytes.endsWith(account), bytes.constData());
    QCOMPARE(keyNames(sectionLines(bytes, "Ticket")),
             (QList<QByteArray>{"name", "email", "secondary", "domain", "username", "pass"}));
    QCOMPARE(storedValue(bytes, "Ticket", "secondary"), QByteArray("ann.smith@example.net"));
    const AccountSettings a = LoadAccountSettings();
    QCOMPARE(a.domain, std::string("old.example"));
    QCOMPARE(a.password, std::string("oldpass"));
}

void TestAccountStore::passwordStoredProtected_data()
{
    QTest::addColumn<bool>("ticketSection");

    QTest::newRow("account p") << false;
    QTest::newRow("ticket pass") << true;
}

void TestAccountStore::passwordStoredProtected()
{
    QFETCH(bool, ticketSection);
    const QByteArray section = ticketSection ? "Ticket" : "Account Information";
    const QByteArray key = ticketSection ? "pass" : "p";
    const QByteArray clear = "Clear.Pw-77";

    // A password in the clear, as a user may have typed it into the file.
    writeFile(configPath(), "[" + section + "]\r\ndomain=bobsite.example\r\nusername=bob\r\n" + key + "=" + clear
                                + "\r\n");
    if (ticketSection) {
        QCOMPARE(LoadTicketDefaults().password, clear.toStdString());
        SaveTicketDefaults(LoadTicketDefaults());
        QCOMPARE(LoadTicketDefaults().password, clear.toStdString());
    } else {
        QVERIFY(AccountComplete());
        QCOMPARE(LoadAccountSettings().password, clear.toStdString());
        SaveAccountSettings(LoadAccountSettings());
        QCOMPARE(LoadAccountSettings().password, clear.toStdString());
        QVERIFY(AccountComplete());
    }

    const QByteArray bytes = readFile(configPath());
    QVERIFY2(!bytes.contains(clear), bytes.constData());
    const QByteArray stored = storedValue(bytes, section, key);
    QVERIFY(!stored.isEmpty());
    QVERIFY(stored != "<missing>");
    QVERIFY(stored != clear);
}

void TestAccountStore::emptyPasswordStoredEmpty()
{
    TicketDefaults t = ticket();
    t.password.clear();
    SaveTicketDefaults(t);
    QCOMPARE(storedValue(readFile(configPath()), "Ticket", "pass"), QByteArray(""));
    QCOMPARE(LoadTicketDefaults().password, std::string());
}

void TestAccountStore::readOnlyFile()
{
    const QByteArray before = AccountSectionBytes + TicketSectionBytes;
    writeFile(configPath(), before);
    QVERIFY(QFile::setPermissions(configPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    try {
        SaveAccountSettings(account("new.example", "newuser", "newpass"));
        QFAIL("saving into a read-only file did not fail");
    } catch (const IniError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unable to write to ") + configPath());
    }
    QCOMPARE(readFile(configPath()), before);
}

void TestAccountStore::readOnlyFolder()
{
    if (::geteuid() == 0)
        QSKIP("root writes into a folder without write permission; the read-only folder cannot be shown");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("config.ini"));
    QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));

    QString raised;
    try {
        SaveAccountSettings(account("new.example", "newuser", "newpass"), path.toStdString());
    } catch (const IniError &e) {
        raised = QString::fromUtf8(e.what());
    }
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(raised, QStringLiteral("Unable to write to ") + path);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestAccountStore::refusedSaveWritesNothing_data()
{
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<int>("passwordLength");
    QTest::addColumn<bool>("saved");
    // A line break in a later value must not leave the earlier keys written.
    QTest::newRow("line break in user name") << QByteArray("new\nuser") << 8 << false;
    QTest::newRow("carriage return in user name") << QByteArray("new\ruser") << 8 << false;
    // A sealed password longer than a read returns would come back cut and unreadable.
    QTest::newRow("longest password that fits") << QByteArray("newuser") << 1484 << true;
    QTest::newRow("password too long") << QByteArray("newuser") << 1485 << false;
}

void TestAccountStore::refusedSaveWritesNothing()
{
    QFETCH(QByteArray, username);
    QFETCH(int, passwordLength);
    QFETCH(bool, saved);
    {
        QFile f(configPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(AccountSectionBytes);
    }
    tarvik::AccountSettings account;
    account.domain = "new.example";
    account.username = username.toStdString();
    account.password = std::string(static_cast<std::size_t>(passwordLength), 'x');
    bool thrown = false;
    try {
        tarvik::SaveAccountSettings(account);
    } catch (const std::exception &e) {
        thrown = true;
        QVERIFY(!QByteArray(e.what()).isEmpty());
    }
    QCOMPARE(thrown, !saved);
    if (saved) {
        QCOMPARE(tarvik::LoadAccountSettings().password, account.password);
    } else {
        QCOMPARE(readFile(configPath()), AccountSectionBytes);
    }
}

namespace {

AccountSettings accountVersion(int i)
{
    const std::string n = std::to_string(i);
    return account(("d" + n + ".example").c_str(), ("u" + n).c_str(), ("p" + n).c_str());
}

TicketDefaults ticketVersion(int i)
{
    const std::string n = std::to_string(i);
    TicketDefaults t;
    t.name = "name" + n;
    t.email = "e" + n + "@example.org";
    t.secondary = "s" + n + "@example.net";
    t.domain = "t" + n + ".example";
    t.username = "tu" + n;
    t.password = "tp" + n;
    return t;
}

// The version a record holds when all of its fields come from one save; -1 when they do not.
int accountVersionOf(const AccountSettings &a)
{
    const int i = std::atoi(a.username.c_str() + (a.username.empty() ? 0 : 1));
    const AccountSettings v = accountVersion(i);
    return a.domain == v.domain && a.username == v.username && a.password == v.password ? i : -1;
}

int ticketVersionOf(const TicketDefaults &t)
{
    const int i = std::atoi(t.username.c_str() + (t.username.size() < 2 ? 0 : 2));
    const TicketDefaults v = ticketVersion(i);
    return t.name == v.name && t.email == v.email && t.secondary == v.secondary && t.domain == v.domain
                   && t.username == v.username && t.password == v.password
               ? i
               : -1;
}

} // namespace

void TestAccountStore::recordsSavedAtOnceStayWhole()
{
    // One program saves the account while the other saves the ticket, 200 times each; every state
    // of the file in between must hold one whole version of each record, never keys of two saves.
    const int rounds = 200;
    SaveAccountSettings(accountVersion(0));
    SaveTicketDefaults(ticketVersion(0));

    pid_t savers[2];
    for (int w = 0; w < 2; ++w) {
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            int status = 0;
            try {
                for (int i = 1; i <= rounds; ++i) {
                    if (w == 0)
                        SaveAccountSettings(accountVersion(i));
                    else
                        SaveTicketDefaults(ticketVersion(i));
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        savers[w] = pid;
    }

    // Each snapshot of the file is parsed on its own, so that the reads of one record see one file.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString snapshot = scratch.filePath(QStringLiteral("snapshot.ini"));
    int snapshots = 0;
    QByteArray mixed;
    int statuses[2] = {-1, -1};
    bool done[2] = {false, false};
    while (!done[0] || !done[1]) {
        const QByteArray now = readFile(configPath());
        writeFile(snapshot, now);
        ++snapshots;
        if (mixed.isEmpty()
            && (accountVersionOf(LoadAccountSettings(snapshot.toStdString())) < 0
                || ticketVersionOf(LoadTicketDefaults(snapshot.toStdString())) < 0))
            mixed = now;
        for (int w = 0; w < 2; ++w) {
            if (!done[w] && ::waitpid(savers[w], &statuses[w], WNOHANG) != 0)
                done[w] = true;
        }
    }
    QCOMPARE(statuses[0], 0);
    QCOMPARE(statuses[1], 0);
    QVERIFY2(mixed.isEmpty(), mixed.constData());
    QVERIFY(snapshots > 0);
    QCOMPARE(accountVersionOf(LoadAccountSettings()), rounds);
    QCOMPARE(ticketVersionOf(LoadTicketDefaults()), rounds);
    QCOMPARE(keyNames(sectionLines(readFile(configPath()), "Account Information")),
             (QList<QByteArray>{"domain", "username", "p"}));
    QCOMPARE(keyNames(sectionLines(readFile(configPath()), "Ticket")),
             (QList<QByteArray>{"name", "email", "secondary", "domain", "username", "pass"}));
}

void TestAccountStore::damagedKeyReplacedAndToldOnce()
{
    SaveAccountSettings(account("bobsite.example", "bob", "old secret"));
    const QString key = m_userConfig.filePath(QStringLiteral("tarvik/secret.key"));
    writeFile(key, "12345"); // damaged: 5 bytes

    MessageRecorder messages;
    SaveTicketDefaults(ticket());
    SaveTicketDefaults(ticket());

    QCOMPARE(messages.errors, QStringList());
    QCOMPARE(messages.informations,
             QStringList{QStringLiteral("The password key %1 could not be used (it was damaged, or it belongs to "
                                        "another user). It has been moved to %1.damaged and a new key made.\r\n\r\n"
                                        "The passwords stored before can no longer be read: enter them again.")
                             .arg(key)});
    QCOMPARE(readFile(key + QStringLiteral(".damaged")), QByteArray("12345"));
    QCOMPARE(LoadTicketDefaults().password, ticket().password);
    QCOMPARE(LoadAccountSettings().password, std::string());
}

QTEST_GUILESS_MAIN(TestAccountStore)
#include "tst_accountstore.moc"
