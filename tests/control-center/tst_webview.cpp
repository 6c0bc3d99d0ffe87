// tst_webview: the web view window: its handlers, navigation, logins, downloads, new windows,
// saved pages, find, close.
#include "FindBox.h"
#include "LoginPrompt.h"
#include "PageScript.h"
#include "SaveDialogAnswerer.h"
#include "TestHttpServer.h"
#include "Unit2.h"
#include "WebDownloads.h"
#include "WebPopup.h"
#include "WebProfile.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <stdexcept>

using tarvik::cc::DownloadsWindow;
using tarvik::cc::FindBox;
using tarvik::cc::LoginPrompt;
using tarvik::cc::TForm2;
using tarvik::cc::WebPopup;
using tarvik::cc::WebProfileStore;

namespace {

using testsupport::runScript;

constexpr int LoadTimeout = 30000; // the first page also starts the web engine

QByteArray pageHtml(const QByteArray &title, const QByteArray &body = QByteArray())
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>"
           + (body.isNull() ? "<h1>" + title + "</h1>" : body) + "</body></html>";
}

// Answers the login prompts that come up, one answer each in order: {user, password} for OK,
// an empty list for Cancel (also for any prompt beyond the answers given). Notes what each said.
class PromptAnswerer : public QObject {
public:
    explicit PromptAnswerer(QList<QStringList> answers)
        : m_answers(std::move(answers))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *prompt = qobject_cast<LoginPrompt *>(QApplication::activeModalWidget());
            if (!prompt || prompt == m_last)
                return;
            m_last = prompt;
            said << prompt->messageLabel->text();
            passwordMasked << (prompt->passwordEdit->echoMode() == QLineEdit::Password
                               && prompt->passwordEdit->displayText() == QString(prompt->passwordEdit->text().size(), QLatin1Char('*')));
            const QStringList answer = m_answers.isEmpty() ? QStringList() : m_answers.takeFirst();
            if (answer.size() == 2) {
                prompt->userEdit->setText(answer.at(0));
                prompt->passwordEdit->setText(answer.at(1));
                passwordMasked.last() = passwordMasked.last()
                                        && prompt->passwordEdit->displayText() == QString(answer.at(1).size(), QLatin1Char('*'));
                prompt->okButton->click();
            } else {
                prompt->cancelButton->click();
            }
        });
        m_timer.start(20);
    }
    QStringList said;
    QList<bool> passwordMasked;

private:
    QList<QStringList> m_answers;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

using testsupport::SaveDialogAnswerer;

// Bytes that show any reordering or loss: a counter's bytes, not a repeated pattern.
QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

const QByteArray AttachmentHeader = "Content-Disposition: attachment; filename=\"backup.zip\"\r\n";

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// Loads a page in the test's web view and stops the test function when that fails.
#define LOAD(address, title)            \
    do {                                \
        load(address, title);           \
        if (QTest::currentTestFailed()) \
            return;                     \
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

    void loginPrompts_data();
    void loginPrompts();
    void accountChangeDropsOldLogin();
    void proxyLogin();
    void downloadSaved_data();
    void downloadSaved();
    void downloadNotSaved_data();
    void downloadNotSaved();
    void closingAsksWhileDownloadsRun();
    void newWindowBesideOpener_data();
    void newWindowBesideOpener();
    void pickerAnswersItsOpener();
    void formWithTargetArrivesWhole();
    void writtenWindowShowsWhatWasWritten_data();
    void writtenWindowShowsWhatWasWritten();
    void writtenWindowRunsAsItsWriter_data();
    void writtenWindowRunsAsItsWriter();
    void writtenDocumentAddress_data();
    void writtenDocumentAddress();
    void scriptPopupWithoutClickIsBlocked();
    void accountProfileKeptAcrossRuns();
    void accountChangeReloadsWithNewLogin();
    void savedPageShownWithItsAddress();
    void repliesInARowShowTheirOwn();

private:
    void load(const QString &address, const QString &expectedTitle);
    // Clicks the page of view at point, as a user would (the engine's pop-up rules want a click).
    static void clickPage(TForm2 *view, const QPoint &at = QPoint(50, 50));
    // Clicks view's page at (50, 50) until server is asked for path: a click that comes before a
    // new document takes input is lost.
    static void clickForRequest(TForm2 *view, const TestHttpServer &server, const QString &path);
    // The web view windows in the MDI area other than the test's main view.
    QList<TForm2 *> newWindows() const;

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
    // Wired as the main window wires its own controls.
    connect(m_form, &TForm2::canGoBackChanged, m_back, &QWidget::setEnabled);
    connect(m_form, &TForm2::canGoForwardChanged, m_forward, &QWidget::setEnabled);
    connect(m_form, &TForm2::progressMaximumChanged, m_bar, &QProgressBar::setMaximum);
    connect(m_form, &TForm2::progressPositionChanged, m_bar, &QProgressBar::setValue);
    m_area->addSubWindow(m_form);
    m_form->StartEngine();
}

void TestWebView::cleanup()
{
    delete m_form;
    m_form = nullptr;
}

void TestWebView::load(const QString &address, const QString &expectedTitle)
{
    // The view's own signal: the page behind it may change with the account.
    QSignalSpy finished(m_form->browser, &QWebEngineView::loadFinished);
    m_form->Navigate(address);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, LoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), expectedTitle, 5000);
}

void TestWebView::clickPage(TForm2 *view, const QPoint &at)
{
    QWidget *surface = view->browser->focusProxy();
    QVERIFY(surface);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at);
}

void TestWebView::clickForRequest(TForm2 *view, const TestHttpServer &server, const QString &path)
{
    const int before = server.requestCount(path);
    for (int i = 0; i < 5 && server.requestCount(path) == before; ++i) {
        clickPage(view);
        if (QTest::qWaitFor([&] { return server.requestCount(path) > before; }, 3000))
            break;
    }
}

