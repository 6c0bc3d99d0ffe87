// Tests of IniFile: reading, in-place editing, refused names and values, failures and concurrency.
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tarvik::IniError;
using tarvik::IniFile;

namespace {

// Byte strings with embedded NULs kept.
template<std::size_t N>
QByteArray B(const char (&text)[N])
{
    // N counts the literal's terminating NUL, so N - 1 keeps every byte up to it, embedded NULs
    // included; B("a\0b") has N = 4 and gives 3 bytes, where the plain const char * constructor
    // would stop at the first NUL.
    return QByteArray(text, static_cast<int>(N - 1));
}

// Converts by length rather than by NUL, so the embedded NULs and high bytes in the rows reach
// IniFile unchanged.
std::string S(const QByteArray &bytes)
{
    return bytes.toStdString();
}

// QVERIFY and QCOMPARE leave the enclosing function with a plain return, so this helper must
// return void; on failure the test is marked failed, but the caller goes on with whatever was
// written.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A missing or unreadable file gives an empty array. The concurrency test counts only non-empty
// reads as snapshots, so a file that does not exist yet is not taken for a torn one.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The mask keeps the permission, set-id and sticky bits and drops the file-type bits, so the
// result compares directly with 0600. A failed stat gives 0, which never equals 0600, so a missing
// file fails the check.
mode_t ModeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Runs op in a child process that is stopped after a few seconds and, outside AddressSanitizer
// builds, refused more than 1 GiB of memory, so a read that hangs or grows without end shows as
// a failure instead of taking the test run down. Returns what op returned, or "<killed by N>".
QByteArray RunGuarded(const std::function<std::string()> &op)
{
    // The pipe carries the child's result text back to the parent; the child closes its read end
    // and the parent its write end.
    int out[2];
    if (::pipe(out) != 0)
        return "<no pipe>";
    // The child runs op and leaves with _exit. The parent only reads and waits, so a hang or a
    // crash inside IniFile stays in the child.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::alarm(5);
#if !defined(__SANITIZE_ADDRESS__)
        // The address-space limit is skipped under AddressSanitizer, which reserves far more
        // address space than 1 GiB for its shadow memory.
        const rlimit memory{1UL << 30, 1UL << 30};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        // Exceptions become text so that the parent can compare the message itself; an IniError
        // keeps its what() after the prefix.
        std::string result;
        try {
            result = op();
        } catch (const IniError &e) {
            result = std::string("IniError: ") + e.what();
        } catch (...) {
            result = "other error";
        }
        // The child exits 0 only when the whole result went into the pipe. _exit skips the
        // destructors and exit handlers the child inherited from the test runner.
        const ssize_t written = ::write(out[1], result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(out[1]);
    // Everything the child wrote is collected here, whatever its exit code.
    QByteArray result;
    char buffer[4096];
    ssize_t n;
    // read returns 0 only once every write end is closed. The parent closed its own copy, so the
    // loop ends when the child exits or is killed.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<int>(n));
    ::close(out[0]);
    // The raw wait status is decoded with the W* macros below.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child stopped by a signal, such as the alarm, gives this marker instead of its partial
    // output. No expected row matches it, so the comparison fails.
    if (WIFSIGNALED(status))
        return "<killed by " + QByteArray::number(WTERMSIG(status)) + ">";
    return result;
}

} // namespace

// Qt Test runs each private slot as a test function and feeds the rows of a slot ending in _data
// to the slot of the same name. init runs before each of them, so every test and every data row
// starts in an empty folder.
class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void init();

    void readString_data();
    void readString();
    void readMissingFileOrFolderGivesDefault();

    void writeString_data();
    void writeString();
    void writeCreatesMissingFileOwnerOnly();
    void writeStringsPlacesKeysAsOneByOne_data();
    void writeStringsPlacesKeysAsOneByOne();
    void onlyBoundedRegularFilesRead_data();
    void onlyBoundedRegularFilesRead();
    void writeMakesFileOwnerOnly_data();
    void writeMakesFileOwnerOnly();
    void writeThroughLinkEditsTarget();
    void longLinesSurvive();
    void writtenValueReadsBack_data();
    void writtenValueReadsBack();

    void lineBreakInNameOrValueRefused_data();
    void lineBreakInNameOrValueRefused();
    void readOnlyFileRefused_data();
    void readOnlyFileRefused();
    void unwritableFolderRefused_data();
    void unwritableFolderRefused();

    void concurrentWritersNeitherTearNorLoseUpdates();

private:
    // Each test works on config.ini inside the folder init has just made.
    QString path() const { return m_dir->filePath(QStringLiteral("config.ini")); }

