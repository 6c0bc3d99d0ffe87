// Tests of the start screen: its form, its six shortcuts into the main window and its place among the windows.
#include "ClickEnabled.h"
#include "FormChecks.h"
#include "Messages.h"
#include "ProgramFixture.h"
#include "ProgramFolder.h"
#include "Unit6.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace tarvik;
using namespace tarvik::cc;
using testsupport::clickEnabled;

class TestStartScreen : public QObject, private ProgramTestBase {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void window();
    void buttons_data();
    void buttons();

    void shortcutsOpenPages_data();
    void shortcutsOpenPages();
    void incompleteAccountStopsAtCheck_data();
    void incompleteAccountStopsAtCheck();
    void hostingManualDoesNothing();
    void modalShortcutsOpenFreshWindows_data();
    void modalShortcutsOpenFreshWindows();
    void startBringsItBack_data();
    void startBringsItBack();
    void closingMainWindowEndsProgram();
    void windowsStandOnTopWindow_data();
    void windowsStandOnTopWindow();
    void handlerErrorStandsOverItsWindow_data();
    void handlerErrorStandsOverItsWindow();
    void realAboutBoxOverStartScreen();
    void everyWindowNamedAndReached();

private:
    // Shows the program as at start-up, waits for the about page, then forgets the first-run steps.
    void start(Program &p);
    QToolButton *button(Program &p, const char *name);
    // Clicks `name`; every modal window that comes up meanwhile goes to onModal, which must close it.
    void clickThroughModals(Program &p, const char *name, const std::function<void(QWidget *)> &onModal);
};

void TestStartScreen::initTestCase()
{
    QVERIFY(setUpRecorders("tst_startscreen"));
}

void TestStartScreen::cleanupTestCase()
{
    removeRecorders();
}

void TestStartScreen::init()
{
    resetRecorders();
}

void TestStartScreen::cleanup()
{
    m_messages.reset();
}

void TestStartScreen::start(Program &p)
{
    p.form1.show();
    QTRY_VERIFY_WITH_TIMEOUT(m_requests->contains(aboutUrl()), 15000);
    QTRY_VERIFY(p.form6.isVisible());
    forgetStartUp();
    p.form3.hide();
}

QToolButton *TestStartScreen::button(Program &p, const char *name)
{
    auto *b = p.form6.findChild<QToolButton *>(name);
    if (!b)
        qWarning("no button %s on the start screen", name);
    return b;
}

void TestStartScreen::clickThroughModals(Program &p, const char *name, const std::function<void(QWidget *)> &onModal)
{
    QPointer<QWidget> handled;
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, &p.form6, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != handled) {
            handled = modal;
            onModal(modal);
        }
    });
    probe.start();
    QVERIFY(clickEnabled(&p.form6, name));
    probe.stop();
}

void TestStartScreen::window()
{
    Program p;
    TForm6 &f = p.form6;
    QVERIFY(!f.isVisible()); // hidden until the first-run steps show it
    QCOMPARE(f.windowTitle(), QStringLiteral("Start Screen"));
    QCOMPARE(f.minimumSize(), QSize(600, 398));
    QCOMPARE(f.maximumSize(), QSize(600, 398));
    const Qt::WindowFlags flags = f.windowFlags();
    QCOMPARE(f.windowType(), Qt::Dialog);
    // Kept above the main window as its child, not above every window: the boxes go over it.
    QVERIFY(!(flags & Qt::WindowStaysOnTopHint));
    QCOMPARE(f.parentWidget(), &p.form1);
    QVERIFY(!f.isModal());
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!f.testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(f.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(f.font().pointSize(), 8);

    auto *image = f.findChild<QLabel *>("Image1");
    QVERIFY(image);
    QCOMPARE(image->geometry(), QRect(0, 0, 600, 400));
    QCOMPARE(image->pixmap().size(), QSize(600, 400));

    f.show();
    auto *label = f.findChild<QLabel *>("Label1");
    QVERIFY(label);
    QCOMPARE(label->geometry(), QRect(45, 95, 514, 52));
    QVERIFY(label->wordWrap());
    QCOMPARE(label->text(),
             QStringLiteral("Welcome to Tarvik, the world's first web hosting control panel software designed for "
                            "hosting customers. Using Tarvik, you will be able to manage and control every aspect of "
                            "your virtual hosting account.\n\n"));
    QCOMPARE(label->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(label->font().pointSize(), 8);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(166, 166, 166));
    // The first paragraph fits the label's box.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, 514, 1000), Qt::TextWordWrap,
                                                           label->text().section('\n', 0, 0));
    QVERIFY2(needed.height() <= 52, qPrintable(QString::number(needed.height())));
}

