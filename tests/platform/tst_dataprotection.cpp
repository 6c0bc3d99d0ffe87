// Tests of DataProtection: round trips, clear and damaged values, the key file and its creation.
#include "DataProtection.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tarvik::DataProtection;

namespace {

// Takes the array length minus the terminating NUL, so embedded NULs and trailing blanks are kept.
// For example, Bytes(" a\"b'c\r\nd\x00 ") gives 11 characters, where the const char* constructor
// would stop at the NUL.
template<std::size_t N>
std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// Returns the whole file, or an empty array when it cannot be opened, so a missing key file reads
// as size 0.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A failing QVERIFY or QCOMPARE here returns only from this helper after marking the test failed;
// the calling test goes on.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Masks with 07777 so only permission, setuid, setgid and sticky bits remain and the file type is
// dropped, so a result compares directly with 0600. A failed stat gives 0, which matches no
// expected mode.
mode_t ModeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Restores an environment variable when the scope ends.
class EnvGuard {
public:
    // Records whether the variable was set and its value before the test changes it.
    explicit EnvGuard(const char *name)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {
    }
    // Tells "unset" apart from "set to empty", so a variable that was absent is removed again
    // rather than left as an empty string.
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; string literals are passed
    // here.
    const char *m_name;
    bool m_had;
    QByteArray m_value;
};

} // namespace

// Lets std::string serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(std::string)

class TestDataProtection : public QObject {
    Q_OBJECT

private slots:
    void init();

    void roundTrip_data();
    void roundTrip();
    void protectedTextDiffersEachTime();
    void emptyStaysEmptyWithoutKey();
    void clearValuePassesThrough_data();
    void clearValuePassesThrough();
    void keyFileOwnerOnlyAndKept();
    void anotherUsersKeyReadsEmpty();
    void damagedTextReadsEmpty_data();
    void damagedTextReadsEmpty();
    void keyFileNotTheUsersOwn_data();
    void keyFileNotTheUsersOwn();
    void keyCannotBeCreated();
    void racingFirstUseEndsWithOneKey();
    void defaultKeyFilePath_data();
    void defaultKeyFilePath();

private:
    // Neither config nor config/tarvik exists at the start, so the first Protect has to create
    // both folders as well as the key.
    QString keyPath() const { return m_dir->filePath(QStringLiteral("config/tarvik/secret.key")); }
    // Each call builds a new instance on the same path, so whatever carries over between calls
    // must come from the key file on disk, not from memory.
    DataProtection protection() const { return DataProtection(keyPath().toStdString()); }

    QScopedPointer<QTemporaryDir> m_dir;
};

// Runs before every test function and replaces the previous temporary directory, deleting it, so
// each test starts with no key file and no config folders.
void TestDataProtection::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// The 1484 and 1485 rows mark the edge: roundTrip asserts that 1484 'q's protect to at most 2047
// characters and that 1485 protect to more.
void TestDataProtection::roundTrip_data()
{
    QTest::addColumn<std::string>("clear");
    QTest::addColumn<bool>("fitsIni"); // protected, within the 2,047 characters an INI read gives

    QTest::newRow("letters and digits") << std::string("Secret123") << true;
    QTest::newRow("one character") << std::string("x") << true;
    QTest::newRow("URL delimiters") << std::string("p@ss:w/rd?#") << true;
    QTest::newRow("UTF-8") << std::string("p\xc3\xa4ss\xe2\x82\xac w\xc3\xb6rd") << true;
    QTest::newRow("8-bit code page") << Bytes("\xe4\xf6\xfc\xdf\xff") << true;
    QTest::newRow("blanks, quotes, line breaks, NUL") << Bytes(" a\"b'c\r\nd\x00 ") << true;
    // Clear text that already starts with the prefix must still be protected and come back
    // unchanged, rather than being passed through as if it were protected.
    QTest::newRow("looks protected") << std::string("{tarvik-sb1}QUJD") << true;
    QTest::newRow("longest to fit config.ini") << std::string(1484, 'q') << true;
    QTest::newRow("one past what fits config.ini") << std::string(1485, 'q') << false;
    QTest::newRow("long") << std::string(20000, 'q') << false;
}