QList<TForm2 *> TestWebView::newWindows() const
{
    QList<TForm2 *> out;
    for (QMdiSubWindow *window : m_area->subWindowList()) {
        auto *view = qobject_cast<TForm2 *>(window);
        if (view && view != m_form)
            out << view;
    }
    return out;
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
    m_form->setWindowTitle(QStringLiteral("before"));
    QSignalSpy titles(m_form, &TForm2::titleChanged);
    QSignalSpy statuses(m_form, &TForm2::statusTextChanged);
    m_form->browserTitleChange(text);
    m_form->browserStatusTextChange(text);
    QCOMPARE(m_form->windowTitle(), text);
    QCOMPARE(m_form->statusPanel->text(), text);
    // The host hears of both, empty texts included.
    QCOMPARE(titles.size(), 1);
    QCOMPARE(titles.at(0).at(0).toString(), text);
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(statuses.at(0).at(0).toString(), text);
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
    QVERIFY(m_form->findChild<FindBox *>() == nullptr);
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
    QTest::addColumn<int>("prompts"); // each answered Cancel

    const QString user = QStringLiteral("ad@min:1/5% x \u00fc");
    const QString password = QStringLiteral("p@ss:w/rd% 50 \u00e9\u20ac");
    QTest::newRow("right credentials answered once")
        << user << password << password << false << QStringLiteral("Secret Page") << 1 << 1 << 0;
    QTest::newRow("wrong password: the repeated challenge is refused, no prompt")
        << user << QStringLiteral("wr@ng:pass") << password << false << QStringLiteral("401 Unauthorized") << 1 << 2 << 0;
    QTest::newRow("no credentials: a prompt, cancelled")
        << QString() << QString() << password << false << QStringLiteral("401 Unauthorized") << 0 << 0 << 1;
    QTest::newRow("credentials of an earlier address are not reused")
        << user << password << password << true << QStringLiteral("401 Unauthorized") << 0 << 0 << 1;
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
    QFETCH(int, prompts);

    PromptAnswerer answerer({});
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
    QCOMPARE(answerer.said.size(), prompts);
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
    auto *box = m_form->findChild<FindBox *>();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    // Every control is reached with the keyboard and named for a screen reader.
    const QList<QPair<QWidget *, QString>> controls = {
        {box->findEdit, QStringLiteral("Find what")}, {box->nextButton, QStringLiteral("Find Next")}, {box->previousButton, QStringLiteral("Find Previous")}, {box->matchCaseBox, QStringLiteral("Match case")}, {box->closeButton, QStringLiteral("Close")}};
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
    QCOMPARE(m_form->findChildren<FindBox *>().size(), 1);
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
                           QStringLiteral("document.getElementById('inline').naturalWidth"))
                     .toInt(),
                 1);
    QCOMPARE(runScript(m_form->browser->page(),
                       QStringLiteral("document.getElementById('beside').naturalWidth"))
                 .toInt(),
             0);
}

void TestWebView::loginPrompts_data()
{
    // Server A: /secret/ (ua, pa, realm "Tarvik test") and /vault/ (uv, pv, realm "Vault");
    // server B: /secret/ (ub, pb). "first" is navigated on A with the user info given; "then"
    // (if any) is where a script on that page goes next, on "A" or "B".
    QTest::addColumn<QString>("userInfo");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("firstTitle");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QStringList>("answers"); // "user:password", or "-" for Cancel
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("asker"); // "A" or "B": whose host:port the first prompt names
    QTest::addColumn<QString>("realm");
    QTest::addColumn<int>("prompts");

    QTest::newRow("second host: right answer")
        << "ua:pa"
        << "/secret/page.html"
        << "A Secret"
        << "B:/secret/b.html" << QStringList{"ub:pb"}
        << "B Secret"
        << "B"
        << "Tarvik test" << 1;
    QTest::newRow("second host: wrong answer, asked again, right answer")
        << "ua:pa"
        << "/secret/page.html"
        << "A Secret"
        << "B:/secret/b.html" << QStringList{"ub:nope", "ub:pb"}
        << "B Secret"
        << "B"
        << "Tarvik test" << 2;
    QTest::newRow("second host: cancel shows the server's page")
        << "ua:pa"
        << "/secret/page.html"
        << "A Secret"
        << "B:/secret/b.html" << QStringList{"-"}
        << "401 Unauthorized"
        << "B"
        << "Tarvik test" << 1;
    QTest::newRow("same host after a followed link")
        << "ua:bad"
        << "/secret/page.html"
        << "401 Unauthorized"
        << "A:/secret/page.html?again"
        << QStringList{"ua:pa"} << "A Secret"
        << "A"
        << "Tarvik test" << 1;
    QTest::newRow("another realm on the navigated host")
        << "ua:pa"
        << "/secret/framed.html"
        << "Framed"
        << "" << QStringList{"uv:pv"}
        << "Framed"
        << "A"
        << "Vault" << 1;
}

void TestWebView::loginPrompts()
{
    QFETCH(QString, userInfo);
    QFETCH(QString, first);
    QFETCH(QString, firstTitle);
    QFETCH(QString, then);
    QFETCH(QStringList, answers);
    QFETCH(QString, title);
    QFETCH(QString, asker);
    QFETCH(QString, realm);
    QFETCH(int, prompts);

    TestHttpServer a;
    TestHttpServer b;
    a.addPage(QStringLiteral("/secret/page.html"), pageHtml("A Secret"));
    a.addPage(QStringLiteral("/secret/framed.html"), pageHtml("Framed", "<iframe src=\"/vault/v.html\"></iframe>"));
    a.addPage(QStringLiteral("/vault/v.html"), pageHtml("Vault Page"));
    a.requireBasicAuth(QStringLiteral("/secret/"), QStringLiteral("ua"), QStringLiteral("pa"));
    a.requireBasicAuth(QStringLiteral("/vault/"), QStringLiteral("uv"), QStringLiteral("pv"), QStringLiteral("Vault"));
    b.addPage(QStringLiteral("/secret/b.html"), pageHtml("B Secret"));
    b.requireBasicAuth(QStringLiteral("/secret/"), QStringLiteral("ub"), QStringLiteral("pb"));

    QList<QStringList> script;
    for (const QString &answer : std::as_const(answers))
        script << (answer == QLatin1String("-") ? QStringList() : answer.split(QLatin1Char(':')));
    PromptAnswerer answerer(script);

    LOAD(QStringLiteral("http://%1@127.0.0.1:%2%3").arg(userInfo).arg(a.port()).arg(first), firstTitle);
    if (!then.isEmpty()) {
        TestHttpServer &target = then.startsWith(QLatin1Char('A')) ? a : b;
        runScript(m_form->browser->page(),
                  QStringLiteral("location.href = '%1'").arg(target.address(then.mid(2))));
    }
    QTRY_COMPARE_WITH_TIMEOUT(answerer.said.size(), prompts, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), title, 20000);
    QTest::qWait(500);
    QCOMPARE(answerer.said.size(), prompts);

    // The prompt names who asks, and hides the password.
    const quint16 askerPort = asker == QLatin1String("A") ? a.port() : b.port();
    QVERIFY2(answerer.said.at(0).contains(QStringLiteral("127.0.0.1:%1").arg(askerPort)), qPrintable(answerer.said.at(0)));
    QVERIFY2(answerer.said.at(0).contains(realm), qPrintable(answerer.said.at(0)));
    for (bool masked : std::as_const(answerer.passwordMasked))
        QVERIFY(masked);
    if (realm == QLatin1String("Vault")) {
        QTRY_COMPARE_WITH_TIMEOUT(runScript(m_form->browser->page(),
                                            QStringLiteral("document.querySelector('iframe').contentDocument.title"))
                                      .toString(),
                                  QStringLiteral("Vault Page"), 10000);
    }
}