void TestStartScreen::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("pictureSize");
    QTest::newRow("webmail") << "webmail_btn" << QRect(107, 177, 170, 40) << "Webmail"
                             << "Access your email from the web" << 32;
    QTest::newRow("cpanel") << "cpanel_btn" << QRect(107, 224, 170, 40) << "Control Panel"
                            << "Access your online control panel" << 32;
    QTest::newRow("ticket") << "ticket_btn" << QRect(108, 272, 170, 40) << "New Ticket"
                            << "Send us a question! Our friendly support team is here to help" << 32;
    QTest::newRow("speedtest") << "speedtest_btn" << QRect(319, 177, 170, 40) << "Benchmark"
                               << "Speed test your site/Diagnose connection problems" << 32;
    QTest::newRow("support") << "support_btn" << QRect(320, 224, 170, 40) << "Support Center"
                             << "Visit the Support Center/FAQ page" << 32;
    QTest::newRow("status") << "status_btn" << QRect(320, 272, 170, 40) << ".net Status"
                            << "View current network status and annoucements" << 32;
    QTest::newRow("manual") << "manual_btn" << QRect(470, 360, 122, 26) << "Hosting Manual"
                            << "Read control panel manual" << 16;
}

void TestStartScreen::buttons()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(int, pictureSize);
    Program p;
    p.form6.show();
    QToolButton *b = button(p, name.toLatin1().constData());
    QVERIFY(b);
    QCOMPARE(b->geometry(), geometry);
    QCOMPARE(b->text(), caption);
    QCOMPARE(b->toolTip(), hint);
    QVERIFY(b->autoRaise());
    QCOMPARE(b->iconSize(), QSize(pictureSize, pictureSize));
    QCOMPARE(b->icon().pixmap(pictureSize).size(), QSize(pictureSize, pictureSize));
    QCOMPARE(b->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(b->palette().color(QPalette::ButtonText), QColor(Qt::white));
    // The caption fits beside its picture.
    const int needed = b->fontMetrics().horizontalAdvance(caption) + pictureSize + 12;
    QVERIFY2(needed <= b->width(), qPrintable(QString::number(needed)));
}

void TestStartScreen::shortcutsOpenPages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("account");
    QTest::addColumn<QString>("expected");
    QTest::newRow("webmail") << "webmail_btn" << true << "http://127.0.0.1/webmail/";
    QTest::newRow("control panel") << "cpanel_btn" << true << "http://127.0.0.1:2082/frontend/corporate/tarvik/index.html";
    QTest::newRow("support center, no account") << "support_btn" << false << "http://www.brellic.example/supportcenter/";
    QTest::newRow(".net status, no account") << "status_btn" << false << "http://www.brellic.example/netstatus/";
}

void TestStartScreen::shortcutsOpenPages()
{
    QFETCH(QString, name);
    QFETCH(bool, account);
    QFETCH(QString, expected);
    if (account)
        writeAccount("127.0.0.1", "u", "pw");
    Program p;
    start(p);
    p.form2->showMinimized();
    p.form6.show();
    QVERIFY(clickEnabled(&p.form6, name));
    QVERIFY(!p.form6.isVisible());
    QVERIFY(!p.form2->isMinimized()); // the web view came forward
    QTRY_VERIFY_WITH_TIMEOUT(m_requests->contains(QUrl(expected)), 15000);
    QVERIFY(m_messages->informations.isEmpty());
    QVERIFY(!p.form3.isVisible());
}

void TestStartScreen::incompleteAccountStopsAtCheck_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("webmail") << "webmail_btn";
    QTest::newRow("control panel") << "cpanel_btn";
}

