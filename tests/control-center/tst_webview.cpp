// tst_webview: the web view window: its handlers, navigation, credentials in addresses, find, close.
#include "FindBox.h"
#include "TestHttpServer.h"
#include "Unit2.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <stdexcept>

using tarvik::TForm2;

namespace {

constexpr int LoadTimeout = 30000; // the first page also starts the web engine

QByteArray pageHtml(const QByteArray &title, const QByteArray &body = QByteArray())
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>"
        + (body.isNull() ? "<h1>" + title + "</h1>" : body) + "</body></html>";
}

QVariant runScript(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("<no result>");
    return result;
}

} // namespace

// Loads a page in the test's web view and stops the test function when that fails.
#define LOAD(address, title)                                                                        \
    do {                                                                                           \
        load(address, title);                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

class TestWebView : public QObject {
    Q_OBJECT
public:
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void initialState();
    void progressHandler_data();
    void progressHandler();
    void commandStateHandler_data();
    void commandStateHandler();
    void titleAndStatusHandlers_data();
    void titleAndStatusHandlers();
    void contextMenuShowsOnlyRightsNotice();
    void findWithoutDocumentDoesNothing();

    void navigateShowsTitleAndEndsProgress();
    void historyDrivesBackAndForward();
    void historyRefusalThrows();
    void invalidAddressThrows();
    void credentialsInAddress_data();
    void credentialsInAddress();
    void hoveredLinkShownWithoutUserInfo();
    void rightClickOnPageShowsRightsNotice();
    void findBoxSearchesPage();
    void closeMinimizesAndWindowStaysUsable();
    void localPageCannotReadOtherLocalFiles();

private:
    void load(const QString &address, const QString &expectedTitle);

    std::unique_ptr<QMdiArea> m_area;
    TForm2 *m_form = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_forward = nullptr;
    QProgressBar *m_bar = nullptr;
    std::unique_ptr<QWidget> m_controls;
};

void TestWebView::initTestCase()
{
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(900, 700);
    m_area->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));

    // Stand-ins for the main window's Back and Forward buttons and progress bar.
    m_controls = std::make_unique<QWidget>();
    m_back = new QPushButton(QStringLiteral("Back"), m_controls.get());
    m_forward = new QPushButton(QStringLiteral("Forward"), m_controls.get());
    m_bar = new QProgressBar(m_controls.get());
}

void TestWebView::init()
{
    m_back->setEnabled(true);
    m_forward->setEnabled(true);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_form = new TForm2;
    m_form->setHistoryButtons(m_back, m_forward);
    m_form->setProgressBar(m_bar);
    m_area->addSubWindow(m_form);
}

void TestWebView::cleanup()
{
    delete m_form;
    m_form = nullptr;
}

void TestWebView::load(const QString &address, const QString &expectedTitle)
{
    QSignalSpy finished(m_form->browser->page(), &QWebEnginePage::loadFinished);
    m_form->Navigate(address);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, LoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), expectedTitle, 5000);
}

void TestWebView::initialState()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Accessing Web"));
    QCOMPARE(m_form->size(), QSize(642, 411));
    QCOMPARE(m_form->browser->objectName(), QStringLiteral("browser"));
    QCOMPARE(m_form->StatusBar1->objectName(), QStringLiteral("StatusBar1"));
    QCOMPARE(m_form->statusPanel->minimumWidth(), 300);
    QCOMPARE(m_form->statusPanel->maximumWidth(), 300);
    QCOMPARE(m_form->statusPanel->parentWidget(), m_form->StatusBar1);
    QCOMPARE(m_form->statusPanel->frameShape(), QFrame::NoFrame);
    QCOMPARE(m_form->widget()->findChild<QWebEngineView *>(QStringLiteral("browser")), m_form->browser);
    QCOMPARE(m_form->browser->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(!m_form->browser->settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    QVERIFY(!m_form->browser->settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));

    m_form->showMaximized();
    QVERIFY(m_form->isMaximized());
    m_form->showNormal();
    QCOMPARE(m_form->size(), QSize(642, 411));
}

