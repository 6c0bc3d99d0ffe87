// Tests of opening documents through the desktop's opener: a type that no program takes is told
// in a box, one that a program takes opens without a word. Runs the real xdg-open in a desktop
// set-up of the test's own (empty XDG folders, no desktop named).
#include "Messages.h"
#include "Shell.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvik;

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void documentWithoutViewer_data();
    void documentWithoutViewer();

private:
    QTemporaryDir m_work;
};

void TestShell::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        QSKIP("xdg-open is not installed");
    // xdg-open falls back to any web browser it finds: then every type has a program.
    for (const char *browser : {"x-www-browser", "www-browser", "firefox", "chromium", "google-chrome", "epiphany",
                                "konqueror", "links2", "elinks", "links", "lynx", "w3m", "mimeopen", "run-mailcap"}) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(browser)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is installed: xdg-open hands it any file").arg(browser)));
    }
    QVERIFY(m_work.isValid());
    for (const char *folder : {"data/applications", "config", "home"})
        QVERIFY(QDir(m_work.path()).mkpath(QString::fromLatin1(folder)));
    qputenv("HOME", QFile::encodeName(m_work.filePath(QStringLiteral("home"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_work.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_work.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_work.filePath(QStringLiteral("config"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_work.filePath(QStringLiteral("config"))));
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "KDE_FULL_SESSION", "BROWSER"})
        qunsetenv(name);
    qputenv("DISPLAY", ":0"); // xdg-open's generic way needs one named; nothing is drawn
}

void TestShell::documentWithoutViewer_data()
{
    QTest::addColumn<bool>("viewer"); // a program set as the default for PDF files
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("no viewer") << false
                               << QStringList{QStringLiteral(
                                      "cpmanual.pdf could not be opened: no program for PDF files was found.\r\n\r\n"
                                      "Install one, or choose one for them in the desktop's settings.\r\n\r\n"
                                      "xdg-open: no method available for opening '%1'")};
    QTest::newRow("a viewer") << true << QStringList();
}

// The manual on a machine where xdg-open finds no program for PDF files: a box names the file,
// the type and what xdg-open said; with a viewer set for the type, it opens and nothing is said.
void TestShell::documentWithoutViewer()
{
    QFETCH(bool, viewer);
    QFETCH(QStringList, errors);

    const QString manual = m_work.filePath(QStringLiteral("cpmanual.pdf"));
    QFile pdf(manual);
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n%%EOF\n");
    pdf.close();
    const QString opened = m_work.filePath(QStringLiteral("opened"));
    QFile::remove(opened);
    const QString entry = m_work.filePath(QStringLiteral("data/applications/viewer.desktop"));
    const QString defaults = m_work.filePath(QStringLiteral("config/mimeapps.list"));
    QFile::remove(entry);
    QFile::remove(defaults);
    if (viewer) {
        QFile desktop(entry);
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write("[Desktop Entry]\nType=Application\nName=Viewer\nMimeType=application/pdf;\nExec=touch "
                      + QFile::encodeName(opened) + " %f\n");
        desktop.close();
        QFile list(defaults);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\napplication/pdf=viewer.desktop\n");
        list.close();
    }

    MessageRecorder recorder;
    Shell::open(manual);

    if (viewer) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), 10000);
        QTest::qWait(200);
        QCOMPARE(recorder.errors, QStringList());
    } else {
        for (QString &text : errors)
            text = text.arg(manual);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.errors, errors, 10000);
    }
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