void TestWebView::accountChangeDropsOldLogin()
{
    PromptAnswerer answerer({});
    TestHttpServer server;
    server.addPage(QStringLiteral("/secret/page.html"), pageHtml("Secret Page"));
    server.addPage(QStringLiteral("/secret/other.html"), pageHtml("Other Page"));
    server.requireBasicAuth(QStringLiteral("/secret/"), QStringLiteral("alice"), QStringLiteral("old-pw"));
    const auto account = [&](const char *userInfo, const char *path) {
        return QStringLiteral("http://%1@127.0.0.1:%2%3").arg(QLatin1String(userInfo)).arg(server.port()).arg(QLatin1String(path));
    };
    const auto sent = [&] {
        QStringList out;
        for (const QByteArray &a : server.authorizations())
            out << TestHttpServer::decodeBasic(a);
        out.removeDuplicates();
        return out;
    };

    // The engine keeps a login: the next page of the same account needs no answer of ours.
    LOAD(account("alice:old-pw", "/secret/page.html"), QStringLiteral("Secret Page"));
    LOAD(server.address(QStringLiteral("/secret/other.html")), QStringLiteral("Other Page"));
    QCOMPARE(sent(), QStringList{QStringLiteral("alice:old-pw")});

    // The account changes: only the new one is sent, also where the old login used to go alone.
    server.requireBasicAuth(QStringLiteral("/secret/"), QStringLiteral("bob"), QStringLiteral("new-pw"));
    server.clearRecords();
    LOAD(account("bob:new-pw", "/secret/page.html"), QStringLiteral("Secret Page"));
    LOAD(server.address(QStringLiteral("/secret/other.html")), QStringLiteral("Other Page"));
    QCOMPARE(sent(), QStringList{QStringLiteral("bob:new-pw")});

    // A wrong password saved next: the page says so; the last good login is not used.
    server.clearRecords();
    LOAD(account("bob:wrong", "/secret/page.html"), QStringLiteral("401 Unauthorized"));
    QTest::qWait(500);
    QCOMPARE(sent(), QStringList{QStringLiteral("bob:wrong")});
    QVERIFY(answerer.said.isEmpty());

    // The same account again keeps the session (and so the history).
    LOAD(account("bob:wrong", "/secret/other.html"), QStringLiteral("401 Unauthorized"));
    QTRY_VERIFY(m_back->isEnabled());
}

void TestWebView::proxyLogin()
{
    TestHttpServer proxy;
    proxy.requireProxyAuth(QStringLiteral("pu"), QStringLiteral("pp"));
    proxy.addPage(QStringLiteral("/via-proxy.html"), pageHtml("Through The Proxy"));
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    const auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy()); });
    // The engine takes the proxy up in a new session: an account change starts one.
    TestHttpServer direct;
    direct.addPage(QStringLiteral("/d.html"), pageHtml("Direct"));
    LOAD(QStringLiteral("http://x:1@127.0.0.1:%1/d.html").arg(direct.port()), QStringLiteral("Direct"));
    LOAD(QStringLiteral("http://x:2@127.0.0.1:%1/d.html").arg(direct.port()), QStringLiteral("Direct"));

    PromptAnswerer answerer({{QStringLiteral("pu"), QStringLiteral("wrong")}, {QStringLiteral("pu"), QStringLiteral("pp")}});
    // The name is never looked up: the proxy is asked for it.
    LOAD(QStringLiteral("http://proxied.tarvik.test/via-proxy.html"), QStringLiteral("Through The Proxy"));
    QCOMPARE(answerer.said.size(), 2);
    QVERIFY2(answerer.said.at(0).contains(QStringLiteral("proxy")), qPrintable(answerer.said.at(0)));
    QVERIFY2(answerer.said.at(0).contains(QStringLiteral("127.0.0.1")), qPrintable(answerer.said.at(0)));
    QVERIFY2(answerer.said.at(0).contains(QStringLiteral("Tarvik proxy")), qPrintable(answerer.said.at(0)));
    QCOMPARE(TestHttpServer::decodeBasic(proxy.proxyAuthorizations().last()), QStringLiteral("pu:pp"));
    QVERIFY(proxy.requests().last().target.startsWith("http://proxied.tarvik.test/"));
}

void TestWebView::downloadSaved_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("50 MiB") << 50 * 1024 * 1024;
    QTest::newRow("0 bytes") << 0;
}

void TestWebView::downloadSaved()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray body = patternBytes(size);
    TestHttpServer server;
    server.addPage(QStringLiteral("/files/backup.zip"), body, 200, "application/zip", AttachmentHeader);

    const QString target = dir.filePath(QStringLiteral("saved backup.zip"));
    SaveDialogAnswerer answerer(target);
    QSignalSpy ended(m_form->Downloads(), &DownloadsWindow::downloadEnded);
    m_form->Navigate(server.address(QStringLiteral("/files/backup.zip")));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QCOMPARE(ended.at(0).at(0).toString(), target);
    QVERIFY2(ended.at(0).at(1).toBool(), qPrintable(ended.at(0).at(2).toString()));

    // The dialog offered the server's name in the user's download folder.
    QCOMPARE(answerer.shown, 1);
    QCOMPARE(answerer.offeredFolder, QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).absolutePath());
    QCOMPARE(QFileInfo(answerer.offeredFiles.value(0)).fileName(), QStringLiteral("backup.zip"));

    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray got = saved.readAll();
    QCOMPARE(got.size(), body.size());
    QVERIFY2(got == body, "the saved bytes differ from the served ones");
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("saved backup.zip")});

    // The user is told, in the downloads window and the status bar.
    QTreeWidgetItem *row = m_form->Downloads()->downloadList->topLevelItem(0);
    QVERIFY(row);
    QVERIFY2(row->text(1).startsWith(QStringLiteral("Finished")), qPrintable(row->text(1)));
    QVERIFY(m_form->Downloads()->isVisible());
    QCOMPARE(m_form->statusPanel->text(), QStringLiteral("Download finished: saved backup.zip"));
    QCOMPARE(m_form->RunningDownloads(), 0);
    QVERIFY(m_form->CanClose());
}