void TestWebView::progressHandler_data()
{
    // Events as (progress, maximum) pairs, from a bar at maximum 100, position 40.
    QTest::addColumn<QList<int>>("events");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");

    QTest::newRow("loading over keeps the maximum") << QList<int>{-1, 10000} << 100 << 0;
    QTest::newRow("browser units, not a percentage") << QList<int>{500, 10000} << 10000 << 500;
    QTest::newRow("then 0 of 0") << QList<int>{500, 10000, 0, 0} << 0 << 0;
    QTest::newRow("over after a larger maximum") << QList<int>{500, 10000, -1, 0} << 10000 << 0;
    QTest::newRow("position above the old maximum") << QList<int>{150, 200} << 200 << 150;
}

void TestWebView::progressHandler()
{
    QFETCH(QList<int>, events);
    QFETCH(int, maximum);
    QFETCH(int, position);

    m_bar->setValue(40);
    for (int i = 0; i + 1 < events.size(); i += 2)
        m_form->browserProgressChange(events.at(i), events.at(i + 1));
    QCOMPARE(m_bar->maximum(), maximum);
    QCOMPARE(m_bar->value(), position);
    QCOMPARE(m_bar->minimum(), 0);
}

void TestWebView::commandStateHandler_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<bool>("backBefore");
    QTest::addColumn<bool>("forwardBefore");
    QTest::addColumn<bool>("backAfter");
    QTest::addColumn<bool>("forwardAfter");

    QTest::newRow("2 false disables Back") << 2 << false << true << true << false << true;
    QTest::newRow("2 true enables Back") << 2 << true << false << false << true << false;
    QTest::newRow("1 true enables Forward") << 1 << true << false << false << false << true;
    QTest::newRow("1 false disables Forward") << 1 << false << true << true << true << false;
    QTest::newRow("-1 changes nothing") << -1 << false << true << true << true << true;
    QTest::newRow("-1 true changes nothing") << -1 << true << false << false << false << false;
    QTest::newRow("0 changes nothing") << 0 << false << true << true << true << true;
    QTest::newRow("3 changes nothing") << 3 << true << false << false << false << false;
}

void TestWebView::commandStateHandler()
{
    QFETCH(int, command);
    QFETCH(bool, enable);
    QFETCH(bool, backBefore);
    QFETCH(bool, forwardBefore);
    QFETCH(bool, backAfter);
    QFETCH(bool, forwardAfter);

    m_back->setEnabled(backBefore);
    m_forward->setEnabled(forwardBefore);
    m_form->browserCommandStateChange(command, enable);
    QCOMPARE(m_back->isEnabled(), backAfter);
    QCOMPARE(m_forward->isEnabled(), forwardAfter);

    // Without the main window's controls the notices go nowhere.
    m_form->setHistoryButtons(nullptr, nullptr);
    m_form->setProgressBar(nullptr);
    m_form->browserCommandStateChange(command, enable);
    m_form->browserProgressChange(5, 10);
    QCOMPARE(m_back->isEnabled(), backAfter);
    QCOMPARE(m_forward->isEnabled(), forwardAfter);
}

void TestWebView::titleAndStatusHandlers_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("File Manager - Control Panel");
    QTest::newRow("blanks kept") << QStringLiteral("  padded  ");
    QTest::newRow("empty") << QString();
}

void TestWebView::titleAndStatusHandlers()
{
    QFETCH(QString, text);
    m_form->statusPanel->setText(QStringLiteral("before"));
    m_form->browserTitleChange(text);
    m_form->browserStatusTextChange(text);
    QCOMPARE(m_form->windowTitle(), text);
    QCOMPARE(m_form->statusPanel->text(), text);
}

