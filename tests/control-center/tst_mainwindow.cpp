// Tests of the control center's main window: its controls, the task dispatch and its commands.
#include "AccountStore.h"
#include "ClickEnabled.h"
#include "IniFile.h"
#include "Messages.h"
#include "PageScript.h"
#include "ProgramFixture.h"
#include "ProgramFolder.h"
#include "TaskCatalogue.h"
#include "TestHttpServer.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace tarvik;
using namespace tarvik::cc;
using testsupport::clickEnabled;

class TestMainWindow : public QObject, private ProgramTestBase {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void controls();
    void menuBar_data();
    void menuBar();

    void noSelectionDoesNothing();
    void groupNodeOnlyShowsWebView();
    void closedViewComesBackAsItWas_data();
    void closedViewComesBackAsItWas();
    void accountPagesNavigate();
    void providerAndLocalPages_data();
    void providerAndLocalPages();
    void emptyAccountStillNavigates();
    void webmailChecksAccount();
    void commandsCheckAccount_data();
    void commandsCheckAccount();

    void firstShow_data();
    void firstShow();
    void windowBeforeWebEngine();
    void boxStaysCentredOnItsWindow_data();
    void boxStaysCentredOnItsWindow();
    void historyAndCaption();
    void credentialsReachServer();
    void refusedBackShowsError();
    void closingAsksWhileDownloading();
    void browserKeysInPage();
    void newWindowsAndTheToolbar();
    void accountSavedMidSession();
    void repliesInARowUnderTheirDialogs();

    void manualNotice();
    void editorSiteOpensOutside();
    void settingsTaskShowsDialog();
    void modalWindowsOpenAndAreFreed_data();
    void modalWindowsOpenAndAreFreed();
    void aboutAndExit();

private:
    // Shows the main window and lets its first-run steps (account check, about page) finish, then
    // forgets what they did.
    void start(Program &p, bool maximized = false);
};

void TestMainWindow::initTestCase()
{
    QVERIFY(setUpRecorders("tst_mainwindow"));
}

void TestMainWindow::cleanupTestCase()
{
    removeRecorders();
}

void TestMainWindow::cleanup()
{
    m_messages.reset();
}

void TestMainWindow::init()
{
    resetRecorders();
}

void TestMainWindow::start(Program &p, bool maximized)
{
    if (maximized)
        p.form1.showMaximized();
    else
        p.form1.show();
    QTRY_VERIFY_WITH_TIMEOUT(m_requests->contains(aboutUrl()), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("About Test"), 15000);
    forgetStartUp();
    p.form3.hide();
    p.form6.hide();
}

void TestMainWindow::controls()
{
    Program p;
    QCOMPARE(p.form1.windowTitle(), QStringLiteral("Tarvik XP Client r1.00"));

    QTreeWidget *list = p.list();
    QCOMPARE(list->topLevelItemCount(), 54);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Task"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Description"));
    QCOMPARE(list->header()->sectionSize(0), 180);
    QCOMPARE(list->header()->sectionSize(1), 420);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("About"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("About this program"));
    QCOMPARE(list->topLevelItem(53)->text(0), QStringLiteral("Webalizer Statistics"));
    QVERIFY(list->findItems("Download Raw Log Files", Qt::MatchExactly).isEmpty());

    QTreeWidget *side = p.side();
    QCOMPARE(side->topLevelItemCount(), 19);
    QCOMPARE(side->topLevelItem(13)->text(0), QStringLiteral("Control Panel Manual"));
    const QStringList groups = {"Management", "Ecommerce", "Email", "e-Services/Install", "Web Statistics"};
    const QList<int> sizes = {17, 3, 9, 5, 7};
    for (int g = 0; g < groups.size(); ++g) {
        QTreeWidgetItem *node = side->topLevelItem(14 + g);
        QCOMPARE(node->text(0), groups.at(g));
        QCOMPARE(node->childCount(), sizes.at(g));
        QVERIFY(!node->isExpanded());
    }
    QVERIFY(clickEnabled(&p.form1, "expandbtn"));
    QVERIFY(side->topLevelItem(14)->isExpanded());
    QVERIFY(clickEnabled(&p.form1, "SpeedButton1"));
    QVERIFY(!side->topLevelItem(14)->isExpanded());

    auto *categories = p.form1.findChild<QTreeWidget *>("TreeView1");
    QCOMPARE(categories->topLevelItemCount(), 7);
    QCOMPARE(categories->topLevelItem(6)->text(0), QStringLiteral("Billing"));

    // The program's logo at every size the artwork renders, on the frame and on the web view.
    const QList<QSize> iconSizes = p.form1.windowIcon().availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QVERIFY2(iconSizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    QCOMPARE(p.form2->windowIcon().cacheKey(), p.form1.windowIcon().cacheKey());

    p.form1.show();
    QVERIFY(!categories->isVisible());
    QVERIFY(!p.form1.findChild<QWidget *>("sidebar")->isVisible());
    const QStringList captions = {"Start", "Back", "Forward", "Stop", "Refresh", "Find"};
    const QStringList names = {"startbtn", "backbtn", "forwardbtn", "stopbtn", "reloadbtn", "findbtn"};
    // The browser's keys of each command, named where the mouse rests.
    const QStringList tips = {"", "Back (Alt+Left)", "Forward (Alt+Right)", "Stop (Esc)", "Refresh (F5, Ctrl+R)", "Find (Ctrl+F)"};
    for (int i = 0; i < names.size(); ++i) {
        QToolButton *b = p.button(names.at(i).toLatin1());
        QCOMPARE(b->text(), captions.at(i));
        if (!tips.at(i).isEmpty())
            QCOMPARE(b->toolTip(), tips.at(i));
        QVERIFY(b->isEnabled());
        QVERIFY(b->isVisible());
        QVERIFY2(!b->icon().isNull(), qPrintable(names.at(i)));
        // The caption must fit beside its picture.
        const int needed = b->fontMetrics().horizontalAdvance(b->text()) + b->iconSize().width() + 8;
        QVERIFY2(needed <= b->width(), qPrintable(names.at(i)));
    }
}