void TestWebView::downloadNotSaved_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("save dialog cancelled") << "dialog";
    QTest::newRow("cancelled while running") << "cancel";
    QTest::newRow("connection reset mid-way") << "reset";
}

void TestWebView::downloadNotSaved()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray body = patternBytes(4 * 1024 * 1024);
    TestHttpServer server;
    server.addPartialPage(QStringLiteral("/files/backup.zip"), body, 1024 * 1024,
                          how == QLatin1String("reset") ? TestHttpServer::Cut::Reset : TestHttpServer::Cut::Stall,
                          "application/zip", AttachmentHeader);

    const QString target = dir.filePath(QStringLiteral("backup.zip"));
    SaveDialogAnswerer answerer(how == QLatin1String("dialog") ? QString() : target);
    QSignalSpy ended(m_form->Downloads(), &DownloadsWindow::downloadEnded);
    m_form->Navigate(server.address(QStringLiteral("/files/backup.zip")));
    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown, 1, 30000);

    if (how == QLatin1String("dialog")) {
        QTest::qWait(1000);
        QCOMPARE(ended.size(), 0);
        QCOMPARE(m_form->RunningDownloads(), 0);
        QCOMPARE(m_form->Downloads()->downloadList->topLevelItemCount(), 0);
    } else {
        if (how == QLatin1String("cancel")) {
            // Once the first megabyte is in, the user cancels it.
            QTreeWidgetItem *row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((row = m_form->Downloads()->downloadList->topLevelItem(0))
                                         && row->text(1).contains(QStringLiteral(" of ")),
                                     30000);
            QCOMPARE(m_form->RunningDownloads(), 1);
            m_form->Downloads()->downloadList->setCurrentItem(row);
            QVERIFY(m_form->Downloads()->cancelButton->isEnabled());
            m_form->Downloads()->cancelButton->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
        QVERIFY(!ended.at(0).at(1).toBool());
        const QString reason = ended.at(0).at(2).toString();
        QVERIFY(!reason.isEmpty());
        const QString state = m_form->Downloads()->downloadList->topLevelItem(0)->text(1);
        if (how == QLatin1String("reset")) {
            QVERIFY2(state.startsWith(QStringLiteral("Failed: ")), qPrintable(state));
            QVERIFY2(m_form->statusPanel->text().startsWith(QStringLiteral("Download of backup.zip failed: ")),
                     qPrintable(m_form->statusPanel->text()));
        } else {
            QCOMPARE(state, QStringLiteral("Cancelled"));
        }
        QVERIFY(!m_form->Downloads()->cancelButton->isEnabled());
        QCOMPARE(m_form->RunningDownloads(), 0);
    }
    // Nothing under the chosen name, and no piece left beside it.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(dir.path()), QStringList(), 10000);
    QTest::qWait(500);
    QCOMPARE(filesIn(dir.path()), QStringList());
    QCOMPARE(filesIn(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)), QStringList());
}

void TestWebView::closingAsksWhileDownloadsRun()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray body = patternBytes(2 * 1024 * 1024);
    TestHttpServer server;
    for (const char *name : {"a.zip", "b.zip"}) {
        server.addPartialPage(QStringLiteral("/files/") + QLatin1String(name), body, 1024, TestHttpServer::Cut::Stall,
                              "application/zip",
                              "Content-Disposition: attachment; filename=\"" + QByteArray(name) + "\"\r\n");
    }
    // Two at once.
    for (const char *name : {"a.zip", "b.zip"}) {
        SaveDialogAnswerer answerer(dir.filePath(QLatin1String(name)));
        const int before = m_form->RunningDownloads();
        m_form->Navigate(server.address(QStringLiteral("/files/") + QLatin1String(name)));
        QTRY_COMPARE_WITH_TIMEOUT(m_form->RunningDownloads(), before + 1, 30000);
    }

    // The question comes up; No keeps them running, Yes cancels them.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        QString asked;
        QTimer answering;
        connect(&answering, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                asked = box->text();
                box->button(answer)->click();
            }
        });
        answering.start(20);
        const bool closing = m_form->CanClose();
        QCOMPARE(asked, QStringLiteral("A download is still running. Quit anyway and cancel it?"));
        QCOMPARE(closing, answer == QMessageBox::Yes);
        QCOMPARE(m_form->RunningDownloads(), answer == QMessageBox::Yes ? 0 : 2);
    }
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(dir.path()), QStringList(), 10000);
    QVERIFY(m_form->CanClose()); // nothing running: no question
}

void TestWebView::newWindowBesideOpener_data()
{
    QTest::addColumn<QByteArray>("opener");
    QTest::newRow("target=_blank link")
        << QByteArray("<a target=\"_blank\" href=\"/b.html\" style=\"display:block;width:400px;height:200px\">B</a>");
    QTest::newRow("window.open on a click")
        << QByteArray("<button onclick=\"window.open('/b.html')\" style=\"width:400px;height:200px\">B</button>");
    QTest::newRow("window.open of a sized pop-up")
        << QByteArray("<button onclick=\"window.open('/b.html', 'pick', 'width=300,height=200')\" "
                      "style=\"width:400px;height:200px\">B</button>");
}