    // reset in init deletes the previous QTemporaryDir, which by default removes its folder with
    // everything left in it.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestIniFile::init()
{
    m_dir.reset(new QTemporaryDir);
    // Without a folder every later path would point nowhere, so the test stops here.
    QVERIFY(m_dir->isValid());
}

void TestIniFile::readString_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    // Passed to ReadString as the default, so a key that is absent shows as this marker, while a
    // key that is present with an empty value shows as an empty array.
    const QByteArray none = "<default>";
    const QByteArray long3000(3000, 'x');
    // The limit on a read value: 2047 bytes survive and anything longer is cut to them.
    const QByteArray cut2047(2047, 'x');

    QTest::newRow("plain") << B("[S]\r\nk=v\r\n") << B("S") << B("k") << B("v");
    QTest::newRow("section lower case, key capitalised")
        << B("[account information]\r\nDomain=example.com\r\n") << B("Account Information") << B("domain")
        << B("example.com");
    QTest::newRow("asked upper case") << B("[s]\r\nkey=v\r\n") << B("S") << B("KEY") << B("v");
    // 0xC4 and 0xE4 differ only in the 0x20 bit, as an ASCII case pair does, yet they do not
    // match: case folding applies only to ASCII letters.
    QTest::newRow("only ASCII letters fold") << B("[S]\r\n\xC4=v\r\n") << B("S") << B("\xE4") << none;
    QTest::newRow("first matching key wins") << B("[S]\r\nk=1\r\nK=2\r\n") << B("S") << B("k") << B("1");
    QTest::newRow("first matching section wins")
        << B("[S]\r\nk=1\r\n[s]\r\nk=2\r\n") << B("S") << B("k") << B("1");
    // The lookup stops in the first section with the name, even though a later one of the same
    // name holds the key.
    QTest::newRow("key only in a later duplicate section")
        << B("[S]\r\na=1\r\n[s]\r\nk=2\r\n") << B("S") << B("k") << none;
    QTest::newRow("key of another section") << B("[T]\r\nk=1\r\n[S]\r\na=2\r\n") << B("S") << B("k") << none;
    QTest::newRow("missing section") << B("[T]\r\nk=1\r\n") << B("S") << B("k") << none;
    QTest::newRow("empty value is not missing") << B("[S]\r\nk=\r\n") << B("S") << B("k") << B("");
    QTest::newRow("blank-only value") << B("[S]\r\nk= \t \r\n") << B("S") << B("k") << B("");
    QTest::newRow("blanks around value") << B("[S]\r\nk = \t v w \t\r\n") << B("S") << B("k") << B("v w");
    QTest::newRow("blanks around names")
        << B("  [ S ]  \r\n\t k \t= v\r\n") << B("S") << B("k") << B("v");
    QTest::newRow("asked names trimmed") << B("[S]\r\nk=v\r\n") << B(" S ") << B("\tk ") << B("v");
    QTest::newRow("equals in value") << B("[S]\r\nk=a=b\r\n") << B("S") << B("k") << B("a=b");
    QTest::newRow("double quotes") << B("[S]\r\nk=\"  v  \"\r\n") << B("S") << B("k") << B("  v  ");
    QTest::newRow("single quotes") << B("[S]\r\nk='v'\r\n") << B("S") << B("k") << B("v");
    QTest::newRow("quotes inside blanks") << B("[S]\r\nk=  \"v\"  \r\n") << B("S") << B("k") << B("v");
    // Only the outermost pair goes: ""v"" loses one quote at each end and leaves "v".
    QTest::newRow("only one pair removed") << B("[S]\r\nk=\"\"v\"\"\r\n") << B("S") << B("k") << B("\"v\"");
    QTest::newRow("empty quotes") << B("[S]\r\nk=\"\"\r\n") << B("S") << B("k") << B("");
    QTest::newRow("unmatched quotes kept") << B("[S]\r\nk=\"v'\r\n") << B("S") << B("k") << B("\"v'");
    QTest::newRow("lone quote kept") << B("[S]\r\nk=\"\r\n") << B("S") << B("k") << B("\"");
    QTest::newRow("quotes not around whole value kept")
        << B("[S]\r\nk=a\"b\"\r\n") << B("S") << B("k") << B("a\"b\"");
    // 3000 x's read back as 2047, and in the next two rows 2047 stay whole while 2048 lose the
    // trailing y.
    QTest::newRow("value cut at 2047") << "[S]\r\nk=" + long3000 + "\r\n"
                                       << B("S") << B("k") << cut2047;
    QTest::newRow("value of 2047 whole") << "[S]\r\nk=" + cut2047 + "\r\n"
                                         << B("S") << B("k") << cut2047;
    QTest::newRow("value of 2048 cut") << "[S]\r\nk=" + cut2047 + "y\r\n"
                                       << B("S") << B("k") << cut2047;
    // The 3002-byte quoted value reads as 2047 x's with no leading quote, so the quotes come off
    // before the cut; a cut first would have left an unmatched opening quote.
    QTest::newRow("quoted long value cut")
        << "[S]\r\nk=\"" + long3000 + "\"\r\n"
        << B("S") << B("k") << cut2047;
    QTest::newRow("LF line ends") << B("[S]\nk=v\nz=1\n") << B("S") << B("k") << B("v");
    QTest::newRow("lone CR line ends") << B("[S]\rk=v\rz=1\r") << B("S") << B("k") << B("v");
    QTest::newRow("mixed line ends")
        << B("[A]\r\nk=1\n[S]\rk=v\r\n") << B("S") << B("k") << B("v");
    // CR followed by CR LF gives an empty line between the two, and k still belongs to S.
    QTest::newRow("CR CR LF is two line ends")
        << B("[S]\r\r\nk=v\r\r\n") << B("S") << B("k") << B("v");
    QTest::newRow("no final line end") << B("[S]\r\nk=v") << B("S") << B("k") << B("v");
    QTest::newRow("UTF-8 BOM before first section")
        << B("\xEF\xBB\xBF[S]\r\nk=v\r\n") << B("S") << B("k") << B("v");
    // Keys above the first header belong to no section, and the next row shows that asking with an
    // empty section name does not reach them either.
    QTest::newRow("key before first section unreachable")
        << B("k=v\r\n[S]\r\n") << B("S") << B("k") << none;
    QTest::newRow("key before first section, empty section name")
        << B("k=v\r\n[S]\r\n") << B("") << B("k") << none;
    QTest::newRow("comment not a key") << B("[S]\r\n;k=v\r\n") << B("S") << B(";k") << none;
    QTest::newRow("indented comment not a key") << B("[S]\r\n  ;k=v\r\n") << B("S") << B(";k") << none;
    QTest::newRow("comment does not end section")
        << B("[S]\r\n; note\r\nk=v\r\n") << B("S") << B("k") << B("v");
    QTest::newRow("line without equals not a key") << B("[S]\r\nk\r\n") << B("S") << B("k") << none;
    QTest::newRow("text after header ignored")
        << B("[S] ; main\r\nk=v\r\n") << B("S") << B("k") << B("v");
    // The name runs from the first '[' to the last ']': [a]b] names the section a]b.
    QTest::newRow("name runs to last bracket")
        << B("[a]b]\r\nk=v\r\n") << B("a]b") << B("k") << B("v");
    // A line with no closing bracket is no header and holds no '=', so it is skipped and k stays
    // in S.
    QTest::newRow("unclosed header opens no section")
        << B("[S]\r\n[T\r\nk=v\r\n") << B("S") << B("k") << B("v");
    QTest::newRow("arbitrary bytes")
        << B("[T]\r\n\x00\xff\x01 junk\r\n[S]\r\n\x80\x81\r\nk=\xff\x00\x80 z\r\n") << B("S") << B("k")
        << B("\xff\x00\x80 z");
}