void TestMainWindow::menuBar_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("items"); // object name=caption[@key], "|" between items; "!" marks hidden
    QTest::newRow("File") << "File1=&File"
                          << "StartWelcomeScreen1=Start Manager|N1=|Exit1=E&xit";
    QTest::newRow("Edit") << "Edit1=&Edit"
                          << "Cut1=&Cut|Copy1=&Copy|N2=|Find1=&Find@Ctrl+F|N4=|AccountSettings1=Account Settings";
    QTest::newRow("Tools") << "Tools1=&Tools"
                           << "!ExpandAll1=&Expand All|!ShrinkAll1=&Shrink All|AccessWebmail1=Access Webmail|"
                              "AccessControlPanel1=Access Control Panel|N3=|OpenaSupportTicket1=Open a Support Ticket|"
                              "BenchmarkTool1=Benchmark Tool|N5=|NetworkStatusPage1=Network Status Page|"
                              "SupportCenterFAQ1=Support Center/FAQ";
    QTest::newRow("Help") << "Help1=&Help"
                          << "About1=&About...";
}

void TestMainWindow::menuBar()
{
    QFETCH(QString, menu);
    QFETCH(QString, items);
    Program p;
    auto *m = p.form1.findChild<QMenu *>(menu.section('=', 0, 0));
    QVERIFY(m);
    QCOMPARE(m->title(), menu.section('=', 1));
    QVERIFY(p.form1.menuBar()->actions().contains(m->menuAction()));
    const QList<QAction *> actions = m->actions();
    const QStringList expected = items.split('|');
    QCOMPARE(actions.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QString item = expected.at(i);
        const bool hidden = item.startsWith('!');
        item.remove(0, hidden ? 1 : 0);
        QAction *a = actions.at(i);
        QCOMPARE(a->objectName(), item.section('=', 0, 0));
        const QString caption = item.section('=', 1).section('@', 0, 0);
        if (caption.isEmpty())
            QVERIFY(a->isSeparator());
        else
            QCOMPARE(a->text(), caption);
        QCOMPARE(a->isVisible(), !hidden);
        if (!hidden) // a hidden action counts as disabled
            QVERIFY(a->isEnabled());
        QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), item.section('@', 1));
    }
}

void TestMainWindow::noSelectionDoesNothing()
{
    Program p;
    start(p);
    p.form2->showMinimized();
    p.list()->clearSelection();
    p.list()->setCurrentItem(nullptr);
    p.form1.AdvListView1DblClick();
    p.form1.sidetreeDblClick();
    QVERIFY(p.form2->isMinimized());
    QTest::qWait(50);
    QCOMPARE(m_requests->count(), 0);
}

void TestMainWindow::groupNodeOnlyShowsWebView()
{
    MessageRecorder &messages = *m_messages;
    Program p;
    start(p);
    p.form2->showMinimized();
    QTreeWidgetItem *group = p.side()->findItems("Email", Qt::MatchExactly).value(0);
    QVERIFY(group);
    p.side()->setCurrentItem(group);
    p.form1.sidetreeDblClick();
    QVERIFY(!p.form2->isMinimized());
    QCOMPARE(p.form1.activeWebView(), p.form2);
    QTest::qWait(100);
    QCOMPARE(m_requests->count(), 0);
    QVERIFY(messages.informations.isEmpty());
}

void TestMainWindow::closedViewComesBackAsItWas_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("maximized, as on a first run") << true;
    QTest::newRow("restored by the user") << false;
}

void TestMainWindow::closedViewComesBackAsItWas()
{
    // Closing the web view only minimizes it; the next task shows it as it was before.
    QFETCH(bool, maximized);
    Program p;
    start(p, true);
    QTRY_VERIFY(p.form2->isMaximized());
    if (!maximized) {
        p.form2->showNormal();
        QTRY_VERIFY(!p.form2->isMaximized());
    }
    const QSize before = p.form2->size();
    if (maximized) {
        // Its close box, which a maximized view has at the right end of the main window's menu bar.
        QWidget *controls = p.form1.menuBar()->cornerWidget(Qt::TopRightCorner);
        QVERIFY(controls && controls->isVisible());
        QTest::mouseClick(controls, Qt::LeftButton, {}, QPoint(controls->width() - 6, controls->height() / 2));
    } else {
        p.form2->close();
    }
    QTRY_VERIFY(p.form2->isMinimized());
    // The minimized view stays the MDI area's active window, as it is when the user goes on.
    p.form1.activateWindow();
    p.form1.findChild<QMdiArea *>()->setActiveSubWindow(p.form2);
    QTest::qWait(100);
    p.selectRow("File Manager");
    p.form1.AdvListView1DblClick();
    QTRY_VERIFY(!p.form2->isMinimized());
    QCOMPARE(p.form2->isMaximized(), maximized);
    QCOMPARE(p.form2->size(), before);
    // And once more, through the menu's commands.
    p.form2->close();
    QTRY_VERIFY(p.form2->isMinimized());
    p.form1.NetworkStatusPage1Click();
    QTRY_VERIFY(!p.form2->isMinimized());
    QCOMPARE(p.form2->isMaximized(), maximized);
}

