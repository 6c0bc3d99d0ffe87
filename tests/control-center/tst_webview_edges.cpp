// tst_webview_edges: the web view where a user meets its edges: a download that cannot take its
// name, the right-click notice on every kind of element, an untrusted certificate, leaving the
// page by keyboard for the main window's controls, the engine's process for a page killed, and a
// server that never answers.
// Before the fixture: the downloads window's form class is a global Ui one.
#include "WebDownloads.h"

#include "FindBox.h"
#include "FormChecks.h"
#include "LoginPrompt.h"
#include "PageScript.h"
#include "ProgramFixture.h"
#include "SaveDialogAnswerer.h"
#include "TestHttpServer.h"
#include "Unit2.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

#include <signal.h>

using namespace tarvik;
using namespace tarvik::cc;

namespace {

using testsupport::runScript;

constexpr int LoadTimeout = 30000; // the first page also starts the web engine

QByteArray pageHtml(const QByteArray &title, const QByteArray &body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body
           + "</body></html>";
}

// The centre of the element that selector names, in the view's coordinates.
QPoint centreOf(QWebEnginePage *page, const QString &selector)
{
    const QVariantList box = runScript(page, QStringLiteral("(function(){var r=document.querySelector('%1')"
                                                            ".getBoundingClientRect();"
                                                            "return [r.left+r.width/2, r.top+r.height/2];})()")
                                                 .arg(selector))
                                 .toList();
    return box.size() == 2 ? QPoint(int(box.at(0).toDouble()), int(box.at(1).toDouble())) : QPoint(-1, -1);
}

using testsupport::SaveDialogAnswerer;

// An https server on 127.0.0.1 with the tests' self-signed certificate: it answers every
// request whose handshake went through with a page titled "Panel", and notes the requests.
class UntrustedHttpsServer : public QObject {
public:
    UntrustedHttpsServer()
    {
        QFile file(QStringLiteral(TARVIK_SELF_SIGNED_PEM));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray pem = file.readAll();
        const qsizetype keyAt = pem.indexOf("-----BEGIN PRIVATE KEY-----");
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(pem.left(keyAt), QSsl::Pem));
        config.setPrivateKey(QSslKey(pem.mid(keyAt), QSsl::Ec, QSsl::Pem));
        m_server.setSslConfiguration(config);
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    m_buffer[socket] += socket->readAll();
                    if (!m_buffer[socket].contains("\r\n\r\n"))
                        return;
                    requests << m_buffer[socket].left(m_buffer[socket].indexOf("\r\n"));
                    const QByteArray body = pageHtml("Panel", "<p>the panel</p>");
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    bool isListening() const { return m_server.isListening(); }
    QString address(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> requests;

private:
    QSslServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffer;
};

} // namespace

class TestWebViewEdges : public QObject, private ProgramTestBase {
    Q_OBJECT
public:
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void downloadKeptWhenRenameFails();
    void rightClickShowsOnlyRightsNotice_data();
    void rightClickShowsOnlyRightsNotice();
    void untrustedCertificateExplained();
    void keyboardLeavesPage();
    void killedPageToldAndRefreshed();
    void silentServerWaitedFor();
    void helpersNamedAndReached();

private:
    bool load(const QString &address, const QString &title);