void TestIniFile::readString()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);

    WriteFile(path(), file);
    const IniFile ini(path().toStdString());
    QCOMPARE(QByteArray::fromStdString(ini.ReadString(S(section), S(key), "<default>")), expected);
    // Reading must leave the file byte for byte as it was.
    QCOMPARE(ReadFile(path()), file);
}

void TestIniFile::readMissingFileOrFolderGivesDefault()
{
    QCOMPARE(IniFile(path().toStdString()).ReadString("S", "k", "d"), std::string("d"));
    QCOMPARE(IniFile(path().toStdString()).ReadString("S", "k"), std::string());
    // A path naming the folder itself reads as the default too.
    QCOMPARE(IniFile(m_dir->path().toStdString()).ReadString("S", "k", "d"), std::string("d"));
    // Reading never creates the file.
    QVERIFY(!QFile::exists(path()));
}

void TestIniFile::writeString_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("empty file") << B("") << B("S") << B("k") << B("v") << B("[S]\r\nk=v\r\n");
    QTest::newRow("replace in place")
        << B("; top\r\n[S]\r\na=1\r\nk=old\r\nb=2\r\n[T]\r\nk=3\r\n") << B("S") << B("k") << B("new")
        << B("; top\r\n[S]\r\na=1\r\nk=new\r\nb=2\r\n[T]\r\nk=3\r\n");
    // The whole line is rewritten as key=value: the old blanks go, and the line end is kept.
    QTest::newRow("replace whole line, blanks and all")
        << B("[S]\r\n  k  =  old  \r\n") << B("S") << B("k") << B("new") << B("[S]\r\nk=new\r\n");
    // The key is spelled as asked (K becomes k), while the [s] header is left as it was.
    QTest::newRow("replace first match, case-blind")
        << B("[s]\r\nK=old\r\nk=second\r\n[S]\r\nk=third\r\n") << B("S") << B("k") << B("new")
        << B("[s]\r\nk=new\r\nk=second\r\n[S]\r\nk=third\r\n");
    // A replaced line keeps its own line end, whether LF or a lone CR.
    QTest::newRow("replace keeps LF line end")
        << B("[S]\nk=old\nz=1\n") << B("S") << B("k") << B("new") << B("[S]\nk=new\nz=1\n");
    QTest::newRow("replace keeps lone CR line end")
        << B("[S]\rk=old\rz=1\r") << B("S") << B("k") << B("new") << B("[S]\rk=new\rz=1\r");
    // A last line without a line end gets none added when it is replaced.
    QTest::newRow("replace last line without line end")
        << B("[S]\r\nk=old") << B("S") << B("k") << B("new") << B("[S]\r\nk=new");
    QTest::newRow("replace with longer and shorter")
        << B("[S]\r\nk=a much longer old value\r\nz=1\r\n") << B("S") << B("k") << B("x")
        << B("[S]\r\nk=x\r\nz=1\r\n");
    // A new key goes right after the section's last key line, so blank lines and comments that
    // lead into the next section stay below it.
    QTest::newRow("new key after last key, before blank and comment")
        << B("[S]\r\na=1\r\n\r\n; about T\r\n[T]\r\nb=2\r\n") << B("S") << B("k") << B("v")
        << B("[S]\r\na=1\r\nk=v\r\n\r\n; about T\r\n[T]\r\nb=2\r\n");
    // Comments between keys do not end the search for the last key; only the comment after b=2
    // ends up below the new line.
    QTest::newRow("new key skips comments between keys")
        << B("[S]\r\na=1\r\n; note\r\nb=2\r\n; end\r\n") << B("S") << B("k") << B("v")
        << B("[S]\r\na=1\r\n; note\r\nb=2\r\nk=v\r\n; end\r\n");
    QTest::newRow("new key in section without keys")
        << B("[S]\r\n\r\n[T]\r\nb=2\r\n") << B("S") << B("k") << B("v") << B("[S]\r\nk=v\r\n\r\n[T]\r\nb=2\r\n");
    // A line without '=' is no key, so the new key goes in above it.
    QTest::newRow("new key, lines without equals are not keys")
        << B("[S]\r\na=1\r\nstray\r\n") << B("S") << B("k") << B("v") << B("[S]\r\na=1\r\nk=v\r\nstray\r\n");
    // New lines always end in CR LF, even inside a file that uses LF.
    QTest::newRow("new key in LF file")
        << B("[S]\na=1\n[T]\nb=2\n") << B("S") << B("k") << B("v") << B("[S]\na=1\nk=v\r\n[T]\nb=2\n");
    // A CR LF is first added to a last line that lacks one, so that the new line starts on a line
    // of its own.
    QTest::newRow("new key after last line without line end")
        << B("[S]\r\na=1") << B("S") << B("k") << B("v") << B("[S]\r\na=1\r\nk=v\r\n");
    QTest::newRow("new key after header without line end")
        << B("[S]") << B("S") << B("k") << B("v") << B("[S]\r\nk=v\r\n");
    // As in reading, only the first section of a name counts: the new key goes there, although the
    // later [S] already has k.
    QTest::newRow("new key in first of duplicate sections")
        << B("[S]\r\na=1\r\n[S]\r\nk=2\r\n") << B("S") << B("k") << B("v")
        << B("[S]\r\na=1\r\nk=v\r\n[S]\r\nk=2\r\n");
    // A new section is appended with no blank line before it.
    QTest::newRow("new section at end, no blank line")
        << B("[T]\r\nb=2\r\n") << B("S") << B("k") << B("v") << B("[T]\r\nb=2\r\n[S]\r\nk=v\r\n");
    QTest::newRow("new section after missing final line end")
        << B("[T]\r\nb=2") << B("S") << B("k") << B("v") << B("[T]\r\nb=2\r\n[S]\r\nk=v\r\n");
    QTest::newRow("new section after LF file")
        << B("[T]\nb=2\n") << B("S") << B("k") << B("v") << B("[T]\nb=2\n[S]\r\nk=v\r\n");
    // A lone CR already ends the last line, so nothing is added before [S].
    QTest::newRow("new section after lone CR end")
        << B("[T]\rb=2\r") << B("S") << B("k") << B("v") << B("[T]\rb=2\r[S]\r\nk=v\r\n");
    QTest::newRow("new section after trailing comment")
        << B("[T]\r\nb=2\r\n; end\r\n") << B("S") << B("k") << B("v")
        << B("[T]\r\nb=2\r\n; end\r\n[S]\r\nk=v\r\n");
    // The key above the first header is no key of S, so S gets its own k.
    QTest::newRow("key before first section left alone")
        << B("k=old\r\n[S]\r\n") << B("S") << B("k") << B("v") << B("k=old\r\n[S]\r\nk=v\r\n");
    QTest::newRow("BOM kept, first section found")
        << B("\xEF\xBB\xBF[S]\r\nk=old\r\n") << B("S") << B("k") << B("new") << B("\xEF\xBB\xBF[S]\r\nk=new\r\n");
    // A file holding only the BOM keeps it, and the new section follows directly.
    QTest::newRow("BOM only")
        << B("\xEF\xBB\xBF") << B("S") << B("k") << B("v") << B("\xEF\xBB\xBF[S]\r\nk=v\r\n");
    QTest::newRow("arbitrary bytes kept")
        << B("[T]\r\n\x00\xff=\x01\r\n\xfe junk\n[S]\r\nk=old\r\n\x80\r") << B("S") << B("k") << B("\xe4\x00")
        << B("[T]\r\n\x00\xff=\x01\r\n\xfe junk\n[S]\r\nk=\xe4\x00\r\n\x80\r");
    // Writing neither quotes nor trims a value; the blanks and quotes here are read back
    // differently.
    QTest::newRow("value written unchanged")
        << B("") << B("S") << B("k") << B("  \"q\" = ';' ") << B("[S]\r\nk=  \"q\" = ';' \r\n");
    QTest::newRow("empty value") << B("[S]\r\nk=old\r\n") << B("S") << B("k") << B("") << B("[S]\r\nk=\r\n");
    // Section and key names are trimmed before they are written, as they are when looked up.
    QTest::newRow("names written trimmed")
        << B("") << B(" S ") << B(" k ") << B("v") << B("[S]\r\nk=v\r\n");
}

