// Tests of the lost key dialog (TForm5): the form, the keyboard, the request sent to the provider
// simulator, the reply file and the ways a send can fail or be cut short.
#include "AccountStore.h"
#include "Fonts.h"
#include "Messages.h"
#include "ProviderEndpoints.h"
#include "Unit5.h"
#include "WebPost.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/prctl.h>

using namespace tarvik;

namespace {

QString replyPath()
{
    return QString::fromStdString(ReplyFilePath());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<no file>");
    return file.readAll();
}

// Removes the reply file, or the folder a test left in its place.
void removeReply()
{
    const QFileInfo info(replyPath());
    if (info.isDir())
        QDir(replyPath()).removeRecursively();
    else
        QFile::remove(replyPath());
}

// The provider simulator on 127.0.0.1:80, started for one test and stopped with it.
class ProviderSim {
public:
    explicit ProviderSim(const QString &logPath) : m_log(logPath) {}
    ~ProviderSim() { stop(); }

    bool start(const QStringList &options = {})
    {
        const QString script =
            QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../e2e/provider_sim.py"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Ends with the test program, even one that crashes.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral("python3"),
                        QStringList{script, QStringLiteral("--site"), QStringLiteral("127.0.0.1:80"),
                                    QStringLiteral("--log"), m_log}
                            + options);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            if (m_process.canReadLine()) {
                if (m_process.readLine().startsWith("READY"))
                    return true;
            } else if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning) {
                return false;
            }
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

    // The requests that reached the form-mail script, in order.
    QList<QJsonObject> formMailRequests() const
    {
        QList<QJsonObject> requests;
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return requests;
        while (!file.atEnd()) {
            const QJsonObject entry = QJsonDocument::fromJson(file.readLine()).object();
            if (entry.value(QLatin1String("path")).toString() == QLatin1String("/z33orove.pl"))
                requests.append(entry);
        }
        return requests;
    }

    // The decoded pairs of a request, each as "name=value".
    static QStringList pairs(const QJsonObject &request)
    {
        QStringList result;
        for (const QJsonValue &pair : request.value(QLatin1String("form")).toArray())
            result << pair[0].toString() + QLatin1Char('=') + pair[1].toString();
        return result;
    }

private:
    QString m_log;
    QProcess m_process;
};

} // namespace

class TestLostKeyDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void controls_data();
    void controls();
    void labelsNotClipped();
    void tabOrder_data();
    void tabOrder();
    void labelsLeadToEdits_data();
    void labelsLeadToEdits();

    void sendsPairs_data();
    void sendsPairs();
    void modalSendShowsReply();
    void replySavedByteExact();
    void enterSends_data();
    void enterSends();
    void closesWithoutSending_data();
    void closesWithoutSending();
    void replyFileCannotBeCreated();
    void sendFails_data();
    void sendFails();
    void silentServerTimesOut();
    void closedWhileWaiting_data();
    void closedWhileWaiting();
    void sendPressedTwice();

private:
    template<class T>
    T *child(const char *name) const
    {
        T *widget = m_dialog->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("The lost key dialog has no %s named %s", T::staticMetaObject.className(), name);
        return widget;
    }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(name); }
    QPlainTextEdit *memo() const { return child<QPlainTextEdit>("Memo1"); }
    QPushButton *sendButton() const { return child<QPushButton>("BitBtn1"); }
    bool showDialog();
    bool showActive();
    void typeRequest();
    void verifyTypedKept();
    bool startSim(const QStringList &options = {});
    // Runs action once the event loop has run for ms milliseconds (inside a running post).
    void after(int ms, std::function<void()> action) { QTimer::singleShot(ms, m_dialog.get(), std::move(action)); }

    QTemporaryDir m_work;
    std::unique_ptr<ProviderSim> m_sim;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<TForm5> m_dialog;
    QStringList m_shown;          // paths handed to the reply viewer
    bool m_visibleAtShow = false; // whether the dialog was still visible then
};

void TestLostKeyDialog::initTestCase()
{
    QVERIFY(m_work.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_work.filePath(QStringLiteral("config"))));
    // Only loopback is reached: no proxy stands between the dialog and the simulator.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    InstallFontSubstitutions();
}