void TestMainWindow::accountPagesNavigate()
{
    MessageRecorder &messages = *m_messages;
    writeAccount("127.0.0.1", "user@x", "p:w/%");
    Program p;
    start(p);
    int checked = 0;
    for (const TaskEntry &t : TaskCatalogue::Tasks()) {
        if (t.action != TaskAction::AccountPage)
            continue;
        const auto rows = p.list()->findItems(QString::fromUtf8(t.caption), Qt::MatchExactly);
        QVERIFY2(rows.size() == 1, t.caption);
        p.list()->setCurrentItem(rows.first());
        QSignalSpy finished(p.form2->browser, &QWebEngineView::loadFinished);
        p.form1.AdvListView1DblClick();
        const QString expected = "http://127.0.0.1" + QString::fromUtf8(t.argument);
        QTRY_VERIFY2_WITH_TIMEOUT(m_requests->count() >= 1, t.caption, 15000);
        // Let the blocked load end before the next one starts.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 15000);
        const QList<QUrl> got = m_requests->take();
        QCOMPARE(got.last().toString(), expected);
        ++checked;
    }
    QCOMPARE(checked, 41);
    QVERIFY(messages.informations.isEmpty());
    QVERIFY(messages.errors.isEmpty());
    // The address handed to the view is the account URL itself.
    QCOMPARE(QString::fromStdString(AccountUrl(LoadAccountSettings(), ":2095/")),
             QStringLiteral("http://user%40x:p%3Aw%2F%25@127.0.0.1:2095/"));
}

void TestMainWindow::providerAndLocalPages_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("expected");
    QTest::newRow("system news") << "System News"
                                 << "http://www.brellic.example/netstatus/";
    QTest::newRow("network status") << "Network Status"
                                    << "http://www.brellic.example/netstatus/";
    QTest::newRow("support") << "Support Center/FAQ"
                             << "http://www.brellic.example/supportcenter/";
    QTest::newRow("card") << "Update Credit Card"
                          << "https://secure.brellic.example/updatecard.html";
    QTest::newRow("ssl") << "Secure Server (SSL)"
                         << "https://secure.brellic.example/createssl.html";
    QTest::newRow("about") << "About" << aboutUrl().toString();
}

void TestMainWindow::providerAndLocalPages()
{
    QFETCH(QString, caption);
    QFETCH(QString, expected);
    Program p;
    start(p);
    p.selectRow(caption);
    p.form1.AdvListView1DblClick();
    QTRY_VERIFY_WITH_TIMEOUT(m_requests->count() >= 1, 15000);
    QCOMPARE(m_requests->take().last().toString(), expected);
}

void TestMainWindow::emptyAccountStillNavigates()
{
    // No account check for account pages: the browser gets the address built from empty values.
    MessageRecorder &messages = *m_messages;
    Program p;
    start(p);
    p.selectRow("File Manager");
    p.form1.AdvListView1DblClick();
    QTest::qWait(300);
    QVERIFY(messages.informations.isEmpty());
    QVERIFY(messages.errors.isEmpty());
    QVERIFY(!p.form3.isVisible());
}

void TestMainWindow::webmailChecksAccount()
{
    MessageRecorder &messages = *m_messages;
    Program p;
    start(p);
    p.selectRow("Access Webmail");
    p.form1.AdvListView1DblClick();
    QCOMPARE(messages.informations,
             QStringList{"Welcome.\r\n\r\nIt appears like you have not completed configuring this software \r\nor "
                         "this is your first time use.\r\n\r\nPlease configure your account setttings now."});
    QVERIFY(p.form3.isVisible());
    QTest::qWait(200);
    QCOMPARE(m_requests->count(), 0);

    p.form3.hide();
    messages.informations.clear();
    writeAccount("127.0.0.1", "u", "secret");
    p.takeUpAccount();
    p.form1.AdvListView1DblClick();
    QTRY_VERIFY_WITH_TIMEOUT(m_requests->count() >= 1, 15000);
    QCOMPARE(m_requests->take().last().toString(), QStringLiteral("http://127.0.0.1/webmail/"));
    QVERIFY(messages.informations.isEmpty());
    QVERIFY(!p.form3.isVisible());
}

void TestMainWindow::commandsCheckAccount_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("checks");
    QTest::addColumn<QString>("expected");
    QTest::newRow("control panel") << "AccessControlPanel1" << true
                                   << "http://127.0.0.1:2082/frontend/corporate/tarvik/index.html";
    QTest::newRow("webmail") << "AccessWebmail1" << true << "http://127.0.0.1/webmail/";
    QTest::newRow("network status") << "NetworkStatusPage1" << false << "http://www.brellic.example/netstatus/";
    QTest::newRow("support center") << "SupportCenterFAQ1" << false << "http://www.brellic.example/supportcenter/";
}

void TestMainWindow::commandsCheckAccount()
{
    QFETCH(QString, action);
    QFETCH(bool, checks);
    QFETCH(QString, expected);
    MessageRecorder &messages = *m_messages;
    // Domain and user name but an empty password: not configured.
    writeAccount("127.0.0.1", "u", "");
    Program p;
    start(p);
    p.form2->showMinimized();
    QVERIFY(clickEnabled(&p.form1, action));
    QCOMPARE(messages.informations.size(), checks ? 1 : 0);
    QCOMPARE(p.form3.isVisible(), checks);
    if (checks) {
        QTest::qWait(200);
        QCOMPARE(m_requests->count(), 0);
        QVERIFY(p.form2->isMinimized());
        writeAccount("127.0.0.1", "u", "pw");
        p.takeUpAccount();
        p.form3.hide();
        QVERIFY(clickEnabled(&p.form1, action));
        QCOMPARE(messages.informations.size(), 1);
    }
    QVERIFY(!p.form2->isMinimized());
    QTRY_VERIFY_WITH_TIMEOUT(m_requests->count() >= 1, 15000);
    QUrl got = m_requests->take().last();
    QCOMPARE(got.toString(), expected);
}