void TestIniFile::writeString()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    WriteFile(path(), before);
    IniFile ini(path().toStdString());
    ini.WriteString(S(section), S(key), S(value));
    QCOMPARE(ReadFile(path()), after);

    // Writing the same again changes nothing more.
    ini.WriteString(S(section), S(key), S(value));
    // The second write finds the key it wrote and replaces that line with the same text.
    QCOMPARE(ReadFile(path()), after);
}

void TestIniFile::writeCreatesMissingFileOwnerOnly()
{
    // The file comes to hold the account and sealed passwords: owner-only, whatever the umask.
    const mode_t old = ::umask(0);
    // A umask of 0 lets any mode the code requests show through unchanged, so the check below
    // proves that 0600 was set explicitly.
    IniFile ini(path().toStdString());
    try {
        ini.WriteString("Account Information", "domain", "example.com");
    } catch (...) {
        ::umask(old);
        // The umask is put back before the exception goes on, so a failure here leaves later tests
        // with their usual umask.
        throw;
    }
    ::umask(old);
    QCOMPARE(ReadFile(path()), B("[Account Information]\r\ndomain=example.com\r\n"));
    QCOMPARE(ModeOf(path()), mode_t(0600));
}

void TestIniFile::writeStringsPlacesKeysAsOneByOne_data()
{
    QTest::addColumn<QByteArray>("before");

    // A null array marks the no-file row: the isNull check below then writes nothing, while B("")
    // would give an empty but non-null array.
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("section missing") << B("[T]\r\nx=1");
    QTest::newRow("some keys there, one repeated")
        << B("[S]\r\nb=old\r\n; note\r\nz=1\r\nB=second\r\n\r\n[T]\r\na=t\r\n");
    QTest::newRow("section last, no final line end") << B("[U]\r\n[S]\r\nc=3");
    QTest::newRow("LF file") << B("[S]\na=1\n");
}