    std::unique_ptr<QMdiArea> m_area;
    TForm2 *m_form = nullptr;
};

void TestWebViewEdges::initTestCase()
{
    QVERIFY(setUpRecorders("tst_webview_edges"));
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(900, 700);
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
}

void TestWebViewEdges::cleanupTestCase()
{
    m_area.reset();
    removeRecorders();
}

void TestWebViewEdges::init()
{
    resetRecorders();
    // Only the tests' own servers on loopback are reached.
    m_requests->blockAll = false;
    m_form = new TForm2;
    m_area->addSubWindow(m_form);
    m_form->showMaximized();
    m_form->StartEngine();
}

void TestWebViewEdges::cleanup()
{
    delete m_form;
    m_form = nullptr;
    m_messages.reset();
}

bool TestWebViewEdges::load(const QString &address, const QString &title)
{
    QSignalSpy finished(m_form->browser, &QWebEngineView::loadFinished);
    m_form->Navigate(address);
    return QTest::qWaitFor([&] { return finished.count() > 0 && m_form->windowTitle() == title; }, LoadTimeout);
}

// A whole download whose temporary file cannot take the chosen name (here a folder stands there;
// a file of another user in a shared sticky folder does the same) keeps its data under the
// temporary name, and the downloads window and the status bar say where and why.
void TestWebViewEdges::downloadKeptWhenRenameFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray body(300 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 + i / 251);
    TestHttpServer server;
    server.addPage(QStringLiteral("/files/backup.zip"), body, 200, "application/zip",
                   "Content-Disposition: attachment; filename=\"backup.zip\"\r\n");

    const QString target = dir.filePath(QStringLiteral("backup.zip"));
    // Once the download has its row (the name was chosen), something takes the name.
    connect(m_form->Downloads()->downloadList->model(), &QAbstractItemModel::rowsInserted, this,
            [&] { QDir().mkpath(target + QStringLiteral("/inside")); });
    SaveDialogAnswerer answerer(target);
    QSignalSpy ended(m_form->Downloads(), &DownloadsWindow::downloadEnded);
    m_form->Navigate(server.address(QStringLiteral("/files/backup.zip")));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QVERIFY(!ended.at(0).at(1).toBool());

    const QString part = target + QStringLiteral(".part");
    QFile kept(part);
    QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(part));
    QVERIFY2(kept.readAll() == body, "the kept file differs from the served bytes");
    QVERIFY(QFileInfo(target).isDir());

    QTreeWidgetItem *row = m_form->Downloads()->downloadList->topLevelItem(0);
    QVERIFY(row);
    QCOMPARE(row->text(1), QStringLiteral("Saved as backup.zip.part: could not rename it to backup.zip: Is a directory"));
    QCOMPARE(row->toolTip(0), part);
    QVERIFY(m_form->Downloads()->isVisible());
    QCOMPARE(m_form->statusPanel->text(),
             QStringLiteral("Download of backup.zip failed: the data is kept in %1: it could not be renamed to "
                            "backup.zip: Is a directory")
                 .arg(part));
    QCOMPARE(m_form->RunningDownloads(), 0);
    // Still there once the window is gone.
    delete m_form;
    m_form = nullptr;
    QVERIFY(QFile::exists(part));
}

void TestWebViewEdges::rightClickShowsOnlyRightsNotice_data()
{
    QTest::addColumn<QString>("selector"); // what is under the mouse
    QTest::addColumn<bool>("selectFirst"); // its text selected before the click

    QTest::newRow("link") << "#link" << false;
    QTest::newRow("image") << "#image" << false;
    QTest::newRow("image link") << "#imageLink img" << false;
    QTest::newRow("selected text") << "#text" << true;
    QTest::newRow("text field") << "#field" << false;
    QTest::newRow("text area with a selection") << "#area" << true;
    QTest::newRow("button") << "#button" << false;
    QTest::newRow("empty part of the page") << "#empty" << false;
}