void TestMainWindow::firstShow_data()
{
    QTest::addColumn<bool>("complete");
    QTest::newRow("complete account") << true;
    QTest::newRow("no p key") << false;
}

void TestMainWindow::firstShow()
{
    QFETCH(bool, complete);
    MessageRecorder &messages = *m_messages;
    m_requests->blockAll = false;
    if (complete) {
        writeAccount("127.0.0.1", "u", "pw");
    } else {
        IniFile ini(ConfigFilePath());
        ini.WriteString("Account Information", "domain", "127.0.0.1");
        ini.WriteString("Account Information", "username", "u");
    }
    Program p;
    bool settingsShownAfterMessage = true;
    bool startScreenShownAfterMessage = true;
    messages.onMessage = [&](const QString &) {
        settingsShownAfterMessage = !p.form3.isVisible();
        startScreenShownAfterMessage = !p.form6.isVisible();
    };
    // The order in which the windows come up: the start screen last, so it lies above the others.
    QStringList shown;
    ShowRecorder recorder(&shown, {&p.form3, &p.form6});
    p.form1.showMaximized();
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->browser->url(),
                              aboutUrl(), 15000);
    QCOMPARE(messages.informations.size(), complete ? 0 : 1);
    QCOMPARE(p.form3.isVisible(), !complete);
    QVERIFY(settingsShownAfterMessage);
    QVERIFY(startScreenShownAfterMessage);
    QVERIFY(p.form6.isVisible());
    const QStringList order = complete ? QStringList{"TForm6"} : QStringList{"TForm3", "TForm6"};
    QCOMPARE(shown, order);
    QCOMPARE(QApplication::activeWindow(), &p.form6);
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("About Test"), 15000);
}

void TestMainWindow::windowBeforeWebEngine()
{
    // As the program starts: the web view is made only once the main window and the start screen
    // are on screen, and then joins the same main window.
    writeAccount("127.0.0.1", "u", "pw");
    m_requests->blockAll = false;
    StartWindows windows;
    TForm1 &form1 = windows.form1;
    TForm6 &form6 = windows.form6;
    QPointer<TForm2> made;
    bool mainExposed = false;
    bool startScreenUp = false;
    WId windowAtJoin = 0;
    QString captionAtJoin;
    form1.setWebViewFactory([&] {
        captionAtJoin = form1.windowTitle();
        mainExposed = form1.windowHandle() && form1.windowHandle()->isExposed();
        startScreenUp = form6.isVisible();
        windowAtJoin = form1.winId();
        made = new TForm2;
        return made.data();
    });
    form1.showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(made, 15000);
    QVERIFY(mainExposed);
    QVERIFY(startScreenUp);
    QTRY_COMPARE_WITH_TIMEOUT(made->windowTitle(), QStringLiteral("About Test"), 15000);
    QCOMPARE(form1.activeWebView(), made.data());
    QCOMPARE(form1.findChild<QMdiArea *>()->subWindowList().size(), 1);
    QCOMPARE(form1.winId(), windowAtJoin); // the same native window throughout
    QVERIFY(form1.isMaximized());
    QVERIFY(form6.isVisible());
    // The caption names the web view from the first showing on, and once with its page.
    QCOMPARE(captionAtJoin, QStringLiteral("Tarvik XP Client r1.00 - [Accessing Web]"));
    QTRY_COMPARE(form1.windowTitle(), QStringLiteral("Tarvik XP Client r1.00 - [About Test]"));
}

void TestMainWindow::boxStaysCentredOnItsWindow_data()
{
    QTest::addColumn<bool>("boxResizedAfter");
    QTest::newRow("window maximized late") << false;
    // The window manager may report the box's size anew only after the window was maximized.
    QTest::newRow("box resized after that") << true;
}

void TestMainWindow::boxStaysCentredOnItsWindow()
{
    // A window manager may maximize the main window only after the first run's welcome box went up
    // over it: the box stands at the centre of the window as it is on screen, not as it was.
    QFETCH(bool, boxResizedAfter);
    m_messages.reset(); // the program's own boxes
    QMainWindow form1;  // in place of the main window, whose first showing has steps of its own
    form1.resize(730, 494);
    form1.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form1));
    QPoint boxCentre, windowCentre;
    QSize maximized;
    QTimer::singleShot(0, this, [&] {
        QPointer<QMessageBox> box;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *b = qobject_cast<QMessageBox *>(window); b && b->isVisible())
                box = b;
        }
        if (!box)
            return;
        form1.showMaximized();
        QTest::qWaitFor([&] { return form1.isMaximized(); }, 5000);
        QTest::qWait(100);
        maximized = form1.size();
        if (box && boxResizedAfter) {
            box->setFixedSize(box->size() + QSize(120, 60));
            QTest::qWait(50);
        }
        if (box) {
            boxCentre = box->frameGeometry().center();
            windowCentre = form1.frameGeometry().center();
            box->accept();
        }
    });
    Messages::information(QStringLiteral("Welcome"), &form1);
    m_messages = std::make_unique<MessageRecorder>();
    QVERIFY(maximized != QSize(730, 494));
    QVERIFY2((boxCentre - windowCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("box at %1,%2, window at %3,%4")
                            .arg(boxCentre.x())
                            .arg(boxCentre.y())
                            .arg(windowCentre.x())
                            .arg(windowCentre.y())));
}