void TestIniFile::writeStringsPlacesKeysAsOneByOne()
{
    QFETCH(QByteArray, before);

    const QString single = m_dir->filePath(QStringLiteral("single.ini"));
    if (!before.isNull()) {
        WriteFile(path(), before);
        WriteFile(single, before);
    }
    // " c " checks name trimming and "d" an empty value; the order matters, because each new key
    // goes after the last key placed.
    const IniFile::Entries entries{{"a", "1"}, {"b", "2"}, {" c ", "3"}, {"d", ""}};
    // The batch must produce exactly the file that four single writes produce on an identical
    // copy.
    IniFile(path().toStdString()).WriteStrings(" S ", entries);
    IniFile one(single.toStdString());
    for (const auto &entry : entries)
        one.WriteString(" S ", entry.first, entry.second);
    QCOMPARE(ReadFile(path()), ReadFile(single));

    // Refused as a whole: one value with a line break writes none of them.
    const QByteArray saved = ReadFile(path());
    QVERIFY_THROWS_EXCEPTION(IniError, IniFile(path().toStdString()).WriteStrings("S", {{"a", "x"}, {"b", "y\nz"}}));
    QCOMPARE(ReadFile(path()), saved);
}

void TestIniFile::onlyBoundedRegularFilesRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("read");  // what ReadString("S", "k", "def") gives
    QTest::addColumn<QByteArray>("write"); // what WriteString("S", "k", "new") gives

    // %1 is replaced by the path of the file under test before comparing.
    const QByteArray unable = "IniError: Unable to write to %1";
    const QByteArray tooLarge = "IniError: Unable to read %1: the file is larger than 1 MiB.";
    QTest::newRow("named pipe") << QStringLiteral("fifo") << QByteArray("def") << unable;
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero") << QByteArray("def") << unable;
    QTest::newRow("folder") << QStringLiteral("folder") << QByteArray("def") << unable;
    // An oversized file is refused for reading and for writing alike, with the same message.
    QTest::newRow("file over 1 MiB") << QStringLiteral("big") << tooLarge << tooLarge;
    // The limit is inclusive: a file of exactly 1 MiB is read and written normally.
    QTest::newRow("file of 1 MiB") << QStringLiteral("limit") << QByteArray("v") << QByteArray("written");
}