// Whatever is under the mouse, the one-item menu with the disabled notice comes up, and no
// other menu.
void TestWebViewEdges::rightClickShowsOnlyRightsNotice()
{
    QFETCH(QString, selector);
    QFETCH(bool, selectFirst);

    // A small PNG (a red square) for the pictures.
    QImage square(40, 40, QImage::Format_RGB32);
    square.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "PNG");

    TestHttpServer server;
    server.addPage(QStringLiteral("/red.png"), png, 200, "image/png");
    server.addPage(QStringLiteral("/menu.html"),
                   pageHtml("Menu", "<style>*{margin:0}div,p,a,img,input,textarea,button{display:block;height:50px;"
                                    "width:300px}</style>"
                                    "<a id=\"link\" href=\"/x\">a link</a>"
                                    "<img id=\"image\" src=\"/red.png\" alt=\"red\">"
                                    "<a id=\"imageLink\" href=\"/y\"><img src=\"/red.png\" alt=\"red link\"></a>"
                                    "<p id=\"text\">some text to select</p>"
                                    "<input id=\"field\" value=\"typed text\">"
                                    "<textarea id=\"area\">more typed text</textarea>"
                                    "<button id=\"button\">Press</button>"
                                    "<div id=\"empty\"></div>"));
    QVERIFY(load(server.address(QStringLiteral("/menu.html")), QStringLiteral("Menu")));
    QTRY_VERIFY_WITH_TIMEOUT(runScript(m_form->browser->page(), QStringLiteral("document.images[0].complete && "
                                                                               "document.images[1].complete"))
                                 .toBool(),
                             10000);
    if (selectFirst) {
        runScript(m_form->browser->page(),
                  QStringLiteral("(function(){var e=document.querySelector('%1');"
                                 "if(e.select){e.focus();e.select();}"
                                 "else{var r=document.createRange();r.selectNodeContents(e);"
                                 "var s=window.getSelection();s.removeAllRanges();s.addRange(r);}})()")
                      .arg(selector));
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->browser->selectedText().isEmpty() || selector == QLatin1String("#area"), 5000);
    }
    const QPoint at = centreOf(m_form->browser->page(), selector);
    QVERIFY(at.x() > 0 && at.y() > 0);

    QWidget *surface = m_form->browser->focusProxy();
    QVERIFY(surface);
    QTest::mouseMove(surface, at);
    QTest::mousePress(surface, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(surface, Qt::RightButton, Qt::NoModifier, at);
    QTRY_VERIFY_WITH_TIMEOUT(m_form->PopupMenu1->isVisible(), 10000);
    QCOMPARE(m_form->PopupMenu1->pos(), surface->mapToGlobal(at));
    const QList<QAction *> actions = m_form->PopupMenu1->actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Copyright (C) 2026 Brellic Hosting. All rights reserved."));
    QVERIFY(!actions.at(0)->isEnabled());
    QTest::qWait(200); // a second menu would come up by now
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMenu *>(w) && w->isVisible())
            QCOMPARE(w, m_form->PopupMenu1);
    }
    m_form->PopupMenu1->hide();
    // The click went nowhere: still the same page.
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Menu"));
}