void TestLostKeyDialog::init()
{
    removeReply();
    m_shown.clear();
    m_visibleAtShow = false;
    m_messages = std::make_unique<MessageRecorder>();
    m_dialog = std::make_unique<TForm5>([this](const QString &path) {
        m_shown << path;
        m_visibleAtShow = m_dialog->isVisible();
    });
    m_dialog->Post1->Server = QStringLiteral("127.0.0.1");
    m_dialog->Post1->ReceiveTimeout = 10000;
    QFile::remove(m_work.filePath(QStringLiteral("requests.log")));
    m_sim = std::make_unique<ProviderSim>(m_work.filePath(QStringLiteral("requests.log")));
}

void TestLostKeyDialog::cleanup()
{
    m_dialog.reset();
    m_sim.reset();
    m_messages.reset();
    removeReply();
}

bool TestLostKeyDialog::showDialog()
{
    m_dialog->show();
    return QTest::qWaitForWindowExposed(m_dialog.get());
}

bool TestLostKeyDialog::showActive()
{
    if (!showDialog())
        return false;
    m_dialog->activateWindow();
    return QTest::qWaitForWindowActive(m_dialog.get());
}

bool TestLostKeyDialog::startSim(const QStringList &options)
{
    return m_sim->start(options);
}

void TestLostKeyDialog::typeRequest()
{
    edit("nameedit")->setText(QStringLiteral("Ann Smith"));
    edit("emailedit")->setText(QStringLiteral("ann@old.example"));
    edit("secondaryedit")->setText(QStringLiteral("ann@new.example"));
    memo()->setPlainText(QStringLiteral("Lost it all"));
}

void TestLostKeyDialog::verifyTypedKept()
{
    QCOMPARE(edit("nameedit")->text(), QStringLiteral("Ann Smith"));
    QCOMPARE(edit("emailedit")->text(), QStringLiteral("ann@old.example"));
    QCOMPARE(edit("secondaryedit")->text(), QStringLiteral("ann@new.example"));
    QCOMPARE(memo()->toPlainText(), QStringLiteral("Lost it all"));
}

void TestLostKeyDialog::form()
{
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Lost Key"));
    QCOMPARE(m_dialog->size(), QSize(317, 302));
    QCOMPARE(m_dialog->minimumSize(), QSize(317, 302));
    QCOMPARE(m_dialog->maximumSize(), QSize(317, 302));

    const Qt::WindowFlags flags = m_dialog->windowFlags();
    QCOMPARE(m_dialog->windowType(), Qt::Dialog);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowStaysOnTopHint));

    QCOMPARE(m_dialog->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(m_dialog->font().pointSize(), 8);
    QVERIFY(child<QLabel>("Label1")->wordWrap());
    QCOMPARE(memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(memo()->tabChangesFocus());
    QVERIFY(sendButton()->isDefault());
    QVERIFY(!child<QPushButton>("BitBtn2")->isDefault());

    // The poster belongs to the dialog and posts to the form-mail script of the provider.
    TForm5 fresh(nullptr);
    QCOMPARE(fresh.Post1->parent(), &fresh);
    QCOMPARE(fresh.Post1->Server, QString::fromUtf8(ProviderEndpoints::FormMailServer));
    QCOMPARE(fresh.Post1->Action, QStringLiteral("z33orove.pl"));

    // Starts empty, with the focus in the name edit, centred on the screen.
    m_dialog->move(0, 0);
    QVERIFY(showActive());
    for (const char *name : {"nameedit", "emailedit", "secondaryedit"})
        QCOMPARE(edit(name)->text(), QString());
    QCOMPARE(memo()->toPlainText(), QString());
    QCOMPARE(QApplication::focusWidget(), edit("nameedit"));
    const QPoint offCentre =
        m_dialog->frameGeometry().center() - m_dialog->screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 2,
             qPrintable(QStringLiteral("off centre by %1, %2").arg(offCentre.x()).arg(offCentre.y())));
}