void TestIniFile::onlyBoundedRegularFilesRead()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, write);

    const QByteArray file = QFile::encodeName(path());
    QByteArray before;
    if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for reading blocks until a writer appears, which is what RunGuarded's
        // alarm is there to catch.
        QVERIFY(::mkfifo(file.constData(), 0600) == 0);
    } else if (kind == QLatin1String("zero")) {
        // The link leads to /dev/zero, which never ends and which a read without a bound would
        // keep growing; the memory limit in RunGuarded catches that.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path()));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path()));
    } else {
        // The size is exactly 1 MiB, or one byte more for the big file; the header, the key and
        // ';' take 11 bytes, so the comment line is padded with 1048576 - 11 x's.
        const int size = 1024 * 1024 + (kind == QLatin1String("big") ? 1 : 0);
        before = "[S]\r\nk=v\r\n;";
        before += QByteArray(size - before.size(), 'x');
        WriteFile(path(), before);
    }

    const std::string name = path().toStdString();
    QCOMPARE(RunGuarded([&] { return IniFile(name).ReadString("S", "k", "def"); }),
             QByteArray(read).replace("%1", file));
    QCOMPARE(RunGuarded([&] {
                 IniFile(name).WriteString("S", "k", "new");
                 return std::string("written");
             }),
             QByteArray(write).replace("%1", file));
    // A refused write leaves the oversized file untouched.
    if (kind == QLatin1String("big"))
        QCOMPARE(ReadFile(path()), before);
}

void TestIniFile::writeMakesFileOwnerOnly_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("open to all (0666)") << 0666;
    QTest::newRow("readable by others (0604)") << 0604;
    QTest::newRow("group-writable (0660)") << 0660;
}

void TestIniFile::writeMakesFileOwnerOnly()
{
    // A file others may read or write would hand them the account: the rewritten file is
    // owner-only whatever the old one allowed, and no temporary file is left beside it.
    QFETCH(int, mode);
    WriteFile(path(), "[S]\r\nk=1\r\n");
    // The file is first opened up to the row's mode, so the test shows that the rewrite narrows it
    // again.
    QVERIFY(::chmod(QFile::encodeName(path()).constData(), mode_t(mode)) == 0);
    IniFile ini(path().toStdString());
    ini.WriteString("S", "k", "2");
    QCOMPARE(ModeOf(path()), mode_t(0600));
    ini.WriteString("T", "k", "3");
    QCOMPARE(ReadFile(path()), B("[S]\r\nk=2\r\n[T]\r\nk=3\r\n"));
    QCOMPARE(ModeOf(path()), mode_t(0600));
    // Hidden is included so that a dot-named temporary file left over by the write would also show
    // up.
    const QStringList entries = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(entries, QStringList{QStringLiteral("config.ini")});
}

void TestIniFile::writeThroughLinkEditsTarget()
{
    const QString real = m_dir->filePath(QStringLiteral("real.ini"));
    WriteFile(real, "[S]\r\nk=1\r\n");
    QVERIFY(QFile::link(real, path()));
    IniFile(path().toStdString()).WriteString("S", "k", "2");
    // The write must edit the link's target in place, not replace the link with a plain file.
    QVERIFY(QFileInfo(path()).isSymLink());
    QCOMPARE(ReadFile(real), B("[S]\r\nk=2\r\n"));
}

void TestIniFile::longLinesSurvive()
{
    // Lines far longer than a read returns and than one read() of the file, within the size bound.
    QByteArray big(300 * 1024, 'a');
    // The digits mark the positions 0, 997, 1994, ... so that a chunk dropped, moved or repeated
    // at any buffer boundary changes the bytes compared below.
    for (int i = 0; i < big.size(); i += 997)
        big[i] = char('0' + i % 10);
    // About 600 KiB in all, under the 1 MiB bound, with one long value line and one long comment
    // line.
    const QByteArray before = "[Big]\r\nblob=" + big + "\r\n; " + big + "\r\n[S]\r\nk=old\r\n";
    WriteFile(path(), before);
    IniFile ini(path().toStdString());
    ini.WriteString("S", "k", "new");
    ini.WriteString("Big", "other", "x");
    // other=x goes after blob, the section's last key, and above the long comment, following the
    // rule for new keys.
    QCOMPARE(ReadFile(path()),
             "[Big]\r\nblob=" + big + "\r\nother=x\r\n; " + big + "\r\n[S]\r\nk=new\r\n");
    // Read back, the 300 KiB value is cut to 2047 bytes like any other.
    QCOMPARE(QByteArray::fromStdString(ini.ReadString("Big", "blob")), big.left(2047));
    QCOMPARE(ini.ReadString("S", "k"), std::string("new"));
}