void TestWebView::contextMenuShowsOnlyRightsNotice()
{
    const QList<QAction *> actions = m_form->PopupMenu1->actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Copyright (C) 2026 Brellic Hosting. All rights reserved."));
    QVERIFY(!actions.at(0)->isEnabled());

    // The view's menu request, whatever was under the mouse, pops up our menu at that point.
    emit m_form->browser->customContextMenuRequested(QPoint(20, 30));
    QTRY_VERIFY(m_form->PopupMenu1->isVisible());
    QCOMPARE(m_form->PopupMenu1->pos(), m_form->browser->mapToGlobal(QPoint(20, 30)));
    m_form->PopupMenu1->hide();
}

void TestWebView::findWithoutDocumentDoesNothing()
{
    const int topLevels = QApplication::topLevelWidgets().size();
    m_form->Find();
    QTest::qWait(100);
    QVERIFY(m_form->findChild<tarvik::FindBox *>() == nullptr);
    QCOMPARE(QApplication::topLevelWidgets().size(), topLevels);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestWebView::navigateShowsTitleAndEndsProgress()
{
    TestHttpServer server;
    QVERIFY(server.isListening());
    server.addPage(QStringLiteral("/one.html"), pageHtml("Page One"));

    QSignalSpy values(m_bar, &QProgressBar::valueChanged);
    m_form->Show();
    LOAD(server.address(QStringLiteral("/one.html")), QStringLiteral("Page One"));
    QCOMPARE(server.requestCount(QStringLiteral("/one.html")), 1);
    QTRY_COMPARE(m_bar->value(), 0);
    QCOMPARE(m_bar->maximum(), 100);
    bool sawFull = false;
    for (const auto &v : values)
        sawFull = sawFull || v.at(0).toInt() == 100;
    QVERIFY2(sawFull, "the bar never showed the load's progress");
    QCOMPARE(values.last().at(0).toInt(), 0);
    QCOMPARE(m_area->activeSubWindow(), m_form);
}

void TestWebView::historyDrivesBackAndForward()
{
    TestHttpServer server;
    server.addPage(QStringLiteral("/one.html"), pageHtml("Page One"));
    server.addPage(QStringLiteral("/two.html"), pageHtml("Page Two"));

    LOAD(server.address(QStringLiteral("/one.html")), QStringLiteral("Page One"));
    QTRY_VERIFY(!m_back->isEnabled());
    QTRY_VERIFY(!m_forward->isEnabled());

    LOAD(server.address(QStringLiteral("/two.html")), QStringLiteral("Page Two"));
    QTRY_VERIFY(m_back->isEnabled());
    QVERIFY(!m_forward->isEnabled());

    m_form->Back();
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Page One"), 10000);
    QTRY_VERIFY(m_forward->isEnabled());
    QTRY_VERIFY(!m_back->isEnabled());

    m_form->Forward();
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Page Two"), 10000);
    QTRY_VERIFY(m_back->isEnabled());
    QTRY_VERIFY(!m_forward->isEnabled());

    // Refresh loads the page again from the server.
    const int before = server.requestCount(QStringLiteral("/two.html"));
    m_form->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(QStringLiteral("/two.html")) > before, 10000);
}

void TestWebView::historyRefusalThrows()
{
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_form->Back());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_form->Forward());

    TestHttpServer server;
    server.addPage(QStringLiteral("/one.html"), pageHtml("Page One"));
    LOAD(server.address(QStringLiteral("/one.html")), QStringLiteral("Page One"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_form->Back());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_form->Forward());
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Page One"));
    // Stop on a loaded page is harmless.
    m_form->Stop();
    QCOMPARE(m_form->browser->url(), server.url(QStringLiteral("/one.html")));
}

void TestWebView::invalidAddressThrows()
{
    try {
        m_form->Navigate(QStringLiteral("http://us er:pa ss@bad host/"));
        QFAIL("an invalid address was accepted");
    } catch (const std::runtime_error &e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY(!text.isEmpty());
        QVERIFY2(!text.contains(QStringLiteral("pa ss")), qPrintable(text));
    }
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Accessing Web"));
}