void TestWebView::newWindowBesideOpener()
{
    QFETCH(QByteArray, opener);
    TestHttpServer server;
    server.addPage(QStringLiteral("/a.html"), pageHtml("Page A", "<div style=\"position:absolute;left:0;top:0\">" + opener + "</div>"));
    server.addPage(QStringLiteral("/b.html"), pageHtml("Page B", "<a href=\"/c.html\" style=\"display:block;width:400px;height:200px\">C</a>"));
    server.addPage(QStringLiteral("/c.html"), pageHtml("Page C"));
    m_form->showMaximized();
    LOAD(server.address(QStringLiteral("/a.html")), QStringLiteral("Page A"));
    QSignalSpy opened(m_form, &TForm2::windowOpened);
    const auto shownWindows = [] {
        int shown = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            shown += w->isVisible() ? 1 : 0;
        return shown;
    };
    const int topLevels = shownWindows();

    clickForRequest(m_form, server, QStringLiteral("/b.html"));
    QTRY_COMPARE_WITH_TIMEOUT(newWindows().size(), 1, 15000);
    QPointer<TForm2> window = newWindows().first();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().value<TForm2 *>(), window.data());
    QCOMPARE(window->Opener(), m_form);
    QCOMPARE(window->mdiArea(), m_area.get());
    QTRY_COMPARE(m_area->activeSubWindow(), window.data());
    QCOMPARE(shownWindows(), topLevels); // inside the frame, no window of its own
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Page B"), 15000);
    QCOMPARE(window->browser->url(), server.url(QStringLiteral("/b.html")));
    // The opener keeps its page and its history.
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Page A"));
    QCOMPARE(m_form->browser->url(), server.url(QStringLiteral("/a.html")));
    QVERIFY(!m_form->CanGoBack());
    QCOMPARE(server.requestCount(QStringLiteral("/a.html")), 1);

    // The new window is a web view of its own: its caption, history and Back.
    QVERIFY(!window->CanGoBack());
    window->showMaximized();
    clickForRequest(window, server, QStringLiteral("/c.html"));
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Page C"), 15000);
    QTRY_VERIFY(window->CanGoBack());
    window->Back();
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Page B"), 15000);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Page A"));

    // Closing it closes it for good; the main view stays.
    window->close();
    QTRY_VERIFY(window.isNull());
    QVERIFY(newWindows().isEmpty());
    QCOMPARE(m_area->subWindowList().size(), 1);
}

void TestWebView::pickerAnswersItsOpener()
{
    // An editor's media button: the picker writes the chosen name into the editor through
    // window.opener and closes itself; the editor keeps what was typed into it.
    TestHttpServer server;
    server.addPage(QStringLiteral("/editor.html"),
                   pageHtml("Editor", "<button id=\"media\" onclick=\"window.open('/picker.html', 'media', 'width=400,height=300')\" "
                                      "style=\"position:absolute;left:0;top:0;width:400px;height:200px\">Media</button>"
                                      "<textarea id=\"text\" style=\"position:absolute;left:0;top:220px\"></textarea>"
                                      "<script>function insertMedia(name) {"
                                      " document.getElementById('text').value += '{{' + name + '}}'; }</script>"));
    server.addPage(QStringLiteral("/picker.html"),
                   pageHtml("Media Manager", "<button onclick=\"window.opener.insertMedia('wiki:logo.png'); window.close()\" "
                                             "style=\"position:absolute;left:0;top:0;width:400px;height:200px\">logo.png</button>"));
    m_form->showMaximized();
    LOAD(server.address(QStringLiteral("/editor.html")), QStringLiteral("Editor"));
    runScript(m_form->browser->page(), QStringLiteral("document.getElementById('text').value = 'Some text '"));

    clickForRequest(m_form, server, QStringLiteral("/picker.html"));
    QTRY_COMPARE_WITH_TIMEOUT(newWindows().size(), 1, 15000);
    QPointer<TForm2> picker = newWindows().first();
    QTRY_COMPARE_WITH_TIMEOUT(picker->windowTitle(), QStringLiteral("Media Manager"), 15000);
    picker->showMaximized();
    clickPage(picker);

    QTRY_VERIFY_WITH_TIMEOUT(picker.isNull(), 15000); // window.close() from its page
    QCOMPARE(runScript(m_form->browser->page(), QStringLiteral("document.getElementById('text').value")).toString(),
             QStringLiteral("Some text {{wiki:logo.png}}"));
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Editor"));
    QCOMPARE(server.requestCount(QStringLiteral("/editor.html")), 1);
    QCOMPARE(m_area->activeSubWindow(), m_form);

    // A script of the main view cannot close it.
    runScript(m_form->browser->page(), QStringLiteral("window.close()"));
    QTest::qWait(300);
    QVERIFY(m_form->isVisible());
    QVERIFY(!m_form->isMinimized());
}

void TestWebView::formWithTargetArrivesWhole()
{
    TestHttpServer server;
    server.addPage(QStringLiteral("/form.html"),
                   pageHtml("Panel Form", QByteArray::fromStdString(u8"<form method=\"post\" action=\"/result.html?step=2\" target=\"_blank\">"
                                                                    "<input name=\"domain\" value=\"shop.example\">"
                                                                    "<input name=\"note\" value=\"a b&c=d \u00e9\">"
                                                                    "<input type=\"submit\" value=\"Send\" "
                                                                    "style=\"position:absolute;left:0;top:0;width:400px;height:200px\">"
                                                                    "</form>")));
    server.addPage(QStringLiteral("/result.html"), pageHtml("Result"));
    m_form->showMaximized();
    LOAD(server.address(QStringLiteral("/form.html")), QStringLiteral("Panel Form"));

    clickForRequest(m_form, server, QStringLiteral("/result.html"));
    QTRY_COMPARE_WITH_TIMEOUT(newWindows().size(), 1, 15000);
    TForm2 *window = newWindows().first();
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Result"), 15000);

    QList<TestHttpServer::Request> results;
    for (const TestHttpServer::Request &request : server.requests())
        if (request.path == QLatin1String("/result.html"))
            results << request;
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().method, QByteArray("POST"));
    QCOMPARE(results.first().target, QByteArray("/result.html?step=2"));
    QCOMPARE(results.first().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(results.first().body, QByteArray("domain=shop.example&note=a+b%26c%3Dd+%C3%A9"));
    // The form's page stays as it was behind the answer.
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Panel Form"));
    QCOMPARE(server.requestCount(QStringLiteral("/form.html")), 1);
}

void TestWebView::writtenWindowShowsWhatWasWritten_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("title");
    const QString write = QStringLiteral("w.document.write('<title>Written</title><p id=\\'p\\'>Printed by the opener</p>'); "
                                         "w.document.close();");
    QTest::newRow("written at once") << QStringLiteral("var w = window.open(''); window.written = w; ") + write
                                     << QStringLiteral("Written");
    QTest::newRow("about:blank written") << QStringLiteral("var w = window.open('about:blank'); window.written = w; ") + write
                                         << QStringLiteral("Written");
    QTest::newRow("written after it shows")
        << QStringLiteral("var w = window.open(''); window.written = w; setTimeout(function () { ") + write
               + QStringLiteral(" }, 3000);")
        << QStringLiteral("Written");
}