void TestIniFile::writtenValueReadsBack_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("readBack");

    QTest::newRow("plain") << B("p@ss:w/rd") << B("p@ss:w/rd");
    QTest::newRow("8-bit") << B("\xe4\xf6\xfc\xdf") << B("\xe4\xf6\xfc\xdf");
    QTest::newRow("equals and semicolon") << B("a=b;c") << B("a=b;c");
    QTest::newRow("brackets") << B("[T]") << B("[T]");
    // Outer blanks and quotes are written as given but stripped on reading, so such values do not
    // come back as they went in.
    QTest::newRow("outer blanks dropped on read") << B("  v  ") << B("v");
    QTest::newRow("outer quotes dropped on read") << B("'v'") << B("v");
}

void TestIniFile::writtenValueReadsBack()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, readBack);

    IniFile ini(path().toStdString());
    ini.WriteString("S", "a", "1");
    ini.WriteString("S", "k", S(value));
    ini.WriteString("S", "z", "2");
    // Looked up in other case, while the neighbours a and z must stay untouched.
    QCOMPARE(QByteArray::fromStdString(ini.ReadString("s", "K")), readBack);
    QCOMPARE(ini.ReadString("S", "a"), std::string("1"));
    QCOMPARE(ini.ReadString("S", "z"), std::string("2"));
}

void TestIniFile::lineBreakInNameOrValueRefused_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("LF in value") << B("S") << B("k") << B("v\n[T]");
    QTest::newRow("CR in value") << B("S") << B("k") << B("v\rx=1");
    QTest::newRow("CR LF in value") << B("S") << B("k") << B("v\r\n");
    QTest::newRow("LF in key") << B("S") << B("k\nx") << B("v");
    QTest::newRow("CR in key") << B("S") << B("\rk") << B("v");
    // Written out, this section name would turn one header line into two, the second being [T].
    QTest::newRow("LF in section") << B("S]\n[T") << B("k") << B("v");
    QTest::newRow("CR in section") << B("S\r") << B("k") << B("v");
}

void TestIniFile::lineBreakInNameOrValueRefused()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);

    const QByteArray before = "[S]\r\nk=old\r\n";
    // A rejected line break gives this message, which differs from the plain write failure tested
    // below.
    const std::string refused = "Unable to write to " + path().toStdString()
                                + ": a name or value holds a line break";
    WriteFile(path(), before);
    IniFile ini(path().toStdString());
    try {
        ini.WriteString(S(section), S(key), S(value));
        QFAIL("no error raised");
    } catch (const IniError &e) {
        QCOMPARE(std::string(e.what()), refused);
    }
    // The refusal happens before anything is written, so the file keeps its old bytes.
    QCOMPARE(ReadFile(path()), before);

    // Nor is a missing file created.
    const QString fresh = m_dir->filePath(QStringLiteral("fresh.ini"));
    // The same refusal for a file that does not exist yet must not create it.
    QVERIFY_THROWS_EXCEPTION(IniError, IniFile(fresh.toStdString()).WriteString(S(section), S(key), S(value)));
    QVERIFY(!QFile::exists(fresh));
}

void TestIniFile::readOnlyFileRefused_data()
{
    QTest::addColumn<int>("mode");

    QTest::newRow("0444") << 0444;
    QTest::newRow("0400") << 0400;
    QTest::newRow("0000") << 0000;
}

void TestIniFile::readOnlyFileRefused()
{
    QFETCH(int, mode);

    const QByteArray before = "[S]\r\nk=old\r\n";
    WriteFile(path(), before);
    QVERIFY(::chmod(QFile::encodeName(path()).constData(), mode_t(mode)) == 0);
    IniFile ini(path().toStdString());
    try {
        ini.WriteString("S", "k", "new");
        QFAIL("no error raised");
    } catch (const IniError &e) {
        // The message names only the path; no reason follows it.
        QCOMPARE(std::string(e.what()), "Unable to write to " + path().toStdString());
    }
    // The mode is restored first so that ReadFile can open the file even in the 0000 row.
    QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0600) == 0);
    QCOMPARE(ReadFile(path()), before);
    // The failed write leaves no temporary file beside the original.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("config.ini")});
}