void TestWebView::credentialsInAddress_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("serverPassword");
    QTest::addColumn<bool>("credentialsFirstElsewhere");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<int>("minAuthorizations");
    QTest::addColumn<int>("maxAuthorizations");

    const QString user = QStringLiteral("ad@min:1/5% x \u00fc");
    const QString password = QStringLiteral("p@ss:w/rd% 50 \u00e9\u20ac");
    QTest::newRow("right credentials answered once")
        << user << password << password << false << QStringLiteral("Secret Page") << 1 << 1;
    QTest::newRow("wrong password ends in the server's page")
        << user << QStringLiteral("wr@ng:pass") << password << false << QStringLiteral("401 Unauthorized") << 1 << 2;
    QTest::newRow("no credentials: the challenge is refused")
        << QString() << QString() << password << false << QStringLiteral("401 Unauthorized") << 0 << 0;
    QTest::newRow("credentials of an earlier address are not reused")
        << user << password << password << true << QStringLiteral("401 Unauthorized") << 0 << 0;
}

void TestWebView::credentialsInAddress()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, serverPassword);
    QFETCH(bool, credentialsFirstElsewhere);
    QFETCH(QString, expectedTitle);
    QFETCH(int, minAuthorizations);
    QFETCH(int, maxAuthorizations);

    TestHttpServer server;
    server.addPage(QStringLiteral("/open.html"), pageHtml("Open Page"));
    server.addPage(QStringLiteral("/secret/page.html"), pageHtml("Secret Page"));
    server.requireBasicAuth(QStringLiteral("/secret/"), QStringLiteral("ad@min:1/5% x \u00fc"), serverPassword);

    const QString userInfo = user.isEmpty() && password.isEmpty()
        ? QString()
        : QString::fromLatin1(QUrl::toPercentEncoding(user) + ':' + QUrl::toPercentEncoding(password) + '@');
    const QString authority = QStringLiteral("127.0.0.1:%1").arg(server.port());
    const QString secret = QStringLiteral("http://") + userInfo + authority + QStringLiteral("/secret/page.html");

    QStringList captions;
    connect(m_form, &QWidget::windowTitleChanged, this, [&](const QString &t) { captions << t; });
    QStringList statuses;
    connect(m_form->browser->page(), &QWebEnginePage::linkHovered, this, [&](const QString &t) { statuses << t; });

    if (credentialsFirstElsewhere) {
        // The credentials go with an address that asks for none; the next address has none.
        LOAD(QStringLiteral("http://") + userInfo + authority + QStringLiteral("/open.html"),
             QStringLiteral("Open Page"));
        LOAD(server.address(QStringLiteral("/secret/page.html")), expectedTitle);
    } else {
        LOAD(secret, expectedTitle);
    }
    // Give a retrying browser the time to show itself.
    QTest::qWait(1500);

    const QList<QByteArray> authorizations = server.authorizations();
    QVERIFY2(authorizations.size() >= minAuthorizations && authorizations.size() <= maxAuthorizations,
             qPrintable(QStringLiteral("%1 Authorization headers").arg(authorizations.size())));
    for (const QByteArray &a : authorizations)
        QCOMPARE(TestHttpServer::decodeBasic(a), user + QLatin1Char(':') + password);
    QCOMPARE(m_form->windowTitle(), expectedTitle);
    QVERIFY(runScript(m_form->browser->page(), QStringLiteral("document.body.innerText")).toString().contains(expectedTitle));

    // No user-visible text and no address the page sees carries the user info.
    QVERIFY(!captions.isEmpty());
    captions << m_form->windowTitle() << m_form->statusPanel->text() << statuses;
    for (const QString &c : std::as_const(captions)) {
        if (!password.isEmpty()) {
            QVERIFY2(!c.contains(password), "a caption held the password");
            QVERIFY2(!c.contains(QString::fromLatin1(QUrl::toPercentEncoding(password))), "a caption held the password");
            QVERIFY2(!c.contains(QStringLiteral("@127.0.0.1")), "a caption held user info");
        }
    }
    QVERIFY(m_form->browser->url().userInfo().isEmpty());
    QCOMPARE(m_form->browser->url(), server.url(QStringLiteral("/secret/page.html")));
    for (const QWebEngineHistoryItem &item : m_form->browser->history()->items())
        QVERIFY(item.url().userInfo().isEmpty());
    QCOMPARE(runScript(m_form->browser->page(), QStringLiteral("location.href")).toString(),
             server.address(QStringLiteral("/secret/page.html")));
}