void TestMainWindow::historyAndCaption()
{
    MessageRecorder &messages = *m_messages;
    m_requests->blockAll = false;
    TestHttpServer server;
    server.addPage("/one", "<html><head><title>Page One</title></head><body>1</body></html>");
    server.addPage("/two", "<html><head><title>Page Two</title></head><body>2</body></html>");
    Program p;
    start(p, true);
    QToolButton *back = p.button("backbtn");
    QToolButton *forward = p.button("forwardbtn");
    // Once the first page (the about page) has loaded, both stay disabled: nowhere to go yet.
    QVERIFY(!back->isEnabled());
    QVERIFY(!forward->isEnabled());
    p.form2->Show();
    p.form2->Navigate(server.address("/one"));
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Page One"), 20000);
    QTRY_VERIFY(back->isEnabled());
    QVERIFY(!forward->isEnabled());
    p.form2->Navigate(server.address("/two"));
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Page Two"), 15000);
    QTRY_VERIFY(back->isEnabled());
    // While the web view is maximized the frame shows the page title beside its own caption.
    QTRY_COMPARE(p.form1.windowTitle(), QStringLiteral("Tarvik XP Client r1.00 - [Page Two]"));
    // An empty title leaves the frame's own caption, not the last page's.
    p.form2->browserTitleChange(QString());
    QCOMPARE(p.form2->windowTitle(), QString());
    QCOMPARE(p.form1.windowTitle(), QStringLiteral("Tarvik XP Client r1.00"));
    p.form2->browserTitleChange(QStringLiteral("Page Two"));
    QCOMPARE(p.form1.windowTitle(), QStringLiteral("Tarvik XP Client r1.00 - [Page Two]"));
    back->click();
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Page One"), 15000);
    QTRY_VERIFY(forward->isEnabled());
    QVERIFY(back->isEnabled()); // the about page is still behind
    forward->click();
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Page Two"), 15000);
    QVERIFY(clickEnabled(&p.form1, "reloadbtn"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/two"), 2, 15000);
    QVERIFY(clickEnabled(&p.form1, "stopbtn"));
    QVERIFY(clickEnabled(&p.form1, "findbtn"));
    QVERIFY(messages.errors.isEmpty());
    // The progress of the last load is over: the bar is back at 0.
    QTRY_COMPARE(p.form1.findChild<QProgressBar *>("ProgressBar1")->value(), 0);
    // Closing the web view only minimizes it; the next task navigates the same window.
    p.form2->close();
    QVERIFY(p.form2->isMinimized());
    QCOMPARE(p.form1.findChild<QMdiArea *>()->subWindowList().size(), 1);
}

void TestMainWindow::credentialsReachServer()
{
    m_requests->blockAll = false;
    TestHttpServer server;
    const QString user = QString::fromUtf8("ad@m:x/1%");
    const QString password = QString::fromUtf8("p@ss:w/rd%25 \xc3\xa9");
    server.requireBasicAuth("/frontend/", user, password);
    server.addPage("/frontend/corporate/tarvik/index.html", "<html><head><title>Panel</title></head><body>ok</body></html>");
    writeAccount(QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8().constData(), user.toUtf8().constData(),
                 password.toUtf8().constData());
    Program p;
    start(p, true);
    // The domain carries the test server's port; the command's own suffix adds ":2082", so drive the
    // web view with the account URL the way the dispatch builds it.
    const AccountSettings account = LoadAccountSettings();
    QCOMPARE(QString::fromStdString(account.password), password);
    p.form2->Show();
    p.form2->Navigate(QString::fromStdString(AccountUrl(account, "/frontend/corporate/tarvik/index.html")));
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Panel"), 20000);
    QVERIFY(!server.authorizations().isEmpty());
    QCOMPARE(TestHttpServer::decodeBasic(server.authorizations().last()), user + ':' + password);
    QVERIFY(!p.form1.windowTitle().contains("p@ss"));
    QVERIFY(p.form2->browser->url().userInfo().isEmpty());
}

void TestMainWindow::refusedBackShowsError()
{
    MessageRecorder &messages = *m_messages;
    Program p;
    start(p);
    // Back with no history is refused by the browser: the error reaches the user, nothing else.
    p.button("backbtn")->setEnabled(true);
    QVERIFY(clickEnabled(&p.form1, "backbtn"));
    QCOMPARE(messages.errors.size(), 1);
    QVERIFY(!messages.errors.first().isEmpty());
}

void TestMainWindow::closingAsksWhileDownloading()
{
    m_requests->blockAll = false;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestHttpServer server;
    server.addPartialPage("/b.zip", QByteArray(1 << 20, 'x'), 1024, TestHttpServer::Cut::Stall, "application/zip",
                          "Content-Disposition: attachment; filename=\"b.zip\"\r\n");
    Program p;
    start(p, true);

    // The save dialog takes the folder; the question is answered No, then Yes.
    QString asked;
    bool quit = false;
    QTimer answering;
    connect(&answering, &QTimer::timeout, &p.form1, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(dir.filePath("b.zip"));
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    m_messages->answering = [&](const Question &question) {
        asked = question.text;
        for (qsizetype i = 0; i < question.answers.size(); ++i) {
            if (question.answers[i].standard == (quit ? QMessageBox::Yes : QMessageBox::No))
                return int(i);
        }
        return -1;
    };
    answering.start(20);
    p.form2->Navigate(server.address("/b.zip"));
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->RunningDownloads(), 1, 20000);

    QVERIFY(!p.form1.close());
    QCOMPARE(asked, QStringLiteral("A download is still running. Quit anyway and cancel it?"));
    QVERIFY(p.form1.isVisible());
    QCOMPARE(p.form2->RunningDownloads(), 1);
    quit = true;
    QVERIFY(p.form1.close());
    QCOMPARE(p.form2->RunningDownloads(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(dir.path()).isEmpty(), 10000);
}

namespace {

using testsupport::runScript;

// Clicks view's page at (50, 50) until server is asked for path (a click may come before a new
// renderer takes input).
void clickForRequest(TForm2 *view, TestHttpServer &server, const QString &path)
{
    const int before = server.requestCount(path);
    for (int i = 0; i < 5 && server.requestCount(path) == before; ++i) {
        QTest::mouseClick(view->browser->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        if (QTest::qWaitFor([&] { return server.requestCount(path) > before; }, 3000))
            break;
    }
}

} // namespace

void TestMainWindow::browserKeysInPage()
{
    MessageRecorder &messages = *m_messages;
    m_requests->blockAll = false;
    TestHttpServer server;
    const QByteArray field = "<input id=\"f\" style=\"position:absolute;left:0;top:0;width:400px;height:100px\">";
    server.addPage("/one", "<html><head><title>Page One</title></head><body>" + field + "</body></html>");
    server.addPage("/two", "<html><head><title>Page Two</title></head><body>" + field + "</body></html>");
    // A page whose text field has come but whose load never ends.
    const QByteArray slowStart = "<html><head><title>Slow</title></head><body>" + field;
    server.addPartialPage("/slow", slowStart + QByteArray(100000, 'x'), slowStart.size(), TestHttpServer::Cut::Stall,
                          "text/html");
    Program p;
    start(p, true);
    p.form1.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&p.form1));
    p.form2->Show();
    p.form2->Navigate(server.address("/one"));
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Page One"), 20000);
    p.form2->Navigate(server.address("/two"));
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Page Two"), 15000);

    // The focus in a text field of the page, as a user's click puts it.
    const auto focusField = [&] {
        QWidget *surface = p.form2->browser->focusProxy();
        surface->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() == surface);
        QTRY_COMPARE_WITH_TIMEOUT(runScript(p.form2->browser->page(), "document.getElementById('f').focus(); document.activeElement.id")
                                      .toString(),
                                  QStringLiteral("f"), 10000);
    };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
    };
    focusField();
    // The field still takes what is typed into it.
    key(Qt::Key_A);
    QTRY_COMPARE(runScript(p.form2->browser->page(), "document.getElementById('f').value").toString(), QStringLiteral("a"));

    key(Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/two"), 2, 15000);
    focusField();
    key(Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/two"), 3, 15000);

    focusField();
    key(Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Page One"), 15000);
    focusField();
    key(Qt::Key_Right, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Page Two"), 15000);
    // Nowhere further to go: the key does nothing, no error.
    QTRY_VERIFY(!p.button("forwardbtn")->isEnabled());
    focusField();
    key(Qt::Key_Right, Qt::AltModifier);

    focusField();
    key(Qt::Key_F, Qt::ControlModifier);
    auto *findBox = p.form2->findChild<QDialog *>("FindBox");
    QVERIFY(findBox);
    QTRY_VERIFY(findBox->isVisible());
    findBox->hide();
    p.form1.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&p.form1));

    // Esc stops a load that does not end by itself.
    QSignalSpy finished(p.form2->browser, &QWebEngineView::loadFinished);
    p.form2->Navigate(server.address("/slow"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/slow"), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Slow"), 15000);
    focusField();
    QCOMPARE(finished.size(), 0);
    key(Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, 10000);
    QVERIFY2(messages.errors.isEmpty(), qPrintable(messages.errors.join('\n')));
}

void TestMainWindow::newWindowsAndTheToolbar()
{
    m_requests->blockAll = false;
    TestHttpServer server;
    server.addPage("/opener", "<html><head><title>Opener</title></head><body>"
                              "<a target=\"_blank\" href=\"/picker\" style=\"position:absolute;left:0;top:0;width:400px;height:200px\">pick</a>"
                              "</body></html>");
    server.addPage("/picker", "<html><head><title>Picker</title></head><body>picker</body></html>");
    Program p;
    start(p, true);
    auto *area = p.form1.findChild<QMdiArea *>();
    p.form2->Show();
    p.form2->Navigate(server.address("/opener"));
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Opener"), 20000);
    QTRY_VERIFY(p.button("backbtn")->isEnabled()); // the about page is behind

    clickForRequest(p.form2, server, "/picker");
    QTRY_COMPARE_WITH_TIMEOUT(area->subWindowList().size(), 2, 15000);
    QPointer<TForm2> picker = qobject_cast<TForm2 *>(area->activeSubWindow());
    QVERIFY(picker && picker != p.form2);
    QTRY_COMPARE_WITH_TIMEOUT(picker->windowTitle(), QStringLiteral("Picker"), 15000);
    // Beside its opener in the frame, with the frame's caption and the program's logo.
    QVERIFY(picker->isMaximized());
    QTRY_COMPARE(p.form1.windowTitle(), QStringLiteral("Tarvik XP Client r1.00 - [Picker]"));
    QCOMPARE(picker->windowIcon().cacheKey(), p.form1.windowIcon().cacheKey());

    // The toolbar acts on the active window: the new one, which has no page to go back to.
    QTRY_VERIFY(!p.button("backbtn")->isEnabled());
    p.button("reloadbtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/picker"), 2, 15000);
    QCOMPARE(server.requestCount("/opener"), 1);
    p.button("findbtn")->click();
    QVERIFY(picker->findChild<QDialog *>("FindBox"));
    QVERIFY(!p.form2->findChild<QDialog *>("FindBox"));

    // A task goes to the main view, never to the new window.
    p.selectRow("About");
    p.form1.AdvListView1DblClick();
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("About Test"), 15000);
    QCOMPARE(area->activeSubWindow(), p.form2);
    QCOMPARE(picker->windowTitle(), QStringLiteral("Picker"));
    QTRY_VERIFY(p.button("backbtn")->isEnabled());

    // Closed, it is gone for good; the main view's state is shown again.
    area->setActiveSubWindow(picker);
    QTRY_VERIFY(!p.button("backbtn")->isEnabled());
    picker->close();
    QTRY_VERIFY(picker.isNull());
    QCOMPARE(area->subWindowList(), QList<QMdiSubWindow *>{p.form2});
    QTRY_VERIFY(p.button("backbtn")->isEnabled());
    // It had taken the maximized state over: the main view has it again.
    QTRY_VERIFY(p.form2->isMaximized());
    QTRY_COMPARE(p.form1.windowTitle(), QStringLiteral("Tarvik XP Client r1.00 - [About Test]"));
}