void TestStartScreen::incompleteAccountStopsAtCheck()
{
    QFETCH(QString, name);
    writeAccount("127.0.0.1", "u", ""); // an empty password
    Program p;
    start(p);
    p.form6.show();
    bool hiddenAtMessage = false;
    m_messages->onMessage = [&](const QString &) { hiddenAtMessage = !p.form6.isVisible(); };
    QVERIFY(clickEnabled(&p.form6, name));
    QCOMPARE(m_messages->informations.size(), 1);
    QVERIFY(m_messages->informations.first().startsWith("Welcome.\r\n"));
    QVERIFY(hiddenAtMessage); // hidden before the check's message
    QVERIFY(!p.form6.isVisible());
    QVERIFY(p.form3.isVisible());
    QTest::qWait(300);
    QCOMPARE(m_requests->count(), 0);
}

void TestStartScreen::hostingManualDoesNothing()
{
    Program p;
    start(p);
    p.form6.show();
    QWidget *before = QApplication::activeModalWidget();
    QVERIFY(clickEnabled(&p.form6, "manual_btn"));
    QTest::qWait(200);
    QVERIFY(p.form6.isVisible());
    QCOMPARE(QApplication::activeModalWidget(), before);
    QVERIFY(m_messages->informations.isEmpty());
    QVERIFY(m_messages->errors.isEmpty());
    QCOMPARE(m_requests->count(), 0);
    QVERIFY(m_opener.opened.isEmpty());
    QVERIFY(!p.form3.isVisible());
}

void TestStartScreen::modalShortcutsOpenFreshWindows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<QString>("editName"); // an edit whose text must not survive into the next window
    QTest::newRow("new ticket") << "ticket_btn"
                                << "tarvik::TForm4"
                                << "subjectedit";
    QTest::newRow("benchmark") << "speedtest_btn"
                               << "tarvik::cc::TfmTracertMain"
                               << "";
}

void TestStartScreen::modalShortcutsOpenFreshWindows()
{
    QFETCH(QString, name);
    QFETCH(QString, windowClass);
    QFETCH(QString, editName);
    Program p;
    start(p);

    // Twice, with "Start" in between: each time a new window, with the start screen hidden while
    // it runs and the window freed when it closes.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(clickEnabled(&p.form1, "startbtn"));
        QVERIFY(p.form6.isVisible());
        QPointer<QWidget> opened;
        QString openedClass;
        bool startScreenHidden = false;
        QString leftOver = QStringLiteral("(none)");
        clickThroughModals(p, name.toLatin1().constData(), [&](QWidget *modal) {
            opened = modal;
            openedClass = QString::fromLatin1(modal->metaObject()->className());
            startScreenHidden = !p.form6.isVisible();
            if (!editName.isEmpty()) {
                auto *edit = modal->findChild<QLineEdit *>(editName);
                leftOver = edit ? edit->text() : QStringLiteral("(no edit)");
                if (edit)
                    edit->setText(QStringLiteral("typed in round %1").arg(round));
            }
            // The close box: Esc leaves the traceroute window open, as it has no cancel button.
            modal->close();
        });
        QCOMPARE(openedClass, windowClass);
        QVERIFY(startScreenHidden);
        QVERIFY2(opened.isNull(), "the window outlived its shortcut");
        if (!editName.isEmpty())
            QCOMPARE(leftOver, QString()); // nothing of the earlier window survives
        QVERIFY(!p.form6.isVisible());
        QVERIFY(m_messages->errors.isEmpty());
    }
}

void TestStartScreen::startBringsItBack_data()
{
    QTest::addColumn<QString>("left");
    QTest::newRow("closed") << QStringLiteral("closed");
    QTest::newRow("minimized by the window manager") << QStringLiteral("minimized");
    QTest::newRow("behind the main window") << QStringLiteral("behind");
}