void TestWebView::hoveredLinkShownWithoutUserInfo()
{
    TestHttpServer server;
    server.addPage(QStringLiteral("/links.html"),
                   pageHtml("Links",
                            "<a id=\"l\" style=\"display:block;position:absolute;left:0;top:0;width:400px;"
                            "height:100px\" href=\"http://jo%40e:s3cr%3At@127.0.0.1:9/x?q=1\">link</a>"));
    m_form->showMaximized();
    LOAD(server.address(QStringLiteral("/links.html")), QStringLiteral("Links"));

    QWidget *surface = m_form->browser->focusProxy();
    QVERIFY(surface);
    QTest::mouseMove(surface, QPoint(50, 50));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->statusPanel->text(), QStringLiteral("http://127.0.0.1:9/x?q=1"), 10000);
    QTest::mouseMove(surface, QPoint(50, 300));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->statusPanel->text(), QString(), 10000);

    // Whatever form the address takes, the panel never gets the user info.
    emit m_form->browser->page()->linkHovered(QStringLiteral("https://a:b@host.example:8443/p@th#f"));
    QCOMPARE(m_form->statusPanel->text(), QStringLiteral("https://host.example:8443/p@th#f"));
    emit m_form->browser->page()->linkHovered(QStringLiteral("mailto:someone@host.example"));
    QCOMPARE(m_form->statusPanel->text(), QStringLiteral("mailto:someone@host.example"));
}

void TestWebView::rightClickOnPageShowsRightsNotice()
{
    TestHttpServer server;
    server.addPage(QStringLiteral("/menu.html"),
                   pageHtml("Menu", "<a style=\"display:block;width:400px;height:100px\" href=\"/x\">link</a>"
                                    "<p style=\"height:300px\">text</p>"));
    m_form->showMaximized();
    LOAD(server.address(QStringLiteral("/menu.html")), QStringLiteral("Menu"));

    QWidget *surface = m_form->browser->focusProxy();
    QVERIFY(surface);
    for (const QPoint &at : {QPoint(50, 50), QPoint(50, 250)}) {
        QTest::mouseMove(surface, at);
        QTest::mousePress(surface, Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(surface, Qt::RightButton, Qt::NoModifier, at);
        QTRY_VERIFY_WITH_TIMEOUT(m_form->PopupMenu1->isVisible(), 10000);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu *>(w) && w->isVisible())
                QCOMPARE(w, m_form->PopupMenu1);
        }
        m_form->PopupMenu1->hide();
    }
}

void TestWebView::findBoxSearchesPage()
{
    TestHttpServer server;
    server.addPage(QStringLiteral("/find.html"), pageHtml("Find", "<p>alpha Needle omega</p>"));
    m_form->showMaximized();
    LOAD(server.address(QStringLiteral("/find.html")), QStringLiteral("Find"));

    m_form->Find();
    auto *box = m_form->findChild<tarvik::FindBox *>();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    // Every control is reached with the keyboard and named for a screen reader.
    const QList<QPair<QWidget *, QString>> controls = {
        {box->findEdit, QStringLiteral("Find what")},   {box->nextButton, QStringLiteral("Find Next")},
        {box->previousButton, QStringLiteral("Find Previous")}, {box->matchCaseBox, QStringLiteral("Match case")},
        {box->closeButton, QStringLiteral("Close")}};
    for (const auto &control : controls) {
        QVERIFY(control.first->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control.first);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), control.second);
    }

    box->findEdit->setText(QStringLiteral("needle"));
    QTest::keyClick(box->findEdit, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(box->resultLabel->text(), QStringLiteral("1 of 1"), 10000);
    // Closing the box ends the search and leaves the match selected.
    box->closeButton->click();
    QVERIFY(!box->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(m_form->browser->selectedText(), QStringLiteral("Needle"), 10000);

    // The same box comes back, with the search text ready for typing over.
    m_form->Find();
    QCOMPARE(m_form->findChildren<tarvik::FindBox *>().size(), 1);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->findEdit->selectedText(), QStringLiteral("needle"));
    box->matchCaseBox->setChecked(true);
    box->previousButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(box->resultLabel->text(), QStringLiteral("Not found"), 10000);
    box->findEdit->setText(QStringLiteral("Needle"));
    box->nextButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(box->resultLabel->text(), QStringLiteral("1 of 1"), 10000);
    box->hide();
}