void TestWebView::writtenWindowShowsWhatWasWritten()
{
    QFETCH(QString, script);
    QFETCH(QString, title);
    TestHttpServer server;
    server.addPage(QStringLiteral("/writer.html"),
                   pageHtml("Writer", "<button onclick=\"" + script.toUtf8()
                                          + "\" style=\"position:absolute;left:0;top:0;width:400px;height:200px\">Print</button>"));
    m_form->showMaximized();
    LOAD(server.address(QStringLiteral("/writer.html")), QStringLiteral("Writer"));

    clickPage(m_form);
    QTRY_COMPARE_WITH_TIMEOUT(newWindows().size(), 1, 15000);
    TForm2 *window = newWindows().first();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), title, 15000);
    // Shown and painted, the program still runs; the opener still holds the window.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::qWait(500);
    QCOMPARE(runScript(m_form->browser->page(), QStringLiteral("window.written.document.getElementById('p').textContent"))
                 .toString(),
             QStringLiteral("Printed by the opener"));
    QCOMPARE(runScript(window->browser->page(), QStringLiteral("document.getElementById('p').textContent")).toString(),
             QStringLiteral("Printed by the opener"));
    // Nothing to go back to: the blank it started as is not a page of its own.
    QVERIFY(!window->CanGoBack());
    QCOMPARE(server.requestCount(QStringLiteral("/writer.html")), 1);
}

void TestWebView::writtenWindowRunsAsItsWriter_data()
{
    // The writer: a frame inside a panel page that the account's login opened, either a page of
    // another site or a document with an opaque origin (a data address).
    QTest::addColumn<bool>("opaque");
    QTest::newRow("frame of another site") << false;
    QTest::newRow("frame of an opaque origin") << true;
}

void TestWebView::writtenWindowRunsAsItsWriter()
{
    QFETCH(bool, opaque);
    TestHttpServer panel;
    TestHttpServer other(QStringLiteral("127.0.0.2"));
    QVERIFY2(other.isListening(), "127.0.0.2 is not a loopback address here");
    panel.requireBasicAuth(QStringLiteral("/panel/"), QStringLiteral("alice"), QStringLiteral("pw-of-alice"));
    panel.addPage(QStringLiteral("/panel/data.html"), pageHtml("Account data", "<p>secret account data</p>"));
    // Every run of the written script, and of its onload handler, reports itself and its origin
    // (with a beacon, which outlives its document); then it tries to read a panel page.
    const QString report = other.address(QStringLiteral("/report"));
    const QString written =
        QStringLiteral("<!DOCTYPE html><html><head><title>Written</title></head>"
                       "<body onload=\"report(\\'onload\\')\"><p id=\\'p\\'>Ad text</p><script>"
                       "function report(what) { navigator.sendBeacon(\\'%1?\\' + what + \\'|\\' + self.origin); }"
                       "report(\\'run\\');"
                       "fetch(\\'%2\\').then(function (r) { return r.text(); })"
                       ".then(function (t) { report(\\'read\\' + t.length); }, function () { report(\\'refused\\'); });"
                       "<\\/script></body></html>")
            .arg(report, panel.address(QStringLiteral("/panel/data.html")));
    const QByteArray ad = "<!DOCTYPE html><html><body style=\"margin:0\"><button onclick=\"var w = window.open(''); w.document.write('"
                          + written.toHtmlEscaped().toUtf8()
                          + "'); w.document.close();\" style=\"width:400px;height:200px\">Ad</button></body></html>";
    other.addPage(QStringLiteral("/ad.html"), ad);
    const QByteArray frameSource = opaque ? "data:text/html;charset=utf-8," + ad.toPercentEncoding()
                                          : other.address(QStringLiteral("/ad.html")).toUtf8();
    panel.addPage(QStringLiteral("/panel/home.html"),
                  pageHtml("Panel", "<iframe src=\"" + frameSource
                                        + "\" style=\"position:absolute;left:0;top:0;width:400px;height:200px;border:0\"></iframe>"));
    const auto reports = [&](const QString &what) {
        QStringList out;
        for (const TestHttpServer::Request &r : other.requests()) {
            const QStringList parts = QString::fromUtf8(QByteArray::fromPercentEncoding(r.target)).section(QLatin1Char('?'), 1).split(QLatin1Char('|'));
            if (r.path == QLatin1String("/report") && parts.first().startsWith(what))
                out << parts.value(1);
        }
        return out;
    };
    const QString writerOrigin = opaque ? QStringLiteral("null") : QStringLiteral("http://127.0.0.2:%1").arg(other.port());

    m_form->showMaximized();
    LOAD(QStringLiteral("http://alice:pw-of-alice@127.0.0.1:%1/panel/home.html").arg(panel.port()), QStringLiteral("Panel"));
    QTest::qWait(1500); // the frame's document
    clickPage(m_form);
    QTRY_COMPARE_WITH_TIMEOUT(newWindows().size(), 1, 15000);
    TForm2 *window = newWindows().first();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Written"), 15000);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE_WITH_TIMEOUT(reports(QStringLiteral("refused")).size(), 1, 10000);
    QTest::qWait(2000); // time for a second run, were there one

    // It ran once, as the site that wrote it; the window shows that site's document.
    QCOMPARE(reports(QStringLiteral("run")), QStringList{writerOrigin});
    QCOMPARE(reports(QStringLiteral("onload")), QStringList{writerOrigin});
    QCOMPARE(runScript(window->browser->page(), QStringLiteral("self.origin")).toString(), writerOrigin);
    QCOMPARE(runScript(window->browser->page(), QStringLiteral("document.getElementById('p').textContent")).toString(),
             QStringLiteral("Ad text"));
    // The panel's page was neither read nor asked for with the account's login.
    QCOMPARE(reports(QStringLiteral("read")), QStringList());
    for (const TestHttpServer::Request &r : panel.requests()) {
        if (r.path == QLatin1String("/panel/data.html"))
            QVERIFY2(r.header("Authorization").isEmpty(), "the panel's login went out with the written page's request");
    }
}