void TestStartScreen::startBringsItBack()
{
    // Whatever became of the start screen, Start brings it back in front, with the keyboard.
    QFETCH(QString, left);
    Program p;
    start(p);
    for (const char *how : {"startbtn", "StartWelcomeScreen1"}) {
        p.form6.show();
        if (left == QLatin1String("closed")) {
            p.form6.close(); // its close button only hides it
            QVERIFY(!p.form6.isVisible());
        } else if (left == QLatin1String("minimized")) {
            p.form6.setWindowState(p.form6.windowState() | Qt::WindowMinimized);
            QTRY_VERIFY(p.form6.isMinimized());
            p.form1.activateWindow(); // a window manager gives the focus to the window below
            QTRY_COMPARE(QApplication::activeWindow(), &p.form1);
        } else {
            p.form1.activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), &p.form1);
        }
        QVERIFY(clickEnabled(&p.form1, how)); // the button, then the menu item
        QVERIFY2(p.form6.isVisible(), how);
        QVERIFY2(!p.form6.isMinimized(), how);
        QTRY_COMPARE(QApplication::activeWindow(), &p.form6);
    }
}

void TestStartScreen::closingMainWindowEndsProgram()
{
    // The main window's closing ends the program's loop although the start screen is still up.
    Program p;
    start(p);
    p.form6.show();
    bool timedOut = false;
    QTimer::singleShot(0, &p.form1, [&] { p.form1.close(); });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    QCoreApplication::exec();
    QVERIFY(!timedOut);
}

void TestStartScreen::windowsStandOnTopWindow_data()
{
    QTest::addColumn<bool>("startScreenUp");
    QTest::addColumn<bool>("settingsLast"); // the settings dialog shown (so raised) after the start screen
    QTest::addColumn<QString>("comes");     // a box, a handler's error (names no window), a modal window
    QTest::addColumn<QString>("owner");
    QTest::newRow("About, start screen up") << true << false << "About"
                                            << "tarvik::cc::TForm6";
    QTest::newRow("About, nothing above the main window") << false << false << "About"
                                                          << "tarvik::cc::TForm1";
    QTest::newRow("About, settings dialog raised last") << true << true << "About"
                                                        << "tarvik::TForm3";
    QTest::newRow("handler's error, start screen up") << true << false << "error"
                                                      << "tarvik::cc::TForm6";
    QTest::newRow("handler's error, nothing above") << false << false << "error"
                                                    << "tarvik::cc::TForm1";
    // A modal window that names the main window (a page's login prompt, a file chooser), or none.
    QTest::newRow("modal window, start screen up") << true << false << "modal"
                                                   << "tarvik::cc::TForm6";
    QTest::newRow("modal window naming none, start screen up")
        << true << false << "modal, none named"
        << "tarvik::cc::TForm6";
    QTest::newRow("modal window, settings dialog raised last") << true << true << "modal"
                                                               << "tarvik::TForm3";
    QTest::newRow("modal window, nothing above") << false << false << "modal"
                                                 << "tarvik::cc::TForm1";
}

void TestStartScreen::windowsStandOnTopWindow()
{
    // A box of the main window stands on the program's topmost window, so that nothing of the
    // program covers it, and is centred on that window. A modal window is made a child of the
    // same window before it is mapped.
    QFETCH(bool, startScreenUp);
    QFETCH(bool, settingsLast);
    QFETCH(QString, comes);
    QFETCH(QString, owner);
    Program p;
    start(p);
    QCOMPARE(p.form3.parentWidget(), &p.form1);
    QVERIFY(!(p.form3.windowFlags() & Qt::WindowStaysOnTopHint));
    if (startScreenUp)
        p.form6.show();
    else
        p.form6.hide();
    if (settingsLast)
        p.form3.show();
    m_messages->owners.clear();
    QWidget *got = nullptr;
    if (comes.startsWith(QLatin1String("modal"))) {
        QDialog prompt(comes == QLatin1String("modal") ? &p.form1 : nullptr);
        prompt.setWindowModality(Qt::ApplicationModal);
        prompt.show();
        QVERIFY(prompt.windowHandle());
        QWindow *parent = prompt.windowHandle()->transientParent();
        QVERIFY(parent);
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        const auto it = std::find_if(windows.begin(), windows.end(),
                                     [parent](QWidget *w) { return w->windowHandle() == parent; });
        QVERIFY(it != windows.end());
        got = *it;
        QCOMPARE(OwnerFor(&p.form1, &prompt), got); // the rule boxes go by
    } else {
        if (comes == QLatin1String("error"))
            RunHandled(nullptr, [] { throw std::runtime_error("Cannot create file"); });
        else
            p.action("About1")->trigger();
        QCOMPARE(m_messages->owners.size(), 1);
        got = m_messages->owners.first();
    }
    QVERIFY(got);
    QCOMPARE(QString::fromLatin1(got->metaObject()->className()), owner);
}