// Checks each value protects to something different, carries the prefix, keeps to the base64
// alphabet, opens again, and survives an INI write and read when short enough.
void TestDataProtection::roundTrip()
{
    QFETCH(std::string, clear);
    QFETCH(bool, fitsIni);

    const DataProtection dp = protection();
    const std::string stored = dp.Protect(clear);
    QVERIFY(stored != clear);
    QVERIFY(DataProtection::IsProtected(stored));
    // The first 12 characters are exactly the prefix "{tarvik-sb1}".
    QCOMPARE(QByteArray::fromStdString(stored).left(12), QByteArray("{tarvik-sb1}"));
    // Fit to stand as an INI value: one line, nothing the reader would trim or unquote.
    const QRegularExpression form(QStringLiteral("^\\{tarvik-sb1\\}[A-Za-z0-9+/]+=*$"));
    // The value is read as Latin-1 because it must be pure ASCII. The failure message prints the
    // stored value.
    QVERIFY2(form.match(QString::fromLatin1(QByteArray::fromStdString(stored))).hasMatch(), stored.c_str());
    QCOMPARE(dp.Unprotect(stored), clear);
    // Comparing the length with fitsIni pins the boundary rows, so a change in the stored format
    // shows up here.
    QCOMPARE(stored.size() <= 2047, fitsIni);
    if (!fitsIni)
        return;

    // Through config.ini and back, by a second instance on the same key.
    const std::string ini = m_dir->filePath(QStringLiteral("config.ini")).toStdString();
    // Write and read use separate IniFile objects, and the read goes through a fresh
    // DataProtection, so both the file round trip and the key reload from disk are covered.
    tarvik::IniFile(ini).WriteString("Account Information", "p", stored);
    QCOMPARE(protection().Unprotect(tarvik::IniFile(ini).ReadString("Account Information", "p")), clear);
}

// Protecting the same text twice must give two different stored values, yet both must open to the
// same text.
void TestDataProtection::protectedTextDiffersEachTime()
{
    const DataProtection dp = protection();
    const std::string first = dp.Protect("same");
    const std::string second = dp.Protect("same");
    QVERIFY(first != second);
    QCOMPARE(dp.Unprotect(first), std::string("same"));
    QCOMPARE(dp.Unprotect(second), std::string("same"));
}

// For empty input, both directions return empty and no key file is created.
void TestDataProtection::emptyStaysEmptyWithoutKey()
{
    const DataProtection dp = protection();
    QCOMPARE(dp.Protect(std::string()), std::string());
    QCOMPARE(dp.Unprotect(std::string()), std::string());
    QVERIFY(!DataProtection::IsProtected(std::string()));
    QVERIFY(!QFile::exists(keyPath()));
}

// Rows that do not start with the exact, case-sensitive prefix: a partial prefix, a prefix after a
// leading blank, and an upper-case prefix.
void TestDataProtection::clearValuePassesThrough_data()
{
    QTest::addColumn<std::string>("stored");

    QTest::newRow("plain") << std::string("hunter2");
    QTest::newRow("blanks kept") << std::string("  two words ");
    QTest::newRow("part of the prefix") << std::string("{tarvik-sb1");
    QTest::newRow("prefix not at start") << std::string(" {tarvik-sb1}QUJD");
    QTest::newRow("prefix in other case") << std::string("{TARVIK-SB1}QUJD");
    QTest::newRow("8-bit") << Bytes("\xe4\x00\xff");
}

// A value that is not protected is returned as it stands by Unprotect, and reading it must not
// create a key.
void TestDataProtection::clearValuePassesThrough()
{
    QFETCH(std::string, stored);

    QVERIFY(!DataProtection::IsProtected(stored));
    QCOMPARE(protection().Unprotect(stored), stored);
    QVERIFY(!QFile::exists(keyPath()));
}