void TestWebView::writtenDocumentAddress_data()
{
    // What a written document says of itself (its origin, its base address, which a written
    // <base> sets), and the address it is loaded again with, whose origin the copy takes.
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("address");
    QTest::newRow("writer's page") << "http://127.0.0.2:8000"
                                   << "http://127.0.0.2:8000/ads/ad.html?x=1#top"
                                   << "http://127.0.0.2:8000/ads/ad.html?x=1";
    QTest::newRow("<base> of the panel") << "http://127.0.0.2:8000"
                                         << "http://127.0.0.1:2082/frontend/"
                                         << "http://127.0.0.2:8000/";
    QTest::newRow("<base> of another port") << "https://shop.example"
                                            << "https://shop.example:8443/"
                                            << "https://shop.example/";
    QTest::newRow("<base> of another scheme") << "https://shop.example"
                                              << "http://shop.example/"
                                              << "https://shop.example/";
    QTest::newRow("<base> with a login") << "http://shop.example"
                                         << "http://user:pw@shop.example/a/"
                                         << "http://shop.example/";
    QTest::newRow("opaque") << "null"
                            << "http://127.0.0.1:2082/frontend/"
                            << "";
    QTest::newRow("nothing said") << ""
                                  << ""
                                  << "";
    QTest::newRow("local page") << "file://"
                                << "file:///usr/lib/tarvik/about.htm"
                                << "file:///usr/lib/tarvik/about.htm";
    QTest::newRow("local origin, remote base") << "file://"
                                               << "http://127.0.0.1:2082/"
                                               << "";
}

void TestWebView::writtenDocumentAddress()
{
    QFETCH(QString, origin);
    QFETCH(QString, base);
    QFETCH(QString, address);
    QCOMPARE(WebPopup::addressForWrittenDocument(origin, base).toString(), address);
}

void TestWebView::scriptPopupWithoutClickIsBlocked()
{
    TestHttpServer server;
    server.addPage(QStringLiteral("/pop.html"), pageHtml("Popper", "<script>window.open('/b.html');</script>"));
    server.addPage(QStringLiteral("/b.html"), pageHtml("Page B"));
    LOAD(server.address(QStringLiteral("/pop.html")), QStringLiteral("Popper"));
    QTest::qWait(1500);
    QCOMPARE(server.requestCount(QStringLiteral("/b.html")), 0);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Popper"));
    QVERIFY(newWindows().isEmpty());
}

