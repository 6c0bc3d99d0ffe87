// Tests of the tray launcher's main window: the menu table, the account-check items with and
// without an account, starting the control center, the dialogs at the same time, and Exit.
#include "AccountStore.h"
#include "Artwork.h"
#include "FormChecks.h"
#include "Messages.h"
#include "ProviderEndpoints.h"
#include "ProviderSim.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "Unit1.h"
#include "Unit3.h"
#include "Unit4.h"
#include "WebPost.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

using namespace tarvik;
using namespace tarvik::dock;
using namespace testsupport;

namespace {

const char *const Welcome = "Welcome.\r\n\r\nIt appears like you have not completed configuring this software \r\n"
                            "or this is your first time use.\r\n\r\nPlease configure your account setttings now.";

QAction *menuItem(QMenu *menu, const QString &caption)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == caption)
            return action;
    }
    qFatal("no menu item %s", qPrintable(caption));
}

QList<TForm3 *> settingsDialogs()
{
    QList<TForm3 *> dialogs;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<TForm3 *>(window))
            dialogs << dialog;
    }
    return dialogs;
}

// The logo as read from its files by QIcon itself: what the application icon must look like.
QIcon logoFromFiles()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/artwork/icons/tarvik-%1.png").arg(size), QSize(size, size));
    return icon;
}

QImage painted(const QIcon &icon, const QSize &size, QIcon::Mode mode)
{
    QImage image(size + QSize(6, 6), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(3, 3), size), Qt::AlignCenter, mode);
    return image;
}

QList<TForm4 *> visibleTicketDialogs()
{
    QList<TForm4 *> dialogs;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<TForm4 *>(window); dialog && dialog->isVisible())
            dialogs << dialog;
    }
    return dialogs;
}

// A ticket the provider simulator on loopback takes: its address, and the fields it needs.
void fillTicketForSimulator(TForm4 *dialog)
{
    dialog->Post1->Server = QStringLiteral("127.0.0.1");
    dialog->findChild<QLineEdit *>(QStringLiteral("emailedit"))->setText(QStringLiteral("ann@old.example"));
    dialog->findChild<QLineEdit *>(QStringLiteral("domaincombo"))->setText(QStringLiteral("bob.example"));
}