void TestMainWindow::repliesInARowUnderTheirDialogs()
{
    // As the ticket and lost key dialogs hand their replies over: a dialog closes (the lost key's
    // over the settings dialog, which stays), the view comes forward and shows the saved reply,
    // always from the same form-mail address and with the same title.
    m_requests->blockAll = false;
    TestHttpServer server;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString reply = dir.filePath("r.htm");
    Program p;
    start(p, true);
    p.form2->Show();
    const QStringList texts{"P/W: first-ticket", "Lost it all, once", "P/W: second-ticket", "Lost it all, twice"};
    for (int i = 0; i < texts.size(); ++i) {
        const bool lostKey = i % 2 == 1;
        if (lostKey)
            p.form3.open();
        QDialog dialog(lostKey ? static_cast<QWidget *>(&p.form3) : &p.form1);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        {
            QFile file(reply);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Thank You</title></head><body>"
                       "<h1>Thank You</h1><p id=\"said\">"
                       + texts.at(i).toUtf8() + "</p></body></html>");
        }
        dialog.accept();
        p.form2->Show();
        p.form2->ShowDocument(reply, server.url("/z33orove.pl"));
        QTRY_COMPARE_WITH_TIMEOUT(runScript(p.form2->browser->page(), "document.getElementById('said') && document.getElementById('said').textContent")
                                      .toString(),
                                  texts.at(i), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(p.form1.windowTitle(), QStringLiteral("Tarvik XP Client r1.00 - [Thank You]"), 5000);
        if (lostKey)
            p.form3.reject();
    }
}