void TestDataProtection::keyFileOwnerOnlyAndKept()
{
    const DataProtection dp = protection();
    const std::string stored = dp.Protect("secret");
    // The key is 32 bytes, and the file is readable and writable by its owner only.
    QCOMPARE(ReadFile(keyPath()).size(), 32);
    QCOMPARE(ModeOf(keyPath()), mode_t(0600));
    // Both created folders, config and config/tarvik, get mode 0700.
    QCOMPARE(ModeOf(QFileInfo(keyPath()).path()), mode_t(0700));
    QCOMPARE(ModeOf(m_dir->filePath(QStringLiteral("config"))), mode_t(0700));

    const QByteArray key = ReadFile(keyPath());
    QCOMPARE(dp.Unprotect(dp.Protect("again")), std::string("again"));
    // Later Protect calls reuse the key on disk; they never rewrite it.
    QCOMPARE(ReadFile(keyPath()), key);
    QCOMPARE(dp.Unprotect(stored), std::string("secret"));
    // Only secret.key remains in the folder: no temporary, lock or hidden files are left behind.
    QCOMPARE(QDir(QFileInfo(keyPath()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("secret.key")});
}

// A value sealed with one key reads as empty under a different key path, in both directions.
void TestDataProtection::anotherUsersKeyReadsEmpty()
{
    const std::string stored = protection().Protect("secret");
    const DataProtection other(m_dir->filePath(QStringLiteral("other/tarvik/secret.key")).toStdString());
    QCOMPARE(other.Unprotect(stored), std::string());
    // Unprotect never creates a key, even when it is given a protected value.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("other/tarvik/secret.key"))));

    const std::string theirs = other.Protect("theirs");
    QVERIFY(ReadFile(keyPath()) != ReadFile(m_dir->filePath(QStringLiteral("other/tarvik/secret.key"))));
    QCOMPARE(protection().Unprotect(theirs), std::string());
    QCOMPARE(other.Unprotect(theirs), std::string("theirs"));
}

void TestDataProtection::damagedTextReadsEmpty_data()
{
    QTest::addColumn<QString>("damage");

    QTest::newRow("one character changed") << QStringLiteral("flip");
    QTest::newRow("cut short") << QStringLiteral("cut");
    QTest::newRow("prefix only") << QStringLiteral("prefix");
    QTest::newRow("too short for nonce and tag") << QStringLiteral("short");
    QTest::newRow("not base64") << QStringLiteral("garbage");
    QTest::newRow("trailing garbage") << QStringLiteral("trailing");
    QTest::newRow("blank inside") << QStringLiteral("blank");
}

void TestDataProtection::damagedTextReadsEmpty()
{
    QFETCH(QString, damage);

    const DataProtection dp = protection();
    std::string stored = dp.Protect("a rather long secret");
    // Picks an index halfway through the part after the 12-character prefix. For example, a stored
    // length of 60 gives 12 + 48 / 2 = 36.
    const std::size_t middle = 12 + (stored.size() - 12) / 2;
    // Always writes a different character: an 'A' becomes 'B', anything else becomes 'A'.
    if (damage == QLatin1String("flip"))
        stored[middle] = stored[middle] == 'A' ? 'B' : 'A';
    else if (damage == QLatin1String("cut"))
        stored.resize(stored.size() - 4);
    else if (damage == QLatin1String("prefix"))
        stored = "{tarvik-sb1}";
    else if (damage == QLatin1String("short"))
        stored = "{tarvik-sb1}QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo="; // 26 bytes
    else if (damage == QLatin1String("garbage"))
        stored = "{tarvik-sb1}!!not*base64!!";
    else if (damage == QLatin1String("trailing"))
        stored += "%%";
    else if (damage == QLatin1String("blank"))
        stored.insert(middle, " ");
    // Every kind of damage must read as empty, and no exception may escape.
    QCOMPARE(dp.Unprotect(stored), std::string());
}

// In the replaced rows, the unusable file is moved aside and a new key is made. In the permission
// rows, the key is kept, and the test requires mode 0600 again after the calls.
void TestDataProtection::keyFileNotTheUsersOwn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replaced"); // moved aside and a new key made by the next Protect

    QTest::newRow("empty") << QStringLiteral("empty") << true;
    QTest::newRow("damaged: 5 bytes") << QStringLiteral("short") << true;
    QTest::newRow("damaged: 33 bytes") << QStringLiteral("long") << true;
    QTest::newRow("a named pipe") << QStringLiteral("fifo") << true;
    QTest::newRow("owned by another user") << QStringLiteral("foreign") << true;
    QTest::newRow("open to group and others") << QStringLiteral("0666") << false;
    QTest::newRow("open to the group") << QStringLiteral("0640") << false;
}