// GET of url's path from its loopback port: the whole answer, or "<refused>".
QByteArray rawGet(const QUrl &url)
{
    return rawHttpExchange(static_cast<quint16>(url.port()),
                           "GET " + url.path().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// Each window of the program of that class now on screen is handed to inspect, then closed (a
// dialog rejected, any other hidden). Returns whether there was one.
bool inspectAndClose(const QString &className, const std::function<void(QWidget *)> &inspect)
{
    bool seen = false;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || className != QLatin1String(window->metaObject()->className()))
            continue;
        seen = true;
        inspect(window);
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->hide();
    }
    return seen;
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_work;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<TForm3> m_settings;
    std::unique_ptr<TForm1> m_form;
    QList<QUrl> m_opened;
    QList<int> m_quits;

    QString programFile(const char *name) const
    {
        return QString::fromStdString(tarvik::ConfigFilePath()).section(QLatin1Char('/'), 0, -2) + QLatin1Char('/')
               + QString::fromUtf8(name);
    }

    void trigger(const QString &caption)
    {
        QAction *action = menuItem(m_form->PopupMenu1, caption);
        QVERIFY2(action->isEnabled(), qPrintable(caption));
        action->trigger();
    }

    static void writeScript(const QString &path, const QString &marker)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho started > '" + QFile::encodeName(marker) + "'\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_work.filePath(QStringLiteral("config"))));
        ProviderSim::bypassProxies();
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        removeConfig();
        removeReply();
        m_opened.clear();
        m_quits.clear();
        m_messages = std::make_unique<MessageRecorder>();
        m_form = std::make_unique<TForm1>();
        m_settings = std::make_unique<TForm3>();
        m_form->setSettingsDialog(m_settings.get());
        m_form->urlOpener = [this](const QUrl &url) { m_opened << url; };
        m_form->quit = [this](int status) { m_quits << status; };
    }

    void cleanup()
    {
        m_form.reset();
        m_settings.reset();
        m_messages.reset();
        removeConfig();
        removeReply();
    }

    // The eighteen entries in order, their captions, which are enabled, and the handler each
    // runs (by name, as a slot of the window; what each does is tested below).
    void menuTable_data()
    {
        QTest::addColumn<QString>("caption"); // "-" for a separator
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("handler"); // empty: none
        QTest::newRow("1") << QString::fromUtf8("Tarvik\u2122 XP r1.00") << false << "";
        QTest::newRow("2") << "-" << false << "";
        QTest::newRow("3") << "&Launch Control Center" << true << "LaunchControlCenter1Click";
        QTest::newRow("4") << "Submit New &Support Ticket" << true << "SubmitNewSupportTicket1Click";
        QTest::newRow("5") << "&Check for Live Support" << true << "CheckforLiveSupport1Click";
        QTest::newRow("6") << "-" << true << "";
        QTest::newRow("7") << "&Visit Support Center/FAQs" << true << "VisitSupportCenterFAQpages1Click";
        QTest::newRow("8") << "&Network Status Page" << true << "NetworkStatus1Click";
        QTest::newRow("9") << "Access &Online Control Panel" << true << "AccessOnlineControlPanel1Click";
        QTest::newRow("10") << "Access &Webmail" << true << "a1Click";
        QTest::newRow("11") << "-" << true << "";
        QTest::newRow("12") << "&My Website Statistics" << true << "ViewVisitorStatistics1Click";
        QTest::newRow("13") << "&File Manager (upload/download files)" << true << "FileManageruploaddownloadfiles1Click";
        QTest::newRow("14") << "&Telnet/SSH Access" << true << "TelnetSSHAccess1Click";
        QTest::newRow("15") << "-" << true << "";
        QTest::newRow("16") << "&Account Settings..." << true << "AccountSettings2Click";
        QTest::newRow("17") << "A&bout..." << true << "About1Click";
        QTest::newRow("18") << "E&xit" << true << "Exit2Click";
    }
    void menuTable()
    {
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        QFETCH(QString, handler);
        const QList<QAction *> actions = m_form->PopupMenu1->actions();
        QCOMPARE(actions.size(), 18);
        QAction *action = actions.at(QString::fromLatin1(QTest::currentDataTag()).toInt() - 1);
        QCOMPARE(action->isSeparator() ? QStringLiteral("-") : action->text(), caption);
        QCOMPARE(action->isEnabled(), enabled);
        if (!handler.isEmpty()) {
            QVERIFY2(m_form->metaObject()->indexOfSlot(qPrintable(handler + QStringLiteral("()"))) >= 0,
                     qPrintable(handler));
        }
        QCOMPARE(m_form->LMDTrayIcon1->contextMenu(), m_form->PopupMenu1);
        QCOMPARE(m_form->LMDTrayIcon1->toolTip().count(QLatin1Char('\n')), 1);
        QVERIFY(!m_form->LMDTrayIcon1->icon().isNull());
        QVERIFY(!m_form->isVisible());
    }

    // Without config.ini the account items show the welcome message and the settings dialog
    // and open nothing; the other pages open at once, without any check.
    void withoutAccount_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("opens"); // empty: the account check stops it
        const QString site = QString::fromUtf8(ProviderEndpoints::ProviderSite);
        QTest::newRow("9") << "Access &Online Control Panel"
                           << "";
        QTest::newRow("10") << "Access &Webmail"
                            << "";
        QTest::newRow("12") << "&My Website Statistics"
                            << "";
        QTest::newRow("13") << "&File Manager (upload/download files)"
                            << "";
        QTest::newRow("14") << "&Telnet/SSH Access"
                            << "";
        QTest::newRow("5") << "&Check for Live Support" << site + "/livesupport/check.shtml";
        QTest::newRow("7") << "&Visit Support Center/FAQs" << site + "/supportcenter/";
        QTest::newRow("8") << "&Network Status Page" << site + "/netstatus/";
    }
    void withoutAccount()
    {
        QFETCH(QString, caption);
        QFETCH(QString, opens);
        trigger(caption);
        if (opens.isEmpty()) {
            QCOMPARE(m_messages->informations, QStringList{QString::fromUtf8(Welcome)});
            QVERIFY(m_settings->isVisible());
            QCOMPARE(m_opened.size(), 0);
        } else {
            QVERIFY(m_messages->informations.isEmpty());
            QVERIFY(!m_settings->isVisible());
            QCOMPARE(m_opened, QList<QUrl>{QUrl(opens)});
        }
        QVERIFY(!QFile::exists(configPath()));
    }

    // With an account the pages of the control panel go to the browser through the redirector,
    // which sends it on to the account URL; webmail carries no password and opens directly.
    void withAccount_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("target");
        const QString account = QStringLiteral("http://ad%40m%3Ax%2F1%25:p%40ss%3Aw%2Frd%2525@cp.customer.example");
        QTest::newRow("9") << "Access &Online Control Panel" << account + ":2082/frontend/corporate/tarvik/index.html";
        QTest::newRow("12") << "&My Website Statistics" << account + ":2082/frontend/corporate/tarvik/stats/index.html";
        QTest::newRow("13") << "&File Manager (upload/download files)"
                            << account + ":2082/frontend/corporate/tarvik/files/index.html";
        QTest::newRow("14") << "&Telnet/SSH Access" << account + ":2082/frontend/corporate/tarvik/telnet/index.html";
        QTest::newRow("10") << "Access &Webmail"
                            << "";
    }
    void withAccount()
    {
        QFETCH(QString, caption);
        QFETCH(QString, target);
        SaveAccountSettings({"cp.customer.example", "ad@m:x/1%", "p@ss:w/rd%25"});
        trigger(caption);
        QVERIFY(m_messages->informations.isEmpty());
        QCOMPARE(m_opened.size(), 1);
        if (target.isEmpty()) {
            QCOMPARE(m_opened.first(), QUrl(QStringLiteral("http://cp.customer.example/webmail/")));
            return;
        }
        const QString handed = m_opened.first().toString();
        QVERIFY2(!handed.contains(QLatin1String("ss")), qPrintable(handed));
        QVERIFY2(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/[0-9a-f]{64}$")).match(handed).hasMatch(),
                 qPrintable(handed));
        const QByteArray answer = rawGet(m_opened.first());
        QVERIFY2(answer.startsWith("HTTP/1.1 302 Found\r\nLocation: " + target.toLatin1() + "\r\n"), answer.constData());
    }

    // The control center beside the launcher's own executable starts; a missing one starts
    // nothing, neither from the working directory nor from PATH, and nothing is said.
    void launchControlCenter_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::newRow("beside the launcher") << true;
        QTest::newRow("missing") << false;
    }
    void launchControlCenter()
    {
        QFETCH(bool, beside);
        QTemporaryDir elsewhere;
        const QString program = programFile("tarvik");
        const QString started = m_work.filePath(QStringLiteral("started-beside"));
        const QString decoyStarted = m_work.filePath(QStringLiteral("started-decoy"));
        QFile::remove(started);
        QFile::remove(decoyStarted);
        QFile::remove(program);
        if (beside)
            writeScript(program, started);
        writeScript(elsewhere.filePath(QStringLiteral("tarvik")), decoyStarted);
        const QString oldDir = QDir::currentPath();
        const QByteArray oldPath = qgetenv("PATH");
        QDir::setCurrent(elsewhere.path());
        qputenv("PATH", QFile::encodeName(elsewhere.path()) + ":" + oldPath);

        trigger(QStringLiteral("&Launch Control Center"));

        QDir::setCurrent(oldDir);
        qputenv("PATH", oldPath);
        if (beside) {
            QTRY_VERIFY(QFile::exists(started));
        } else {
            QTest::qWait(500);
            QVERIFY(!QFile::exists(started));
        }
        QVERIFY(!QFile::exists(decoyStarted));
        QVERIFY(m_messages->informations.isEmpty());
        QVERIFY(m_messages->errors.isEmpty());
        QFile::remove(program);
    }

    // The one settings dialog, brought forward however often it is asked for.
    void settingsTwice()
    {
        trigger(QStringLiteral("&Account Settings..."));
        trigger(QStringLiteral("&Account Settings..."));
        QVERIFY(m_settings->isVisible());
        int settingsDialogs = 0;
        for (QWidget *window : QApplication::topLevelWidgets())
            settingsDialogs += qobject_cast<TForm3 *>(window) != nullptr;
        QCOMPARE(settingsDialogs, 1);
    }

    // A screen reader's walk through every window the tray launcher opens: the settings dialog,
    // the ticket dialog and the lost key dialog (from the settings' "Lost Key"). Every control is
    // reached with Tab and announced by its caption, or by a name where it has none.
    void everyWindowNamedAndReached()
    {
        QMap<QString, QStringList> faults;
        const auto walkModal = [&](const QString &name) {
            QTimer::singleShot(100, this, [&faults, name] {
                QWidget *dialog = QApplication::activeModalWidget();
                if (!dialog || !showActive(dialog)) {
                    faults[name] << QStringLiteral("<no dialog>");
                    return;
                }
                faults[name] = keyboardAndNameFaults(dialog);
                dialog->close();
            });
        };

        trigger(QStringLiteral("&Account Settings..."));
        QVERIFY(showActive(m_settings.get()));
        faults[QStringLiteral("settings")] = keyboardAndNameFaults(m_settings.get());
        walkModal(QStringLiteral("lost key"));
        QTest::mouseClick(m_settings->findChild<QPushButton *>(QStringLiteral("Button3")), Qt::LeftButton);
        walkModal(QStringLiteral("ticket"));
        trigger(QStringLiteral("Submit New &Support Ticket"));

        const QMap<QString, QStringList> none{{QStringLiteral("settings"), {}},
                                              {QStringLiteral("lost key"), {}},
                                              {QStringLiteral("ticket"), {}}};
        QCOMPARE(faults, none);
    }

    // While a ticket dialog is up, the menu still acts: a second one opens above the first,
    // each a new one, and both are freed when they close.
    void twoTicketDialogs()
    {
        QList<TForm4 *> seen;
        QTimer::singleShot(100, this, [&] {
            seen = visibleTicketDialogs();
            QTimer::singleShot(100, this, [&] {
                const QList<TForm4 *> both = visibleTicketDialogs();
                seen += both;
                for (TForm4 *dialog : both)
                    dialog->reject();
            });
            trigger(QStringLiteral("Submit New &Support Ticket"));
        });
        trigger(QStringLiteral("Submit New &Support Ticket"));
        QCOMPARE(seen.size(), 3);
        QVERIFY(seen.at(1) != seen.at(2));
        QVERIFY(seen.contains(seen.at(0)));
        QVERIFY(!(seen.at(1)->windowModality() == Qt::ApplicationModal));
        QTRY_VERIFY(visibleTicketDialogs().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int left = 0;
        for (QWidget *window : QApplication::topLevelWidgets())
            left += qobject_cast<TForm4 *>(window) != nullptr;
        QCOMPARE(left, 0);
    }

    // Exit with a dialog open: the icon goes, every dialog closes and the program ends.
    void exitWithDialogsOpen()
    {
        m_form->LMDTrayIcon1->show();
        QTimer::singleShot(100, this, [&] {
            trigger(QStringLiteral("&Account Settings..."));
            QCOMPARE(visibleTicketDialogs().size(), 1);
            trigger(QStringLiteral("E&xit"));
        });
        trigger(QStringLiteral("Submit New &Support Ticket"));
        QCOMPARE(m_quits, QList<int>{0});
        QVERIFY(!m_form->LMDTrayIcon1->isVisible());
        QVERIFY(visibleTicketDialogs().isEmpty());
        QVERIFY(!m_settings->isVisible());
    }

    // The reply to a ticket reaches the browser from loopback, once, as the provider sent it
    // with the script's address as its base (its picture is the provider's, not a file beside
    // the reply file); the reply file is still saved.
    void ticketReplyServedWithItsAddress()
    {
        ProviderSim sim(m_work.filePath(QStringLiteral("requests.log")));
        QVERIFY(sim.start());
        m_form->handoffTimeoutMs = 5000;
        QTimer::singleShot(100, this, [&] {
            const QList<TForm4 *> dialogs = visibleTicketDialogs();
            QCOMPARE(dialogs.size(), 1);
            TForm4 *dialog = dialogs.first();
            fillTicketForSimulator(dialog);
            dialog->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        });
        trigger(QStringLiteral("Submit New &Support Ticket"));
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, 10000);
        const QUrl token = m_opened.first();
        QVERIFY2(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/[0-9a-f]{64}$"))
                     .match(token.toString())
                     .hasMatch(),
                 qPrintable(token.toString()));

        QFile saved(replyPath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray reply = saved.readAll();
        QVERIFY2(reply.contains("<img src=\"images/brellic-logo.png\""), reply.constData());

        const QByteArray answer = rawGet(token);
        const qsizetype bodyAt = answer.indexOf("\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n") && bodyAt > 0, answer.constData());
        const QByteArray head = answer.left(bodyAt);
        QVERIFY2(head.contains("\r\nContent-Type: text/html\r\n"), head.constData());
        QVERIFY2(head.contains("\r\nCache-Control: no-store\r\n"), head.constData());
        QByteArray expected = reply;
        const QByteArray headOpen = "<head>";
        expected.insert(expected.indexOf(headOpen) + headOpen.size(), "<base href=\"http://127.0.0.1/z33orove.pl\">");
        QCOMPARE(answer.mid(bodyAt + 4), expected);

        // Once: the listener is gone, and the file is not opened as well.
        QCOMPARE(rawGet(token), QByteArray("<refused>"));
        QTest::qWait(200);
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_messages->errors.isEmpty());
    }

    // Exit while a ticket is being sent: the post is aborted at once; no reply is saved and no
    // page opens.
    void exitDuringPost()
    {
        ProviderSim sim(m_work.filePath(QStringLiteral("requests.log")));
        QVERIFY(sim.start({QStringLiteral("--fail"), QStringLiteral("silent")}));
        QElapsedTimer sinceExit;
        QTimer::singleShot(100, this, [&] {
            const QList<TForm4 *> dialogs = visibleTicketDialogs();
            QCOMPARE(dialogs.size(), 1);
            TForm4 *dialog = dialogs.first();
            fillTicketForSimulator(dialog);
            QTimer::singleShot(0, dialog, [dialog] { dialog->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click(); });
            auto *poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this, &sim, &sinceExit, poll, dialog] {
                if (sim.formMailRequests().isEmpty())
                    return;
                poll->stop();
                poll->deleteLater();
                QVERIFY(dialog->Post1->Posting());
                sinceExit.start();
                trigger(QStringLiteral("E&xit"));
            });
            poll->start(20);
        });
        trigger(QStringLiteral("Submit New &Support Ticket"));
        QVERIFY(sinceExit.isValid());
        QVERIFY2(sinceExit.elapsed() < 2000, qPrintable(QString::number(sinceExit.elapsed())));
        QCOMPARE(m_quits, QList<int>{0});
        QVERIFY(!QFile::exists(replyPath()));
        QVERIFY(m_opened.isEmpty());
        QVERIFY(m_messages->errors.isEmpty());
    }

    // The launcher's own boxes (About, the welcome message) block no other window: while one is
    // up the menu acts, a second box and a ticket dialog open beside it, and Exit ends the program
    // with all of them. With no window of the program to stand on, a box stays on top, so that the
    // settings dialog, which does, never covers it.
    void boxesLeaveMenuUsable()
    {
        m_messages.reset(); // the program's own boxes
        m_form->LMDTrayIcon1->show();
        QList<QPointer<QMessageBox>> boxes;
        auto visibleBoxes = [] {
            QList<QMessageBox *> found;
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
                    found << box;
            }
            return found;
        };
        QTimer::singleShot(100, this, [&] {
            for (QMessageBox *box : visibleBoxes())
                boxes << box;
            QTimer::singleShot(100, this, [&] {
                for (QMessageBox *box : visibleBoxes())
                    if (!boxes.contains(box))
                        boxes << box;
                QTimer::singleShot(100, this, [&] {
                    QCOMPARE(visibleTicketDialogs().size(), 1);
                    trigger(QStringLiteral("E&xit"));
                });
                trigger(QStringLiteral("Submit New &Support Ticket"));
            });
            trigger(QStringLiteral("Access &Webmail")); // no account: the welcome message
        });
        trigger(QStringLiteral("A&bout..."));
        QCOMPARE(m_quits, QList<int>{0});
        QCOMPARE(boxes.size(), 2);
        for (const QPointer<QMessageBox> &box : boxes)
            QVERIFY(box.isNull()); // closed and freed with the program's end
        QVERIFY(visibleBoxes().isEmpty());
        QVERIFY(visibleTicketDialogs().isEmpty());
        QVERIFY(!m_form->LMDTrayIcon1->isVisible());
        m_messages = std::make_unique<MessageRecorder>();
    }

    void boxesStandAlone()
    {
        m_messages.reset();
        bool checked = false;
        QTimer::singleShot(50, this, [&] {
            QMessageBox *box = nullptr;
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (auto *b = qobject_cast<QMessageBox *>(window); b && b->isVisible())
                    box = b;
            }
            QVERIFY(box);
            QCOMPARE(box->parentWidget(), nullptr);
            QCOMPARE(box->windowModality(), Qt::WindowModal); // modal to no other window
            QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
            QVERIFY(box->windowHandle());
            QCOMPARE(box->windowHandle()->transientParent(), nullptr);
            QCOMPARE(box->text(),
                     QStringLiteral("Tarvik XP r1.00\nCopyright (C) 2026 Brellic Hosting. All rights reserved."));
            checked = true;
            box->accept();
        });
        trigger(QStringLiteral("A&bout..."));
        QVERIFY(checked);
        m_messages = std::make_unique<MessageRecorder>();
    }

    // The launcher has no window on screen for its boxes and dialogs to belong to: each stands
    // alone, a window of its own (an X11 dialog is always transient for some window; without an
    // owner Qt names the program's hidden leader window, which window managers refuse or stack
    // under), and each carries the program's icon.
    void windowsStandAlone_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("className");
        QTest::newRow("About box") << QStringLiteral("A&bout...") << QStringLiteral("QMessageBox");
        QTest::newRow("welcome box") << QStringLiteral("Access &Webmail") << QStringLiteral("QMessageBox");
        QTest::newRow("settings dialog") << QStringLiteral("&Account Settings...")
                                         << QStringLiteral("tarvik::TForm3");
        QTest::newRow("ticket dialog") << QStringLiteral("Submit New &Support Ticket")
                                       << QStringLiteral("tarvik::TForm4");
    }

    void windowsStandAlone()
    {
        QFETCH(QString, item);
        QFETCH(QString, className);
        m_messages.reset(); // the program's own boxes
        QStringList faults;
        bool seen = false;
        auto look = [&] {
            const auto check = [&](QWidget *window) {
                if (window->windowType() == Qt::Dialog || window->windowHandle()->transientParent())
                    faults << QStringLiteral("%1 is a dialog of another window").arg(className);
                if (window->windowIcon().isNull())
                    faults << QStringLiteral("%1 has no icon").arg(className);
                if (window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
                    faults << QStringLiteral("%1 offers minimize or maximize").arg(className);
            };
            if (inspectAndClose(className, check))
                seen = true;
        };
        QTimer::singleShot(100, this, look);
        trigger(item);
        if (!seen)
            look(); // a window that is not modal is up by now
        m_messages = std::make_unique<MessageRecorder>();
        QVERIFY(seen);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String("; "))));
    }

    // No opener at all (a minimal install: no xdg-open, no browser, $BROWSER unset): a page of the
    // menu brings an error box that names what is missing, instead of nothing.
    void noOpener()
    {
        QTemporaryDir bare;
        const QByteArray oldPath = qgetenv("PATH");
        const QByteArray oldBrowser = qgetenv("BROWSER");
        qputenv("PATH", QFile::encodeName(bare.path()));
        qunsetenv("BROWSER");
        m_form->urlOpener = DesktopOpener();
        trigger(QStringLiteral("&Network Status Page"));
        qputenv("PATH", oldPath);
        if (!oldBrowser.isEmpty())
            qputenv("BROWSER", oldBrowser);
        QCOMPARE(m_messages->errors,
                 QStringList{QStringLiteral("This cannot be opened: no program to open addresses and documents was "
                                            "found.\r\n\r\nxdg-open is missing: install the package xdg-utils.")});
    }

    // A window given no settings dialog makes its own when first asked for, by the menu entry
    // or by the account check, and only then; it is the one dialog from then on, its "Lost Key"
    // opens the lost key dialog, and it goes with the window.
    void ownSettingsDialog_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("welcome");
        QTest::newRow("Account Settings") << "&Account Settings..." << false;
        QTest::newRow("account check") << "Access &Webmail" << true;
    }
    void ownSettingsDialog()
    {
        QFETCH(QString, caption);
        QFETCH(bool, welcome);
        auto form = std::make_unique<TForm1>();
        form->urlOpener = [this](const QUrl &url) { m_opened << url; };
        form->quit = [this](int status) { m_quits << status; };
        const QList<TForm3 *> before = settingsDialogs(); // the fixture's own
        QCOMPARE(before.size(), 1);
        menuItem(form->PopupMenu1, QStringLiteral("&Network Status Page"))->trigger();
        menuItem(form->PopupMenu1, QStringLiteral("&Check for Live Support"))->trigger();
        QCOMPARE(settingsDialogs(), before);

        menuItem(form->PopupMenu1, caption)->trigger();
        menuItem(form->PopupMenu1, caption)->trigger();
        QList<TForm3 *> made = settingsDialogs();
        made.removeOne(before.first());
        QCOMPARE(made.size(), 1);
        TForm3 *own = made.first();
        QVERIFY(own->isVisible());
        QVERIFY(!m_settings->isVisible());
        QCOMPARE(m_messages->informations.size(), welcome ? 2 : 0);
        QCOMPARE(m_opened.size(), 2);

        QString lostKey;
        QTimer::singleShot(100, own, [&lostKey] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                lostKey = QString::fromLatin1(dialog->metaObject()->className());
                dialog->close();
            }
        });
        QTest::mouseClick(own->findChild<QPushButton *>(QStringLiteral("Button3")), Qt::LeftButton);
        QCOMPARE(lostKey, QStringLiteral("tarvik::TForm5"));
        QVERIFY(!own->isVisible());

        form.reset();
        QCOMPARE(settingsDialogs(), before);
    }

    // The application icon shows what its files hold: at each size, dimmed or not, painted or
    // as a pixmap, as QIcon shows the files added to it, and with the same sizes on offer.
    void applicationIcon_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("mode");
        for (int size : {16, 20, 22, 23, 24, 40, 48, 100, 256, 300})
            QTest::addRow("%d px", size) << size << int(QIcon::Normal);
        for (int size : {16, 22, 40})
            QTest::addRow("%d px disabled", size) << size << int(QIcon::Disabled);
        QTest::newRow("22 px selected") << 22 << int(QIcon::Selected);
    }
    void applicationIcon()
    {
        QFETCH(int, size);
        QFETCH(int, mode);
        const QIcon expected = logoFromFiles();
        const QIcon icon = Artwork::applicationIcon();
        const auto iconMode = QIcon::Mode(mode);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(iconMode), expected.availableSizes(iconMode));
        QCOMPARE(icon.actualSize(QSize(size, size), iconMode), expected.actualSize(QSize(size, size), iconMode));
        const QImage pixmap = icon.pixmap(QSize(size, size), iconMode).toImage();
        QCOMPARE(pixmap.size(), expected.actualSize(QSize(size, size), iconMode));
        QCOMPARE(pixmap, expected.pixmap(QSize(size, size), iconMode).toImage());
        QCOMPARE(painted(icon, QSize(size, size), iconMode), painted(expected, QSize(size, size), iconMode));
    }

    // The launcher starts without giving windows the program's icon (the only window then is the
    // notification-area icon's own); the boxes, the settings dialog, the no-notification-area box
    // and the menu still carry it. (The ticket dialog has an icon of its own.)
    void windowIconOnFirstUse_data()
    {
        QTest::addColumn<QString>("item"); // empty: no notification area
        QTest::addColumn<QString>("className");
        QTest::newRow("About box") << QStringLiteral("A&bout...") << QStringLiteral("QMessageBox");
        QTest::newRow("welcome box") << QStringLiteral("Access &Webmail") << QStringLiteral("QMessageBox");
        QTest::newRow("settings dialog") << QStringLiteral("&Account Settings...")
                                         << QStringLiteral("tarvik::TForm3");
        QTest::newRow("menu") << QString() << QStringLiteral("QMenu");
        QTest::newRow("no notification area") << QString() << QString();
    }
    void windowIconOnFirstUse()
    {
        QFETCH(QString, item);
        QFETCH(QString, className);
        QApplication::setWindowIcon(QIcon());
        {
            TForm1 idle;
            QVERIFY(QApplication::windowIcon().isNull());
        }
        m_form.reset();
        m_form = std::make_unique<TForm1>();
        m_form->setSettingsDialog(m_settings.get());
        m_form->urlOpener = [this](const QUrl &url) { m_opened << url; };
        m_form->quit = [this](int status) { m_quits << status; };
        QVERIFY(QApplication::windowIcon().isNull());

        const QImage logo = logoFromFiles().pixmap(32).toImage();
        if (className.isEmpty()) {
            if (QSystemTrayIcon::isSystemTrayAvailable())
                QSKIP("this display has a notification area");
            m_form->startTray(300);
            QTRY_COMPARE(m_quits, QList<int>{1});
            QCOMPARE(m_messages->errors.size(), 1);
            QCOMPARE(QApplication::windowIcon().pixmap(32).toImage(), logo);
            return;
        }
        m_messages.reset(); // the program's own boxes
        QImage shown;
        bool seen = false;
        auto look = [&] {
            if (inspectAndClose(className, [&](QWidget *window) { shown = window->windowIcon().pixmap(32).toImage(); }))
                seen = true;
        };
        QTimer::singleShot(100, this, look);
        if (item.isEmpty())
            m_form->PopupMenu1->popup(QPoint(10, 10));
        else
            trigger(item);
        if (!seen)
            look(); // a window that is not modal is up by now
        m_messages = std::make_unique<MessageRecorder>();
        QVERIFY(seen);
        QCOMPARE(shown, logo);
    }

    // No notification area: waited for, then an error box and the end with status 1.
    void noNotificationArea()
    {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this display has a notification area");
        m_form->startTray(300);
        QTest::qWait(100);
        QVERIFY(m_quits.isEmpty());
        QTRY_COMPARE(m_quits, QList<int>{1});
        QCOMPARE(m_messages->errors.size(), 1);
        QVERIFY(m_messages->errors.first().contains(QLatin1String("no notification area")));
        // GNOME has none as shipped: the box says what to install there.
        QVERIFY(m_messages->errors.first().contains(QLatin1String("AppIndicator extension")));
        QVERIFY(m_messages->errors.first().contains(QLatin1String("gnome-shell-extension-appindicator")));
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