// A site whose certificate nobody vouches for gets nothing: the view explains what is wrong.
// Only the user's "Go On", asked when the explanation is left for the site, goes on.
void TestWebViewEdges::untrustedCertificateExplained()
{
    UntrustedHttpsServer server;
    QVERIFY(server.isListening());
    const QString address = server.address(QStringLiteral("/panel.html"));
    const QString title = QStringLiteral("Certificate not trusted: 127.0.0.1");

    // Twice: nothing is taken as accepted from the first time.
    for (int round = 0; round < 2; ++round) {
        QVERIFY2(load(address, title), qPrintable(m_form->windowTitle()));
        QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), title, 10000);
        QTest::qWait(300);
        QCOMPARE(m_form->windowTitle(), title);
        const QString text = runScript(m_form->browser->page(), QStringLiteral("document.body.innerText")).toString();
        for (const QString &expected :
             {QStringLiteral("The secure connection to 127.0.0.1 was stopped before anything was sent"),
              QStringLiteral("127.0.0.1:%1").arg(server.port()), address,
              QStringLiteral("not issued by an authority this system trusts"),
              QStringLiteral("Tarvik Test Self-Signed (self-signed: by itself)"),
              QStringLiteral("2026-01-01 00:00:00 UTC"), QStringLiteral("2046-01-01 00:00:00 UTC"),
              QStringLiteral("go on to 127.0.0.1")}) {
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
        }
        QVERIFY(server.requests.isEmpty());
    }

    // Leaving the explanation for the site asks the user first; "Stay Here" stays. A script
    // cannot give the user's word: its navigation is asked about too.
    QStringList asked;
    QMessageBox::ButtonRole answer = QMessageBox::RejectRole;
    m_messages->answering = [&](const Question &question) {
        if (question.objectName != QLatin1String("certificateQuestion"))
            return -1;
        asked << question.text;
        for (qsizetype i = 0; i < question.answers.size(); ++i) {
            if (question.answers[i].role == answer)
                return int(i);
        }
        return -1;
    };
    const QString question = QStringLiteral(
        "Go on to 127.0.0.1 although its certificate cannot be trusted?\n\nOnly do so if you know this "
        "certificate (your own domain's, for instance): whatever you send may otherwise be read by someone "
        "passing as this site.");
    runScript(m_form->browser->page(), QStringLiteral("location.href=\"%1\"").arg(address));
    QTRY_COMPARE_WITH_TIMEOUT(asked, QStringList{question}, 10000);
    {
        // "Stay Here" is what Enter and Esc give.
        const Question &box = m_messages->questions.last();
        QCOMPARE(box.answers.value(box.defaultAnswer).text, QStringLiteral("&Stay Here"));
        QCOMPARE(box.escapeAnswer, box.defaultAnswer);
    }
    QTest::qWait(500);
    QCOMPARE(m_form->windowTitle(), title);
    QVERIFY(server.requests.isEmpty());

    // The user's click on the link, and "Go On".
    answer = QMessageBox::AcceptRole;
    const QPoint at = centreOf(m_form->browser->page(), QStringLiteral("#goOn"));
    QVERIFY(at.x() > 0);
    QWidget *surface = m_form->browser->focusProxy();
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Panel"), LoadTimeout);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(server.requests.value(0), QByteArray("GET /panel.html HTTP/1.1"));
    // The page's own requests go on to the site too (here its icon), under the same word.
    for (const QByteArray &request : std::as_const(server.requests))
        QVERIFY2(request == "GET /panel.html HTTP/1.1" || request == "GET /favicon.ico HTTP/1.1", request.constData());
}