void TestMainWindow::accountSavedMidSession()
{
    MessageRecorder &messages = *m_messages;
    m_requests->blockAll = false;
    TestHttpServer server;
    const QByteArray files = "/frontend/corporate/tarvik/files/index.html";
    server.addPage(files, "<html><head><title>File Manager</title></head><body>"
                          "<a href=\"/frontend/corporate/tarvik/files/dir.html\" style=\"position:absolute;left:0;top:0;width:400px;height:200px\">dir</a>"
                          "</body></html>");
    server.addPage("/frontend/corporate/tarvik/files/dir.html", "<html><head><title>Folder</title></head><body>d</body></html>");
    server.addPage("/webmail/", "<html><head><title>Webmail</title></head><body>mail</body></html>");
    const auto protect = [&](const char *user, const char *password) {
        server.requireBasicAuth("/frontend/", user, password);
        server.requireBasicAuth("/webmail/", user, password);
    };
    const auto loginsSince = [&](int first) {
        QStringList out;
        const QList<TestHttpServer::Request> requests = server.requests();
        for (int i = first; i < requests.size(); ++i)
            if (!requests.at(i).header("Authorization").isEmpty())
                out << TestHttpServer::decodeBasic(requests.at(i).header("Authorization"));
        out.removeDuplicates();
        return out;
    };
    const QByteArray domain = "127.0.0.1:" + QByteArray::number(server.port());
    protect("bob", "bob-pw");
    writeAccount(domain.constData(), "bob", "bob-pw");
    Program p;
    start(p, true);
    p.form2->Show();
    p.form2->Navigate(AccountPageAddress(files.toStdString()));
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("File Manager"), 20000);
    QCOMPARE(loginsSince(0), QStringList{"bob:bob-pw"});

    // Saved as alice (the file as the settings dialog leaves it), then Refresh at once.
    protect("alice", "alice-pw");
    int mark = server.requests().size();
    writeAccount(domain.constData(), "alice", "alice-pw");
    p.button("reloadbtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("File Manager"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() > mark, 15000);
    p.recordRequests();
    // Back, Forward, a link of the page, webmail: the new login only.
    clickForRequest(p.form2, server, "/frontend/corporate/tarvik/files/dir.html");
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Folder"), 15000);
    p.button("backbtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("File Manager"), 15000);
    QTRY_VERIFY(p.button("forwardbtn")->isEnabled());
    p.button("forwardbtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Folder"), 15000);
    p.form1.findChild<QAction *>("AccessWebmail1")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Webmail"), 15000);
    QCOMPARE(loginsSince(mark), QStringList{"alice:alice-pw"});

    // Saved again, by whichever program, with no click since: the page on screen comes back with
    // the new login by itself.
    protect("carol", "carol-pw");
    mark = server.requests().size();
    writeAccount(domain.constData(), "carol", "carol-pw");
    QTRY_COMPARE_WITH_TIMEOUT(loginsSince(mark), QStringList{"carol:carol-pw"}, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(p.form2->windowTitle(), QStringLiteral("Webmail"), 15000);
    QVERIFY2(messages.errors.isEmpty(), qPrintable(messages.errors.join('\n')));
}

void TestMainWindow::manualNotice()
{
    MessageRecorder &messages = *m_messages;
    Program p;
    start(p);
    const QString notice = "Opening...\r\n\r\nMake sure you have Adobe Acrobat Reader installed before launching this!";
    const QUrl manual = QUrl::fromLocalFile(QString::fromStdString(ProgramFolder()) + "cpmanual.pdf");
    p.selectRow("Control Panel Manual");
    p.form1.AdvListView1DblClick();
    QCOMPARE(messages.informations, QStringList{notice});
    QTRY_COMPARE(m_opener.documents(), QStringList{manual.toLocalFile()});
    // Not ticked: shown again; ticked: never again, also for a new main window (a new run).
    messages.tickDontShow = true;
    p.form1.AdvListView1DblClick();
    QCOMPARE(messages.informations.size(), 2);
    Program again;
    again.selectRow("Control Panel Manual");
    again.form1.AdvListView1DblClick();
    QCOMPARE(messages.informations.size(), 2);
    QTRY_COMPARE(m_opener.documents().size(), 3);
}

void TestMainWindow::editorSiteOpensOutside()
{
    Program p;
    start(p);
    p.selectRow("Web Page Editor");
    p.form1.AdvListView1DblClick();
    QCOMPARE(m_opener.opened.size(), 1);
    QVERIFY(m_opener.opened.first().scheme().startsWith("http"));
    QTest::qWait(100);
    QCOMPARE(m_requests->count(), 0);
}

void TestMainWindow::settingsTaskShowsDialog()
{
    Program p;
    start(p);
    p.form2->showMinimized();
    QVERIFY(clickEnabled(&p.form1, "AccountSettings1"));
    QVERIFY(p.form3.isVisible());
    QVERIFY(p.form2->isMinimized()); // the menu only shows the dialog
    p.form3.hide();
    p.selectRow("Account Settings");
    p.form1.AdvListView1DblClick();
    QVERIFY(p.form3.isVisible());
    QVERIFY(!p.form2->isMinimized()); // the task brings the web view forward first
}

void TestMainWindow::modalWindowsOpenAndAreFreed_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<bool>("showsWebView"); // a task brings the web view forward first

    QTest::newRow("ticket menu") << "OpenaSupportTicket1"
                                 << "tarvik::TForm4" << false;
    QTest::newRow("ticket task") << "task:Create New Ticket"
                                 << "tarvik::TForm4" << true;
    QTest::newRow("traceroute menu") << "BenchmarkTool1"
                                     << "tarvik::cc::TfmTracertMain" << false;
    QTest::newRow("traceroute task") << "task:Benchmark Tool"
                                     << "tarvik::cc::TfmTracertMain" << true;
    QTest::newRow("lost key") << "settings:Button3"
                              << "tarvik::TForm5" << false;
}