void TestDataProtection::keyFileNotTheUsersOwn()
{
    QFETCH(QString, kind);
    QFETCH(bool, replaced);

    // The encoded path is used for the POSIX calls below.
    const QByteArray file = QFile::encodeName(keyPath());
    // A real key and a value sealed with it are made first, so the test can tell whether the old
    // key was kept.
    const std::string stored = protection().Protect("secret");
    const QByteArray key = ReadFile(keyPath());
    QByteArray planted = key;
    if (kind == QLatin1String("empty") || kind == QLatin1String("short") || kind == QLatin1String("long")) {
        // Sizes 0, 5 and 33 are all different from the 32-byte key size.
        planted = QByteArray(kind == QLatin1String("empty") ? 0 : kind == QLatin1String("short") ? 5
                                                                                                 : 33,
                             'k');
        WriteFile(keyPath(), planted);
    } else if (kind == QLatin1String("fifo")) {
        // A pipe has no contents, so what is moved aside is not compared later.
        planted.clear();
        QVERIFY(QFile::remove(keyPath()));
        QVERIFY(::mkfifo(file.constData(), 0600) == 0);
    } else if (kind == QLatin1String("foreign")) {
        // The right bytes, but another user's file: whoever owns it may know them.
        if (::geteuid() != 0)
            QSKIP("needs root to give the key file to another user");
        // Hands the file to uid and gid 65534; only root may do this.
        QVERIFY(::chown(file.constData(), 65534, 65534) == 0);
    } else {
        // The row name is parsed as octal, so "0640" becomes mode 0640.
        QVERIFY(::chmod(file.constData(), mode_t(kind.toInt(nullptr, 8))) == 0);
    }

    // A pipe must neither block the read nor the save: a stuck call ends the test here.
    ::alarm(10);
    const std::string opened = protection().Unprotect(stored);
    // The flag starts at the opposite of the expected value, so the check below proves that
    // Protect actually wrote it.
    bool keyReplaced = !replaced;
    const std::string sealed = protection().Protect("new secret", &keyReplaced);
    ::alarm(0);

    QCOMPARE(keyReplaced, replaced);
    QCOMPARE(ModeOf(keyPath()), mode_t(0600));
    QCOMPARE(protection().Unprotect(sealed), std::string("new secret"));
    const QString aside = keyPath() + QStringLiteral(".damaged");
    if (replaced) {
        QCOMPARE(opened, std::string());
        QCOMPARE(ReadFile(keyPath()).size(), 32);
        QVERIFY(ReadFile(keyPath()) != key);
        // The moved-aside file is reported as the key path plus ".damaged".
        QCOMPARE(QString::fromStdString(protection().DamagedKeyFilePath()), aside);
        QVERIFY(QFileInfo::exists(aside));
        if (kind != QLatin1String("fifo"))
            QCOMPARE(ReadFile(aside), planted);
        // Told once: the new key is used from now on.
        QCOMPARE(protection().Unprotect(stored), std::string());
        // After the replacement has been reported once, the next Protect reports none.
        protection().Protect("again", &keyReplaced);
        QVERIFY(!keyReplaced);
    } else {
        QCOMPARE(opened, std::string("secret"));
        QCOMPARE(ReadFile(keyPath()), key);
        QVERIFY(!QFileInfo::exists(aside));
    }
}

// A plain file stands where a folder must go, so creating config/tarvik is bound to fail.
void TestDataProtection::keyCannotBeCreated()
{
    WriteFile(m_dir->filePath(QStringLiteral("plain-file")), "not a folder");
    const QString path = m_dir->filePath(QStringLiteral("plain-file/tarvik/secret.key"));
    const DataProtection dp(path.toStdString());
    try {
        dp.Protect("secret");
        QFAIL("no error raised");
    } catch (const std::runtime_error &e) {
        // The message names the key path, followed by ": " and a reason.
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Unable to create the password key ") + path + ": "),
                 e.what());
    }
    // Unprotect with an uncreatable key returns empty instead of throwing.
    QCOMPARE(dp.Unprotect("{tarvik-sb1}QUJD"), std::string());
}