void TestLostKeyDialog::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QSize>("size"); // invalid: sized to its text

    QTest::newRow("Label1") << "Label1"
                            << "Enter the e-mail address you signed up with. We will re-send your account "
                               "details to both your old and new e-mail address within 24 hours."
                            << QPoint(23, 5) << QSize(277, 40);
    QTest::newRow("Label3") << "Label3" << "&Your Name:" << QPoint(38, 60) << QSize();
    QTest::newRow("nameedit") << "nameedit" << "" << QPoint(107, 57) << QSize(200, 21);
    QTest::newRow("Label2") << "Label2" << "&E-mail address:" << QPoint(23, 86) << QSize();
    QTest::newRow("emailedit") << "emailedit" << "" << QPoint(106, 85) << QSize(200, 21);
    QTest::newRow("Label4") << "Label4" << "&What is your secondary e-mail address?" << QPoint(15, 123) << QSize();
    QTest::newRow("secondaryedit") << "secondaryedit" << "" << QPoint(15, 144) << QSize(292, 21);
    QTest::newRow("commentedit") << "commentedit" << "Co&mments" << QPoint(15, 176) << QSize();
    QTest::newRow("Memo1") << "Memo1" << "" << QPoint(15, 195) << QSize(291, 61);
    QTest::newRow("BitBtn1") << "BitBtn1" << "&Send" << QPoint(78, 265) << QSize(75, 25);
    QTest::newRow("BitBtn2") << "BitBtn2" << "&Cancel" << QPoint(164, 265) << QSize(75, 25);
}

void TestLostKeyDialog::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QPoint, place);
    QFETCH(QSize, size);

    QWidget *widget = m_dialog->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->parentWidget(), m_dialog.get());
    const QVariant shown = widget->property("text").isValid() ? widget->property("text")
                                                               : widget->property("plainText");
    QCOMPARE(shown.toString(), text);
    QCOMPARE(widget->pos(), place);
    if (size.isValid())
        QCOMPARE(widget->size(), size);
}

void TestLostKeyDialog::labelsNotClipped()
{
    QVERIFY(showDialog());
    const QList<QLabel *> labels = m_dialog->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 5);
    for (QLabel *label : labels) {
        const QSize needed = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width()))
                                               : label->sizeHint();
        QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
                 qPrintable(QStringLiteral("%1 needs %2 x %3, has %4 x %5 (font %6)")
                                .arg(label->objectName())
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(label->width())
                                .arg(label->height())
                                .arg(QFontInfo(label->font()).family())));
        // A caption left of its edit stays clear of it; one above it stays clear of its top.
        QWidget *buddy = label->buddy();
        if (buddy && buddy->y() < label->geometry().bottom())
            QVERIFY2(label->geometry().right() < buddy->x(), qPrintable(label->objectName()));
        else if (buddy)
            QVERIFY2(label->geometry().bottom() < buddy->y(), qPrintable(label->objectName()));
    }
}

void TestLostKeyDialog::tabOrder_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");

    QTest::newRow("nameedit") << "nameedit" << "emailedit";
    QTest::newRow("emailedit") << "emailedit" << "secondaryedit";
    QTest::newRow("secondaryedit") << "secondaryedit" << "Memo1";
    QTest::newRow("Memo1") << "Memo1" << "BitBtn1";
    QTest::newRow("BitBtn1") << "BitBtn1" << "BitBtn2";
    QTest::newRow("BitBtn2") << "BitBtn2" << "nameedit";
}

void TestLostKeyDialog::tabOrder()
{
    QFETCH(QString, from);
    QFETCH(QString, to);

    QVERIFY(showActive());
    child<QWidget>(from.toLatin1().constData())->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget()->objectName(), from);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), to);
}

void TestLostKeyDialog::labelsLeadToEdits_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("Your Name") << "Label3" << "nameedit" << int(Qt::Key_Y) << "Your Name:";
    QTest::newRow("E-mail address") << "Label2" << "emailedit" << int(Qt::Key_E) << "E-mail address:";
    QTest::newRow("secondary") << "Label4" << "secondaryedit" << int(Qt::Key_W)
                               << "What is your secondary e-mail address?";
    QTest::newRow("Comments") << "commentedit" << "Memo1" << int(Qt::Key_M) << "Comments";
}