void TestStartScreen::handlerErrorStandsOverItsWindow_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("freedByHandler"); // the handler closes and frees its window, then fails
    QTest::addColumn<bool>("overOwnWindow");
    QTest::newRow("window on screen") << true << false << true;
    QTest::newRow("window hidden") << false << false << false;
    QTest::newRow("window freed by its handler") << true << true << false;
}

void TestStartScreen::handlerErrorStandsOverItsWindow()
{
    // A handler connected with ConnectHandled: an error it lets through is shown, over its own
    // window while that is on screen, over the main window otherwise, and the program goes on.
    QFETCH(bool, shown);
    QFETCH(bool, freedByHandler);
    QFETCH(bool, overOwnWindow);
    Program p;
    start(p);
    p.form6.hide();
    QPointer<QWidget> window = new QWidget;
    window->setObjectName(QStringLiteral("ownWindow"));
    auto *button = new QToolButton(window);
    bool ran = false;
    ConnectHandled(button, &QToolButton::clicked, window.data(), [&] {
        ran = true;
        if (freedByHandler)
            delete window.data();
        throw std::runtime_error("Cannot create file");
    });
    if (shown)
        window->show();
    m_messages->owners.clear();
    button->click();
    QVERIFY(ran);
    QCOMPARE(m_messages->errors, QStringList{QStringLiteral("Cannot create file")});
    QCOMPARE(m_messages->owners.size(), 1);
    QCOMPARE(m_messages->owners.first(), overOwnWindow ? window.data() : static_cast<QWidget *>(&p.form1));
    delete window.data();
}

void TestStartScreen::realAboutBoxOverStartScreen()
{
    // The box itself: a child of the start screen, modal to it and the main window, with the
    // keyboard; after OK the start screen is still up.
    Program p;
    start(p);
    p.form6.show();
    QTRY_COMPARE(QApplication::activeWindow(), &p.form6);
    m_messages.reset(); // the program's own boxes
    QPointer<QMessageBox> box;
    bool blocksMain = false;
    QWidget *parent = nullptr;
    QTimer::singleShot(0, &p.form1, [&] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box) {
            parent = box->parentWidget();
            blocksMain = box->windowModality() != Qt::NonModal;
            QTRY_COMPARE(QApplication::activeWindow(), box.data());
            box->accept();
        }
    });
    p.action("About1")->trigger();
    QVERIFY(box.isNull()); // freed with its run
    QCOMPARE(parent, &p.form6);
    QVERIFY(blocksMain);
    QVERIFY(p.form6.isVisible());
    m_messages = std::make_unique<MessageRecorder>();
}

// A screen reader's walk through the control center's own windows: the main window, the start
// screen and the settings dialog. Every control is reached with Tab and announced by its caption,
// or by a name where it has none.
void TestStartScreen::everyWindowNamedAndReached()
{
    Program p;
    start(p);
    QMap<QString, QStringList> faults;
    // Each window has the keyboard once the windows hidden before it have handed it on.
    const auto walk = [&](const QString &name, QWidget *window) {
        if (!testsupport::showActive(window))
            return false;
        window->activateWindow();
        if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 5000))
            return false;
        faults[name] = testsupport::keyboardAndNameFaults(window);
        return true;
    };
    QVERIFY(walk(QStringLiteral("start screen"), &p.form6));
    p.form6.hide();
    QVERIFY(walk(QStringLiteral("settings"), &p.form3));
    p.form3.hide();
    // The page's own Tab order (its links, then out to the task list) is the web view's test's:
    // here the web view is minimized, as a user may leave it.
    p.form2->showMinimized();
    QVERIFY(walk(QStringLiteral("main window"), &p.form1));

    const QMap<QString, QStringList> none{
        {QStringLiteral("main window"), {}}, {QStringLiteral("start screen"), {}}, {QStringLiteral("settings"), {}}};
    QCOMPARE(faults, none);
}

QTEST_MAIN(TestStartScreen)
#include "tst_startscreen.moc"