// By keyboard alone: from the task list into the page, past its last link to the main window's
// controls; Shift+Tab back into the page and before its first link out again.
void TestWebViewEdges::keyboardLeavesPage()
{
    delete m_form; // the program's own web view here
    m_form = nullptr;
    writeAccount("cp.example", "user", "pw");
    TestHttpServer server;
    server.addPage(QStringLiteral("/links.html"),
                   pageHtml("Links", "<a id=\"first\" href=\"/a\">first</a> <a id=\"second\" href=\"/b\">second</a> "
                                     "<a id=\"last\" href=\"/c\">last</a>"));
    Program p;
    p.form1.show();
    QVERIFY(QTest::qWaitForWindowActive(&p.form1));
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("About Test"), LoadTimeout);
    p.form6.hide();
    p.form3.hide();
    QSignalSpy finished(p.form2->browser, &QWebEngineView::loadFinished);
    p.form2->Navigate(server.address(QStringLiteral("/links.html")));
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Links"), LoadTimeout);
    p.form1.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&p.form1));

    QWidget *list = p.list();
    list->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), list);
    auto inPage = [&] {
        QWidget *f = QApplication::focusWidget();
        return f && (f == p.form2->browser || p.form2->browser->isAncestorOf(f));
    };
    auto activeId = [&] {
        return runScript(p.form2->browser->page(), QStringLiteral("document.activeElement ? document.activeElement.id : ''"))
            .toString();
    };
    auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget *f = QApplication::focusWidget();
        QVERIFY(f);
        QTest::keyClick(f, key, modifiers);
        QTest::qWait(150);
    };

    // Tab from the task list on until the page has the focus (the toolbar's controls between).
    QStringList passed;
    for (int i = 0; i < 20 && !inPage(); ++i) {
        press(Qt::Key_Tab);
        if (!inPage())
            passed << QApplication::focusWidget()->objectName();
    }
    QVERIFY2(inPage(), qPrintable(passed.join(QLatin1Char(' '))));

    // Through the page's links in order.
    QStringList links;
    for (int i = 0; i < 6 && inPage(); ++i) {
        if (i > 0 || activeId().isEmpty())
            press(Qt::Key_Tab);
        if (!inPage())
            break;
        QTRY_VERIFY_WITH_TIMEOUT(!activeId().isEmpty() || !inPage(), 3000);
        if (inPage() && (links.isEmpty() || links.last() != activeId()))
            links << activeId();
        if (links.last() == QLatin1String("last")) {
            press(Qt::Key_Tab);
            break;
        }
    }
    QCOMPARE(links, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("last")}));
    // Past the last link: out of the page, to a control of the main window.
    QTRY_VERIFY_WITH_TIMEOUT(!inPage(), 5000);
    QWidget *after = QApplication::focusWidget();
    QVERIFY(after);
    QCOMPARE(after->window(), &p.form1);
    QVERIFY2(!p.form2->isAncestorOf(after), qPrintable(after->objectName()));

    // Shift+Tab: back into the page at its last link, then before its first link out again.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(inPage(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(activeId(), QStringLiteral("last"), 3000);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(activeId(), QStringLiteral("second"), 3000);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(activeId(), QStringLiteral("first"), 3000);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!inPage(), 5000);
    QWidget *before = QApplication::focusWidget();
    QVERIFY(before);
    QCOMPARE(before->window(), &p.form1);
    QVERIFY2(!p.form2->isAncestorOf(before), qPrintable(before->objectName()));
    // And the task list is reached again by keyboard.
    for (int i = 0; i < 20 && QApplication::focusWidget() != list; ++i)
        press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), list);
}

QTEST_MAIN(TestWebViewEdges)
#include "tst_webview_edges.moc"

// The engine's process that draws the page is killed (the system short of memory does it): the
// view says in the page's place and in its status bar that the page stopped and that Refresh
// loads it again; Refresh brings the page back.
void TestWebViewEdges::killedPageToldAndRefreshed()
{
    TestHttpServer server;
    server.addPage(QStringLiteral("/panel.html"), pageHtml("Panel", "<p>the panel</p>"));
    QVERIFY(load(server.address(QStringLiteral("/panel.html")), QStringLiteral("Panel")));
    QVERIFY(m_form->browser->isVisible());
    QVERIFY(!m_form->pageStopped->isVisible());

    QSignalSpy ended(m_form->browser->page(), &QWebEnginePage::renderProcessTerminated);
    const qint64 pid = m_form->browser->page()->renderProcessPid();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
    QCOMPARE(ended.at(0).at(0).value<QWebEnginePage::RenderProcessTerminationStatus>(),
             QWebEnginePage::KilledTerminationStatus);

    QVERIFY(m_form->pageStopped->isVisible());
    QVERIFY(!m_form->browser->isVisible());
    QCOMPARE(m_form->pageStopped->text(),
             QStringLiteral("The page stopped: the web engine's process that showed it was killed (exit status %1), "
                            "out of memory or after a fault.\n\nRefresh loads the page again.")
                 .arg(ended.at(0).at(1).toInt()));
    QCOMPARE(m_form->statusPanel->text(), QStringLiteral("Page stopped (was killed): Refresh loads it again"));

    const int before = server.requestCount(QStringLiteral("/panel.html"));
    QSignalSpy finished(m_form->browser, &QWebEngineView::loadFinished);
    m_form->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, LoadTimeout);
    QVERIFY(finished.last().at(0).toBool());
    QCOMPARE(server.requestCount(QStringLiteral("/panel.html")), before + 1);
    QVERIFY(m_form->browser->isVisible());
    QVERIFY(!m_form->pageStopped->isVisible());
    QCOMPARE(m_form->statusPanel->text(), QString());
    QCOMPARE(runScript(m_form->browser->page(), QStringLiteral("document.body.innerText")).toString(),
             QStringLiteral("the panel"));
}