void TestLostKeyDialog::labelsLeadToEdits()
{
    QFETCH(QString, label);
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(QString, accessibleName);

    QWidget *control = child<QWidget>(target.toLatin1().constData());
    QCOMPARE(child<QLabel>(label.toLatin1().constData())->buddy(), control);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);

    QVERIFY(showActive());
    child<QPushButton>("BitBtn2")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(m_dialog.get(), Qt::Key(key), Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), control);
}

void TestLostKeyDialog::sendsPairs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<QString>("comments");
    QTest::addColumn<QString>("message");

    QTest::newRow("every field empty") << "" << "" << "" << "" << " ..";
    QTest::newRow("one line each") << "Ann Smith" << "ann@old.example" << "ann@new.example" << "Lost it all"
                                   << "Lost it all ..ann@new.example";
    // Typed line breaks are sent as CR LF, the two full stops follow the last line directly.
    QTest::newRow("comments of several lines")
        << "Ann" << "ann@old.example" << "ann@new.example" << "first line\nsecond line\n\n"
        << "first line\r\nsecond line\r\n\r\n ..ann@new.example";
    QTest::newRow("reserved characters") << "A&B=C+D 100%" << "a+b@old.example" << "x&y@new.example"
                                         << "50% off & more = less"
                                         << "50% off & more = less ..x&y@new.example";
    QTest::newRow("blanks kept") << "  Ann  " << " ann@old.example" << "" << "  " << "   ..";
    QTest::newRow("beyond ASCII, as typed") << "J\u00F6rg" << "j@old.example" << "j\u00F6rg@new.example"
                                            << "100\u00A0\u20AC" << "100\u00A0\u20AC ..j\u00F6rg@new.example";
}

void TestLostKeyDialog::sendsPairs()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, secondary);
    QFETCH(QString, comments);
    QFETCH(QString, message);

    QVERIFY(startSim());
    QVERIFY(showDialog());
    edit("nameedit")->setText(name);
    edit("emailedit")->setText(email);
    edit("secondaryedit")->setText(secondary);
    memo()->setPlainText(comments);

    QTest::mouseClick(sendButton(), Qt::LeftButton);

    const QList<QJsonObject> requests = m_sim->formMailRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].value(QLatin1String("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(ProviderSim::pairs(requests[0]),
             QStringList({QStringLiteral("name=") + name, QStringLiteral("from=") + email,
                          QStringLiteral("to=") + QString::fromUtf8(ProviderEndpoints::BillingMailbox),
                          QStringLiteral("subject=Re-send Customer Account Details!!"),
                          QStringLiteral("message=") + message}));
    QVERIFY(m_messages->errors.isEmpty());
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QCOMPARE(m_shown, QStringList{replyPath()});
    QVERIFY(!m_visibleAtShow);
}