void TestMainWindow::modalWindowsOpenAndAreFreed()
{
    QFETCH(QString, how);
    QFETCH(QString, windowClass);
    QFETCH(bool, showsWebView);

    Program p;
    start(p);
    p.form2->showMinimized();

    // While the window runs modally: note it, check it, close it as the user would.
    QPointer<QWidget> opened;
    QString openedClass;
    bool settingsVisible = true;
    bool webViewMinimized = true;
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, &p.form1, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || opened)
            return;
        opened = modal;
        openedClass = QString::fromLatin1(modal->metaObject()->className());
        settingsVisible = p.form3.isVisible();
        webViewMinimized = p.form2->isMinimized();
        // The traceroute window has no cancel button, so Esc leaves it open: its close box closes it.
        if (openedClass == QLatin1String("tarvik::cc::TfmTracertMain"))
            modal->close();
        else
            QTest::keyClick(modal, Qt::Key_Escape);
    });
    probe.start();

    if (how.startsWith("task:")) {
        p.selectRow(how.mid(5));
        p.form1.AdvListView1DblClick();
    } else if (how.startsWith("settings:")) {
        QVERIFY(clickEnabled(&p.form1, "AccountSettings1"));
        QVERIFY(p.form3.isVisible());
        QVERIFY(clickEnabled(&p.form3, how.mid(9)));
    } else {
        QVERIFY(clickEnabled(&p.form1, how));
    }
    probe.stop();

    QCOMPARE(openedClass, windowClass);
    QVERIFY2(opened.isNull(), "the window outlived its command");
    QVERIFY(!settingsVisible); // "Lost Key" hides the settings dialog; the others never show it
    QVERIFY(!p.form3.isVisible());
    QCOMPARE(webViewMinimized, !showsWebView);
}

void TestMainWindow::aboutAndExit()
{
    MessageRecorder &messages = *m_messages;
    Program p;
    start(p);
    QVERIFY(clickEnabled(&p.form1, "About1"));
    QCOMPARE(messages.informations.size(), 1);
    QVERIFY(messages.informations.first().startsWith("Tarvik XP Client r1.00\r\n"));
    QVERIFY(clickEnabled(&p.form1, "Cut1"));
    QVERIFY(clickEnabled(&p.form1, "Copy1"));
    QCOMPARE(messages.informations.size(), 1);
    QVERIFY(clickEnabled(&p.form1, "Exit1"));
    QVERIFY(!p.form1.isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