void TestWebView::closeMinimizesAndWindowStaysUsable()
{
    TestHttpServer server;
    server.addPage(QStringLiteral("/one.html"), pageHtml("Page One"));
    server.addPage(QStringLiteral("/two.html"), pageHtml("Page Two"));
    m_form->showMaximized();
    LOAD(server.address(QStringLiteral("/one.html")), QStringLiteral("Page One"));

    QPointer<TForm2> form = m_form;
    QVERIFY(!m_form->close());
    QCoreApplication::processEvents();
    QVERIFY(form);
    QVERIFY(m_form->isMinimized());
    QVERIFY(m_area->subWindowList().contains(m_form));

    m_form->Show();
    QVERIFY(m_form->isVisible());
    QVERIFY(!m_form->isMinimized());
    QVERIFY(m_form->isMaximized());
    QCOMPARE(m_area->activeSubWindow(), m_form);
    LOAD(server.address(QStringLiteral("/two.html")), QStringLiteral("Page Two"));
}

void TestWebView::localPageCannotReadOtherLocalFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QFile secret(dir.filePath(QStringLiteral("secret.txt")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("TOPSECRET");
    }
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(dir.filePath(QStringLiteral("pic.png"))));
    {
        QFile page(dir.filePath(QStringLiteral("page.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(pageHtml("Local Page",
                            "<img id=\"inline\" src=\"data:image/gif;base64,"
                            "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==\">"
                            "<img id=\"beside\" src=\"pic.png\">"));
    }
    const QString probe = QStringLiteral(
        "(function() { try { var x = new XMLHttpRequest(); x.open('GET', 'secret.txt', false); x.send();"
        " return 'read:' + x.responseText; } catch (e) { return 'refused'; } })()");

    // The same probe from a view with the engine's defaults reads the file, so the probe works.
    {
        QWebEngineView plain;
        QSignalSpy finished(plain.page(), &QWebEnginePage::loadFinished);
        plain.setUrl(QUrl::fromLocalFile(dir.filePath(QStringLiteral("page.html"))));
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, LoadTimeout);
        QCOMPARE(runScript(plain.page(), probe).toString(), QStringLiteral("read:TOPSECRET"));
    }

    LOAD(dir.filePath(QStringLiteral("page.html")), QStringLiteral("Local Page"));
    QCOMPARE(m_form->browser->url(), QUrl::fromLocalFile(dir.filePath(QStringLiteral("page.html"))));
    QCOMPARE(runScript(m_form->browser->page(), probe).toString(), QStringLiteral("refused"));
    // Its own inline content still shows; a picture file beside it is another local file and
    // stays out, so local pages carry their pictures inline.
    QTRY_COMPARE(runScript(m_form->browser->page(),
                           QStringLiteral("document.getElementById('inline').naturalWidth")).toInt(), 1);
    QCOMPARE(runScript(m_form->browser->page(),
                       QStringLiteral("document.getElementById('beside').naturalWidth")).toInt(), 0);
}

QTEST_MAIN(TestWebView)
#include "tst_webview.moc"