void TestLostKeyDialog::modalSendShowsReply()
{
    // As the settings dialog's "Lost Key" opens it: modal, typed into and sent with the mouse.
    QVERIFY(startSim());
    QFile old(replyPath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an earlier reply");
    old.close();

    bool typed = false;
    QTimer::singleShot(0, m_dialog.get(), [&] {
        edit("nameedit")->setText(QStringLiteral("J\u00F6rg"));
        QTest::keyClicks(edit("emailedit"), QStringLiteral("j@old.example"));
        typed = true;
        QTest::mouseClick(sendButton(), Qt::LeftButton);
    });
    const int result = m_dialog->exec();

    QVERIFY(typed);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(m_shown, QStringList{replyPath()});
    QVERIFY(QFileInfo(m_shown.value(0)).isAbsolute());
    const QByteArray reply = readFile(replyPath());
    QVERIFY2(reply.startsWith("<!DOCTYPE html>") && reply.contains("Thank You") && reply.endsWith("</html>\n"),
             reply.constData());
    // The user's text goes as UTF-8 bytes, each escaped.
    const QList<QJsonObject> requests = m_sim->formMailRequests();
    QCOMPARE(requests.size(), 1);
    const QString body = requests[0].value(QLatin1String("body")).toString();
    QVERIFY2(body.startsWith(QStringLiteral("name=J%C3%B6rg&from=j%40old.example&to=")), qPrintable(body));
    QVERIFY(m_messages->errors.isEmpty());
}

void TestLostKeyDialog::replySavedByteExact()
{
    // 10,000 bytes: two whole blocks of 4,096 and a part.
    QVERIFY(startSim({QStringLiteral("--fail"), QStringLiteral("huge"), QStringLiteral("--huge-bytes"),
                      QStringLiteral("10000")}));
    QVERIFY(showDialog());
    QTest::mouseClick(sendButton(), Qt::LeftButton);

    QVERIFY(m_messages->errors.isEmpty());
    QCOMPARE(m_shown, QStringList{replyPath()});
    const QByteArray head = "<html><head><title>Huge</title></head><body>";
    QCOMPARE(readFile(replyPath()), head + QByteArray(10000 - head.size(), 'x'));
}

void TestLostKeyDialog::enterSends_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");

    QTest::newRow("Return in nameedit") << "nameedit" << int(Qt::Key_Return);
    QTest::newRow("Return in emailedit") << "emailedit" << int(Qt::Key_Return);
    QTest::newRow("Enter in secondaryedit") << "secondaryedit" << int(Qt::Key_Enter);
}

void TestLostKeyDialog::enterSends()
{
    QFETCH(QString, target);
    QFETCH(int, key);

    QVERIFY(startSim());
    QVERIFY(showActive());
    typeRequest();
    QLineEdit *field = edit(target.toLatin1().constData());
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(field, Qt::Key(key));

    QCOMPARE(m_sim->formMailRequests().size(), 1);
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_shown.size(), 1);
}

void TestLostKeyDialog::closesWithoutSending_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
    // In the comments, Return starts a new line; it neither sends nor closes.
    QTest::newRow("Return in comments") << "memo";
}

void TestLostKeyDialog::closesWithoutSending()
{
    QFETCH(QString, how);

    QVERIFY(startSim());
    QVERIFY(showActive());
    typeRequest();
    if (how == QLatin1String("cancel")) {
        QTest::mouseClick(child<QPushButton>("BitBtn2"), Qt::LeftButton);
    } else if (how == QLatin1String("esc")) {
        QTest::keyClick(edit("emailedit"), Qt::Key_Escape);
    } else if (how == QLatin1String("close")) {
        QVERIFY(m_dialog->close());
    } else {
        memo()->setFocus(Qt::OtherFocusReason);
        memo()->moveCursor(QTextCursor::End);
        QTest::keyClick(memo(), Qt::Key_Return);
        QCOMPARE(memo()->toPlainText(), QStringLiteral("Lost it all\n"));
        QVERIFY(m_dialog->isVisible());
        QVERIFY(m_sim->formMailRequests().isEmpty());
        return;
    }

    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    QVERIFY(m_sim->formMailRequests().isEmpty());
    QVERIFY(m_shown.isEmpty());
    QVERIFY(m_messages->errors.isEmpty());
    QVERIFY(!QFile::exists(QString::fromStdString(ConfigFilePath())));
}

void TestLostKeyDialog::replyFileCannotBeCreated()
{
    QVERIFY(startSim());
    QVERIFY(QDir().mkdir(replyPath()));
    QVERIFY(showDialog());
    typeRequest();

    QTest::mouseClick(sendButton(), Qt::LeftButton);

    QCOMPARE(m_sim->formMailRequests().size(), 1);
    QCOMPARE(m_messages->errors, QStringList{QStringLiteral("Cannot create file")});
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_shown.isEmpty());
    QVERIFY(QFileInfo(replyPath()).isDir());
    verifyTypedKept();
}

void TestLostKeyDialog::sendFails_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("fail"); // empty: the simulator is not running

    QTest::newRow("connection refused") << "127.0.0.1" << "";
    QTest::newRow("unresolvable name") << "nonexistent.invalid" << "";
    QTest::newRow("connection reset") << "127.0.0.1" << "reset";
}