void TestWebView::accountProfileKeptAcrossRuns()
{
    TestHttpServer server;
    server.addPage(QStringLiteral("/login.html"), pageHtml("Logged In"), 200, "text/html; charset=utf-8",
                   "Set-Cookie: remember=me-token; Max-Age=86400; Path=/\r\nSet-Cookie: session=s1; Path=/\r\n");
    server.addPage(QStringLiteral("/home.html"), pageHtml("Home"));
    const auto cookieOfLastHome = [&] {
        QByteArray cookie = "<none>";
        for (const TestHttpServer::Request &request : server.requests())
            if (request.path == QLatin1String("/home.html"))
                cookie = request.header("Cookie");
        return cookie;
    };
    const QString store = WebProfileStore::ForCurrentUser().Folder();
    QDir(store).removeRecursively();
    const auto profileFolders = [&] {
        return QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    };

    m_form->SetAccount(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("alice-pw"));
    LOAD(server.address(QStringLiteral("/login.html")), QStringLiteral("Logged In"));
    QCOMPARE(profileFolders().size(), 1);
    const QString folder = store + QLatin1Char('/') + profileFolders().first();
    // Owner-only, and the account's password is not readable in it.
    QCOMPARE(QFileInfo(store).permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
    QFile account(folder + QStringLiteral("/account"));
    QVERIFY(account.open(QIODevice::ReadOnly));
    QCOMPARE(account.permissions() & 0x0077, QFileDevice::Permissions());
    QVERIFY(!account.readAll().contains("alice"));

    // The program ends and starts again with the same account: the site's lasting cookie is sent,
    // the session cookie is not.
    delete m_form;
    m_form = nullptr;
    QTest::qWait(1000); // the engine writes the cookies out once the profile goes
    init();
    m_form->SetAccount(QStringLiteral("127.0.0.1"), QStringLiteral("alice"), QStringLiteral("alice-pw"));
    LOAD(server.address(QStringLiteral("/home.html")), QStringLiteral("Home"));
    QCOMPARE(cookieOfLastHome(), QByteArray("remember=me-token"));
    QCOMPARE(profileFolders(), QStringList{QFileInfo(folder).fileName()});

    // Another account: a fresh profile, the old one gone from the disk.
    m_form->SetAccount(QStringLiteral("127.0.0.1"), QStringLiteral("bob"), QStringLiteral("bob-pw"));
    LOAD(server.address(QStringLiteral("/home.html")), QStringLiteral("Home"));
    QCOMPARE(cookieOfLastHome(), QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 5000);
    QCOMPARE(profileFolders().size(), 1);

    // No account: nothing kept on disk.
    m_form->SetAccount(QString(), QString(), QString());
    QVERIFY(profileFolders().isEmpty());
}

void TestWebView::accountChangeReloadsWithNewLogin()
{
    PromptAnswerer answerer({});
    TestHttpServer server;
    const QByteArray linkToOther = "<a href=\"/secret/other.html\" style=\"position:absolute;left:0;top:0;width:400px;height:200px\">other</a>";
    server.addPage(QStringLiteral("/secret/page.html"), pageHtml("Secret Page", linkToOther));
    server.addPage(QStringLiteral("/secret/other.html"),
                   pageHtml("Other Page", "<a target=\"_blank\" href=\"/secret/popup.html\" "
                                          "style=\"position:absolute;left:0;top:0;width:400px;height:200px\">pop</a>"));
    server.addPage(QStringLiteral("/secret/popup.html"), pageHtml("Popup Page"));
    server.requireBasicAuth(QStringLiteral("/secret/"), QStringLiteral("bob"), QStringLiteral("bob-pw"));
    const auto logins = [&] {
        QStringList out;
        for (const TestHttpServer::Request &request : server.requests())
            if (!request.header("Authorization").isEmpty())
                out << TestHttpServer::decodeBasic(request.header("Authorization"));
        out.removeDuplicates();
        return out;
    };
    const QString domain = QStringLiteral("127.0.0.1");
    m_form->showMaximized();
    m_form->SetAccount(domain, QStringLiteral("bob"), QStringLiteral("bob-pw"));
    LOAD(QStringLiteral("http://bob:bob-pw@127.0.0.1:%1/secret/page.html").arg(server.port()), QStringLiteral("Secret Page"));
    clickForRequest(m_form, server, QStringLiteral("/secret/other.html"));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Other Page"), 15000);
    // A new window of the same session, with the same login.
    clickForRequest(m_form, server, QStringLiteral("/secret/popup.html"));
    QTRY_COMPARE_WITH_TIMEOUT(newWindows().size(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(newWindows().first()->windowTitle(), QStringLiteral("Popup Page"), 15000);
    QTRY_VERIFY(m_form->CanGoBack());
    QCOMPARE(logins(), QStringList{QStringLiteral("bob:bob-pw")});

    // The account is saved as alice: the page on screen comes back with her login at once.
    server.requireBasicAuth(QStringLiteral("/secret/"), QStringLiteral("alice"), QStringLiteral("alice-pw"));
    server.clearRecords();
    m_form->SetAccount(domain, QStringLiteral("alice"), QStringLiteral("alice-pw"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(QStringLiteral("/secret/other.html")), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Other Page"), 15000);
    QVERIFY(newWindows().isEmpty()); // they belonged to the old session
    QTRY_VERIFY(m_form->isMaximized());

    // Back, Forward, Refresh and a link of the page: never bob's login again.
    QTRY_VERIFY(m_form->CanGoBack());
    m_form->Back();
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Secret Page"), 15000);
    QTRY_VERIFY(m_form->CanGoForward());
    m_form->Forward();
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Other Page"), 15000);
    m_form->Refresh();
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(QStringLiteral("/secret/other.html")), 3, 15000);
    m_form->Back();
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Secret Page"), 15000);
    clickForRequest(m_form, server, QStringLiteral("/secret/other.html"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(QStringLiteral("/secret/other.html")), 4, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Other Page"), 15000);
    QVERIFY(newWindows().isEmpty());
    QCOMPARE(logins(), QStringList{QStringLiteral("alice:alice-pw")});
    QVERIFY(answerer.said.isEmpty());

    // A page elsewhere than the account's domain asks for the new login rather than reusing any.
    m_form->SetAccount(QStringLiteral("panel.other.example"), QStringLiteral("carol"), QStringLiteral("carol-pw"));
    QTRY_COMPARE_WITH_TIMEOUT(answerer.said.size(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("401 Unauthorized"), 15000);
    QCOMPARE(logins(), QStringList{QStringLiteral("alice:alice-pw")});
}

void TestWebView::savedPageShownWithItsAddress()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(dir.filePath(QStringLiteral("pic.png"))));
    QFile pictureFile(dir.filePath(QStringLiteral("pic.png")));
    QVERIFY(pictureFile.open(QIODevice::ReadOnly));
    const QByteArray png = pictureFile.readAll();
    {
        QFile secret(dir.filePath(QStringLiteral("secret.txt")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("TOPSECRET");
    }

    TestHttpServer server;
    server.addPage(QStringLiteral("/images/logo.png"), png, 200, "image/png");
    server.addPage(QStringLiteral("/style.css"), "h1 { color: rgb(1, 2, 3); }", 200, "text/css");
    server.addPage(QStringLiteral("/next.html"), pageHtml("Next Page"));
    const QString reply = dir.filePath(QStringLiteral("r.htm"));
    {
        QFile file(reply);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Thank You</title>"
                   "<link rel=\"stylesheet\" href=\"/style.css\"></head><body><h1>Thank You</h1>"
                   "<img id=\"logo\" src=\"images/logo.png\">"
                   "<img id=\"local\" src=\""
                   + QUrl::fromLocalFile(dir.filePath(QStringLiteral("pic.png"))).toEncoded() + "\">"
                                                                                                "</body></html>");
    }

    m_form->ShowDocument(reply, server.url(QStringLiteral("/z33orove.pl")));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Thank You"), LoadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(QStringLiteral("/images/logo.png")), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(QStringLiteral("/style.css")), 1, 10000);
    QCOMPARE(server.requestCount(QStringLiteral("/z33orove.pl")), 0); // shown from the file, not fetched again
    QTRY_COMPARE(runScript(m_form->browser->page(), QStringLiteral("document.getElementById('logo').naturalWidth")).toInt(), 8);
    QCOMPARE(runScript(m_form->browser->page(), QStringLiteral("getComputedStyle(document.querySelector('h1')).color")).toString(),
             QStringLiteral("rgb(1, 2, 3)"));
    QCOMPARE(runScript(m_form->browser->page(), QStringLiteral("location.href")).toString(),
             server.address(QStringLiteral("/z33orove.pl")));

    // No local file is within its reach.
    QCOMPARE(runScript(m_form->browser->page(), QStringLiteral("document.getElementById('local').naturalWidth")).toInt(), 0);
    const QString probe = QStringLiteral(
                              "(function() { try { var x = new XMLHttpRequest(); x.open('GET', '%1', false); x.send();"
                              " return 'read:' + x.responseText; } catch (e) { return 'refused'; } })()")
                              .arg(QUrl::fromLocalFile(dir.filePath(QStringLiteral("secret.txt"))).toString());
    QCOMPARE(runScript(m_form->browser->page(), probe).toString(), QStringLiteral("refused"));

    // Its script may navigate on the provider's site, as in a browser.
    runScript(m_form->browser->page(), QStringLiteral("location.href = 'next.html'"));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Next Page"), 15000);

    // Without an address it is a local page.
    m_form->ShowDocument(reply, QUrl());
    QTRY_COMPARE_WITH_TIMEOUT(m_form->browser->url(), QUrl::fromLocalFile(reply), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Thank You"), 10000);
}

QTEST_MAIN(TestWebView)
void TestWebView::repliesInARowShowTheirOwn()
{
    // Ticket, lost key, ticket, lost key: every reply comes from the same form-mail address with
    // the same title, one file rewritten each time; each must be shown, caption and content.
    TestHttpServer server;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString reply = dir.filePath(QStringLiteral("r.htm"));
    const QUrl source = server.url(QStringLiteral("/z33orove.pl"));
    // The provider's logo never comes: each reply is still loading when the next one arrives.
    server.addPartialPage(QStringLiteral("/images/logo.png"), QByteArray(4096, 'x'), 100, TestHttpServer::Cut::Stall, "image/png");
    const QStringList texts{QStringLiteral("P/W: first-ticket"), QStringLiteral("Lost it all, once"),
                            QStringLiteral("P/W: second-ticket"), QStringLiteral("Lost it all, twice")};
    m_form->showMaximized();
    for (const QString &text : texts) {
        {
            QFile file(reply);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Thank You</title></head><body>"
                       "<h1>Thank You</h1><img src=\"images/logo.png\"><p id=\"said\">"
                       + text.toUtf8() + "</p></body></html>");
        }
        m_form->ShowDocument(reply, source);
        QTRY_COMPARE_WITH_TIMEOUT(runScript(m_form->browser->page(), QStringLiteral("document.getElementById('said') && document.getElementById('said').textContent")).toString(),
                                  text, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->windowTitle(), QStringLiteral("Thank You"), 5000);
    }
}

#include "tst_webview.moc"