// A server that takes the connection and then says nothing (a network that drops the packets
// looks the same to the view until the engine gives up): the status bar says whom the view waits
// for and the bar keeps moving, never back, never to the end; once the server gives up, the
// engine's error page, the status cleared and the bar at 0.
void TestWebViewEdges::silentServerWaitedFor()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            held << socket;
    });
    QProgressBar bar;
    connect(m_form, &TForm2::progressMaximumChanged, &bar, &QProgressBar::setMaximum);
    connect(m_form, &TForm2::progressPositionChanged, &bar, &QProgressBar::setValue);
    QList<int> positions;
    connect(m_form, &TForm2::progressPositionChanged, this, [&](int position) { positions << position; });

    const QString authority = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
    m_form->Navigate(QStringLiteral("http://user:secret@%1/slow.html").arg(authority));
    const QString waiting = QStringLiteral("Waiting for %1...").arg(authority);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->statusPanel->text(), waiting, LoadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), LoadTimeout);

    // Three seconds of silence: the bar moves on at least every second, and only forward.
    positions.clear();
    QTest::qWait(3000);
    QCOMPARE(m_form->statusPanel->text(), waiting);
    int moves = 0;
    for (qsizetype i = 1; i < positions.size(); ++i) {
        QVERIFY2(positions.at(i) >= positions.at(i - 1), qPrintable(QString::number(positions.at(i))));
        moves += positions.at(i) > positions.at(i - 1);
    }
    QVERIFY2(moves >= 2, qPrintable(QString::number(moves)));
    QVERIFY(positions.last() < 100);
    QCOMPARE(bar.maximum(), 100);
    QCOMPARE(bar.value(), positions.last());

    // The server gives up: the engine's own page says so.
    QSignalSpy finished(m_form->browser, &QWebEngineView::loadFinished);
    for (QTcpSocket *socket : std::as_const(held))
        socket->abort();
    silent.close();
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, LoadTimeout);
    QVERIFY(!finished.last().at(0).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(
        runScript(m_form->browser->page(), QStringLiteral("document.body ? document.body.innerText : ''"))
            .toString()
            .contains(QStringLiteral("127.0.0.1")),
        10000);
    QCOMPARE(m_form->statusPanel->text(), QString());
    QCOMPARE(bar.value(), 0);
    QVERIFY(!m_form->windowTitle().contains(QStringLiteral("secret")));
}

// A screen reader's walk through the web view's own windows: the downloads window, the find box
// and the login prompt. Every control is reached with Tab and announced by its caption, or by a
// name where it has none.
void TestWebViewEdges::helpersNamedAndReached()
{
    QMap<QString, QStringList> faults;
    DownloadsWindow *downloads = m_form->Downloads();
    QVERIFY(testsupport::showActive(downloads));
    faults[QStringLiteral("downloads")] = testsupport::keyboardAndNameFaults(downloads);
    downloads->hide();

    FindBox find(m_form->browser->page(), m_form);
    QVERIFY(testsupport::showActive(&find));
    faults[QStringLiteral("find")] = testsupport::keyboardAndNameFaults(&find);
    find.hide();

    LoginPrompt prompt(QStringLiteral("127.0.0.1:80"), QStringLiteral("Panel"), false, m_form);
    QVERIFY(testsupport::showActive(&prompt));
    faults[QStringLiteral("login")] = testsupport::keyboardAndNameFaults(&prompt);
    prompt.hide();

    const QMap<QString, QStringList> none{
        {QStringLiteral("downloads"), {}}, {QStringLiteral("find"), {}}, {QStringLiteral("login"), {}}};
    QCOMPARE(faults, none);
}