void TestLostKeyDialog::sendFails()
{
    QFETCH(QString, server);
    QFETCH(QString, fail);

    if (!fail.isEmpty())
        QVERIFY(startSim({QStringLiteral("--fail"), fail}));
    QFile old(replyPath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an earlier reply");
    old.close();
    m_dialog->Post1->Server = server;
    QVERIFY(showDialog());
    typeRequest();

    QTest::mouseClick(sendButton(), Qt::LeftButton);

    QCOMPARE(m_messages->errors.size(), 1);
    QVERIFY(!m_messages->errors[0].isEmpty());
    QVERIFY(m_messages->informations.isEmpty());
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_shown.isEmpty());
    QVERIFY2(!QFile::exists(replyPath()), "the earlier reply is deleted before the post");
    verifyTypedKept();
    if (!fail.isEmpty())
        QVERIFY(!m_sim->formMailRequests().isEmpty());
}

void TestLostKeyDialog::silentServerTimesOut()
{
    QVERIFY(startSim({QStringLiteral("--fail"), QStringLiteral("silent")}));
    m_dialog->Post1->ReceiveTimeout = 1000;
    QVERIFY(showDialog());
    typeRequest();

    // While the post waits, the dialog repaints and takes input.
    bool posting = false;
    after(300, [&] {
        posting = m_dialog->Post1->Posting();
        edit("secondaryedit")->clear();
        QTest::keyClicks(edit("secondaryedit"), QStringLiteral("typed@meanwhile.example"));
    });
    QElapsedTimer waited;
    waited.start();
    QTest::mouseClick(sendButton(), Qt::LeftButton);

    QVERIFY(posting);
    QVERIFY2(waited.elapsed() >= 900, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(m_messages->errors.size(), 1);
    QVERIFY(m_dialog->isVisible());
    QVERIFY(!m_dialog->Post1->Posting());
    QCOMPARE(edit("secondaryedit")->text(), QStringLiteral("typed@meanwhile.example"));
    QVERIFY(!QFile::exists(replyPath()));
    QVERIFY(m_shown.isEmpty());
}

void TestLostKeyDialog::closedWhileWaiting_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void TestLostKeyDialog::closedWhileWaiting()
{
    QFETCH(QString, how);

    QVERIFY(startSim({QStringLiteral("--fail"), QStringLiteral("silent")}));
    m_dialog->Post1->ReceiveTimeout = 20000;
    QVERIFY(showActive());
    typeRequest();

    after(300, [&] {
        if (how == QLatin1String("cancel"))
            QTest::mouseClick(child<QPushButton>("BitBtn2"), Qt::LeftButton);
        else if (how == QLatin1String("esc"))
            QTest::keyClick(edit("nameedit"), Qt::Key_Escape);
        else
            m_dialog->close();
    });
    QElapsedTimer waited;
    waited.start();
    QTest::mouseClick(sendButton(), Qt::LeftButton);

    QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    QVERIFY(!m_dialog->Post1->Posting());
    QCOMPARE(m_sim->formMailRequests().size(), 1);
    QVERIFY(m_messages->errors.isEmpty());
    QVERIFY(m_shown.isEmpty());
    QVERIFY(!QFile::exists(replyPath()));
}

void TestLostKeyDialog::sendPressedTwice()
{
    QVERIFY(startSim({QStringLiteral("--fail"), QStringLiteral("silent")}));
    m_dialog->Post1->ReceiveTimeout = 1500;
    QVERIFY(showActive());
    typeRequest();

    bool pressedAgain = false;
    after(300, [&] {
        QTest::mouseClick(sendButton(), Qt::LeftButton);
        QTest::keyClick(edit("nameedit"), Qt::Key_Return);
        pressedAgain = true;
    });
    QTest::mouseClick(sendButton(), Qt::LeftButton);

    QVERIFY(pressedAgain);
    QCOMPARE(m_sim->formMailRequests().size(), 1);
    QCOMPARE(m_messages->errors.size(), 1); // the one post timed out, once
    QVERIFY(m_dialog->isVisible());
}

QTEST_MAIN(TestLostKeyDialog)
#include "tst_lostkeydialog.moc"