void TestIniFile::unwritableFolderRefused_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("readOnlyMode");

    QTest::newRow("folder missing") << QStringLiteral("missing") << false;
    QTest::newRow("folder is a file") << QStringLiteral("plain-file") << false;
    QTest::newRow("folder without write permission") << QStringLiteral("locked") << true;
}

void TestIniFile::unwritableFolderRefused()
{
    QFETCH(QString, folder);
    QFETCH(bool, readOnlyMode);

    const QString folderPath = m_dir->filePath(folder);
    if (folder == QLatin1String("plain-file"))
        WriteFile(folderPath, "not a folder");
    if (readOnlyMode) {
        // Root passes the permission check, so the write would succeed and the row says nothing.
        if (::geteuid() == 0)
            QSKIP("root writes into any folder whatever its mode");
        QVERIFY(QDir().mkdir(folderPath));
        QVERIFY(::chmod(QFile::encodeName(folderPath).constData(), 0555) == 0);
    }

    // The file sits inside the row's folder, which is missing, is a file, or is read-only.
    const std::string file = (folderPath + QStringLiteral("/config.ini")).toStdString();
    try {
        IniFile(file).WriteString("S", "k", "v");
        QFAIL("no error raised");
    } catch (const IniError &e) {
        QCOMPARE(std::string(e.what()), "Unable to write to " + file);
    }
    if (readOnlyMode) {
        // Nothing, not even a temporary file, may have appeared in the locked folder.
        QVERIFY(QDir(folderPath).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // The folder is made writable again so that QTemporaryDir can remove it.
        QVERIFY(::chmod(QFile::encodeName(folderPath).constData(), 0755) == 0);
    }
}

void TestIniFile::concurrentWritersNeitherTearNorLoseUpdates()
{
    // Each writer owns one key and checks before every write that its last value is still there:
    // an unlocked read-modify-write by the other writer would bring back an older one.
    const int rounds = 300;
    const std::string file = path().toStdString();
    pid_t writers[2];
    // Two child processes, each writing its own key of section S into the same file.
    for (int w = 0; w < 2; ++w) {
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            const std::string key = w == 0 ? "a" : "b";
            int status = 0;
            try {
                IniFile ini(file);
                for (int i = 0; i < rounds && status == 0; ++i) {
                    // Round 0 expects the key to be absent, which ReadString without a default
                    // returns as empty; after that each round expects its previous value, so
                    // writer b in round 3 expects b2.
                    const std::string expected = i == 0 ? std::string() : key + std::to_string(i - 1);
                    // After a mismatch the current round's write still happens; the loop condition
                    // stops the writer at the next round.
                    if (ini.ReadString("S", key) != expected)
                        status = 1;
                    ini.WriteString("S", key, key + std::to_string(i));
                }
            } catch (...) {
                // Any exception from IniFile counts as a failure of its own, status 2.
                status = 2;
            }
            ::_exit(status);
        }
        writers[w] = pid;
    }

    // Meanwhile every snapshot a reader sees is a whole file.
    const QRegularExpression whole(QStringLiteral("^\\[S\\]\\r\\n([ab]=[ab]\\d+\\r\\n){1,2}$"));
    int snapshots = 0;
    QString torn;
    int statuses[2] = {-1, -1};
    bool done[2] = {false, false};
    while (!done[0] || !done[1]) {
        // An empty read means the file cannot be opened yet and is not counted as a snapshot.
        const QByteArray now = ReadFile(path());
        if (!now.isEmpty()) {
            ++snapshots;
            // Only the first torn snapshot is kept, for the failure message.
            if (!whole.match(QString::fromLatin1(now)).hasMatch() && torn.isEmpty())
                torn = QString::fromLatin1(now);
        }
        for (int w = 0; w < 2; ++w) {
            // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has exited;
            // the reads go on until both writers are done.
            if (!done[w] && ::waitpid(writers[w], &statuses[w], WNOHANG) != 0)
                done[w] = true;
        }
    }
    // A raw wait status of 0 means the writer exited normally with code 0: every round saw its own
    // last value.
    QCOMPARE(statuses[0], 0);
    QCOMPARE(statuses[1], 0);
    QVERIFY2(torn.isEmpty(), qPrintable(QStringLiteral("torn file seen: ") + torn));
    // At least one snapshot was taken and checked, so the check of whole files did not pass empty.
    QVERIFY(snapshots > 0);

    const QByteArray final = ReadFile(path());
    const QByteArray a = "a=a" + QByteArray::number(rounds - 1) + "\r\n";
    const QByteArray b = "b=b" + QByteArray::number(rounds - 1) + "\r\n";
    // Either key may have been written first and so come first in S; both must end at their last
    // round's value.
    QVERIFY2(final == "[S]\r\n" + a + b || final == "[S]\r\n" + b + a, final.constData());
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