void TestDataProtection::racingFirstUseEndsWithOneKey()
{
    // Several processes protect at once on a fresh key path; every value must open with the key
    // that stays on disk.
    const int racers = 6;
    // The gate pipe: every child blocks on its read end until the parent closes the write end and
    // the read returns end of file.
    int gate[2];
    QVERIFY(::pipe(gate) == 0);
    QList<pid_t> pids;
    QList<int> outputs;
    for (int r = 0; r < racers; ++r) {
        int out[2];
        QVERIFY(::pipe(out) == 0);
        // Inside the child, _exit is used so that it never returns into the test framework or runs
        // any cleanup.
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            ::close(gate[1]);
            ::close(out[0]);
            char go;
            // Returns 0 on end of file, which means go; only an error gives exit status 3.
            if (::read(gate[0], &go, 1) < 0)
                ::_exit(3);
            int status = 0;
            try {
                // Each child protects a different text, so the parent can match each output to its
                // racer.
                const std::string stored = protection().Protect("racer " + std::to_string(r));
                if (::write(out[1], stored.data(), stored.size()) != ssize_t(stored.size()))
                    status = 1;
            } catch (...) {
                status = 2;
            }
            ::_exit(status);
        }
        ::close(out[1]);
        pids << pid;
        outputs << out[0];
    }
    ::close(gate[0]);
    ::close(gate[1]); // opens the gate: every racer's read returns

    for (int r = 0; r < racers; ++r) {
        QByteArray stored;
        char buffer[512];
        ssize_t n;
        // Reads until end of file, since a value may arrive in several pieces.
        while ((n = ::read(outputs[r], buffer, sizeof buffer)) > 0)
            stored.append(buffer, int(n));
        ::close(outputs[r]);
        int status = -1;
        QCOMPARE(::waitpid(pids[r], &status, 0), pids[r]);
        // A status of 0 means the child exited normally with code 0: its read, Protect and write
        // all succeeded.
        QCOMPARE(status, 0);
        // A fresh instance loads whichever key stayed on disk, and every racer's value must open
        // with it.
        QCOMPARE(protection().Unprotect(stored.toStdString()), "racer " + std::to_string(r));
    }
    QCOMPARE(QDir(QFileInfo(keyPath()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("secret.key")});
}

// An XDG_CONFIG_HOME is used only when it is set, non-empty and absolute; otherwise the path falls
// under HOME/.config. A trailing slash does not produce a doubled separator.
void TestDataProtection::defaultKeyFilePath_data()
{
    QTest::addColumn<QByteArray>("xdg"); // "<unset>" leaves it unset
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");

    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/x/conf") << QByteArray("/h/me")
                                     << QStringLiteral("/x/conf/tarvik/secret.key");
    QTest::newRow("XDG_CONFIG_HOME with trailing slash")
        << QByteArray("/x/conf/") << QByteArray("/h/me") << QStringLiteral("/x/conf/tarvik/secret.key");
    QTest::newRow("no XDG_CONFIG_HOME") << QByteArray("<unset>") << QByteArray("/h/me")
                                        << QStringLiteral("/h/me/.config/tarvik/secret.key");
    QTest::newRow("empty XDG_CONFIG_HOME") << QByteArray("") << QByteArray("/h/me")
                                           << QStringLiteral("/h/me/.config/tarvik/secret.key");
    QTest::newRow("relative XDG_CONFIG_HOME ignored")
        << QByteArray("conf") << QByteArray("/h/me") << QStringLiteral("/h/me/.config/tarvik/secret.key");
}

void TestDataProtection::defaultKeyFilePath()
{
    QFETCH(QByteArray, xdg);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);

    // The guards restore both variables when the function returns, even when a QCOMPARE fails
    // early.
    EnvGuard keepXdg("XDG_CONFIG_HOME");
    EnvGuard keepHome("HOME");
    if (xdg == "<unset>")
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdg);
    qputenv("HOME", home);

    QCOMPARE(QString::fromStdString(DataProtection::DefaultKeyFilePath()), expected);
    // ForCurrentUser must pick the same path as DefaultKeyFilePath.
    QCOMPARE(QString::fromStdString(DataProtection::ForCurrentUser().KeyFilePath()), expected);
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
