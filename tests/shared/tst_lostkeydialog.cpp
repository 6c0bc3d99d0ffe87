// Tests of the lost key dialog (TForm5): the form, the keyboard, the request sent to the provider
// simulator, the reply file and the ways a send can fail or be cut short.
#include "AccountStore.h"
#include "Fonts.h"
#include "FormChecks.h"
#include "Messages.h"
#include "PostingDialogFixture.h"
#include "ProviderEndpoints.h"
#include "TestFiles.h"
#include "Unit5.h"
#include "WebPost.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace tarvik;
using namespace testsupport;

// Inherits the posting dialog fixture privately, which supplies the m_dialog, m_sim, m_messages
// and m_shown members used throughout. Each test drives the TForm5 held in m_dialog against the
// provider simulator, then reads back what was sent, which messages were raised and which files
// were shown.
class TestLostKeyDialog : public QObject, private PostingDialogFixture<TForm5> {
    Q_OBJECT

private slots:
    // Runs once before all tests. The fixture's run setup must succeed before font substitutions
    // are installed, and neither is repeated per test.
    void initTestCase();
    // Sets up the dialog before each test function and before each of its data rows.
    void init();
    // Removes the reply file as well as the dialog. Tests such as sendFails and
    // modalSendShowsReply write an earlier reply, and a leftover would break the next test's
    // checks on replyPath.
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
    // Looks a child up by object name under the dialog through the fixture's requireChild. edit,
    // memo and sendButton are typed shortcuts over it for the names the dialog uses.
    template<class T>
    T *child(const char *name) const { return requireChild<T>(m_dialog.get(), name); }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(name); }
    QPlainTextEdit *memo() const { return child<QPlainTextEdit>("Memo1"); }
    QPushButton *sendButton() const { return child<QPushButton>("BitBtn1"); }
    // showActive is used wherever keyboard focus matters (Tab, Alt keys, Enter, Esc, the focus
    // check in form). showDialog is used where only a shown dialog is needed.
    bool showDialog() { return showExposed(m_dialog.get()); }
    bool showActive() { return testsupport::showActive(m_dialog.get()); }
    void typeRequest();
    void verifyTypedKept();
    // Options go to the simulator as given, e.g. {"--fail", "silent"}. Every caller wraps the
    // result in QVERIFY, so a simulator that fails to start stops the test before anything is
    // posted.
    bool startSim(const QStringList &options = {}) { return m_sim->start(options); }
    // Runs action once the event loop has run for ms milliseconds (inside a running post).
    void after(int ms, std::function<void()> action) { QTimer::singleShot(ms, m_dialog.get(), std::move(action)); }
};

void TestLostKeyDialog::initTestCase()
{
    QVERIFY(setUpRun());
    InstallFontSubstitutions();
}

void TestLostKeyDialog::init()
{
    setUpDialog();
}

void TestLostKeyDialog::cleanup()
{
    tearDownDialog();
    removeReply();
}

// Fills all four inputs with fixed text. verifyTypedKept later checks that a failed or refused
// send left that text in place.
void TestLostKeyDialog::typeRequest()
{
    edit("nameedit")->setText(QStringLiteral("Ann Smith"));
    edit("emailedit")->setText(QStringLiteral("ann@old.example"));
    edit("secondaryedit")->setText(QStringLiteral("ann@new.example"));
    memo()->setPlainText(QStringLiteral("Lost it all"));
}

// Compares against exactly the values typeRequest sets, so call it only after typeRequest.
void TestLostKeyDialog::verifyTypedKept()
{
    QCOMPARE(edit("nameedit")->text(), QStringLiteral("Ann Smith"));
    QCOMPARE(edit("emailedit")->text(), QStringLiteral("ann@old.example"));
    QCOMPARE(edit("secondaryedit")->text(), QStringLiteral("ann@new.example"));
    QCOMPARE(memo()->toPlainText(), QStringLiteral("Lost it all"));
}

// Equal size, minimum and maximum of 317 by 302 mean the window cannot be resized.
void TestLostKeyDialog::form()
{
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Lost Key"));
    QCOMPARE(m_dialog->size(), QSize(317, 302));
    QCOMPARE(m_dialog->minimumSize(), QSize(317, 302));
    QCOMPARE(m_dialog->maximumSize(), QSize(317, 302));

    const Qt::WindowFlags flags = m_dialog->windowFlags();
    QCOMPARE(m_dialog->windowType(), Qt::Window); // made without an owner: a window of its own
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
    // A separate dialog is built here, so the poster's defaults are read from an instance the
    // fixture never sees. m_dialog's Post1 is changed by other tests, e.g. its Server in
    // sendFails.
    QCOMPARE(fresh.Post1->parent(), &fresh);
    QCOMPARE(fresh.Post1->Server, QString::fromUtf8(ProviderEndpoints::FormMailServer));
    QCOMPARE(fresh.Post1->Action, QStringLiteral("z33orove.pl"));

    // Starts empty, with the focus in the name edit, centred on the screen.
    m_dialog->move(0, 0);
    // Because of the move to 0,0 just above, the offCentre check can only pass if showing the
    // dialog places it in the centre.
    QVERIFY(showActive());
    for (const char *name : {"nameedit", "emailedit", "secondaryedit"})
        QCOMPARE(edit(name)->text(), QString());
    QCOMPARE(memo()->toPlainText(), QString());
    QCOMPARE(QApplication::focusWidget(), edit("nameedit"));
    // offCentre yields an empty string when the dialog is centred; otherwise QVERIFY2 prints its
    // description.
    const QString off = offCentre(m_dialog.get());
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

// Each row holds the object name, shown text, position in dialog coordinates and size. Labels get
// an invalid QSize, so only their place is checked. The ampersand marks the Alt key tested in
// labelsLeadToEdits, e.g. "&Your Name:" with Alt+Y.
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
    QTest::newRow("Label3") << "Label3"
                            << "&Your Name:" << QPoint(38, 60) << QSize();
    QTest::newRow("nameedit") << "nameedit"
                              << "" << QPoint(107, 57) << QSize(200, 21);
    QTest::newRow("Label2") << "Label2"
                            << "&E-mail address:" << QPoint(23, 86) << QSize();
    QTest::newRow("emailedit") << "emailedit"
                               << "" << QPoint(106, 85) << QSize(200, 21);
    QTest::newRow("Label4") << "Label4"
                            << "&What is your secondary e-mail address?" << QPoint(15, 123) << QSize();
    QTest::newRow("secondaryedit") << "secondaryedit"
                                   << "" << QPoint(15, 144) << QSize(292, 21);
    QTest::newRow("commentedit") << "commentedit"
                                 << "Co&mments" << QPoint(15, 176) << QSize();
    QTest::newRow("Memo1") << "Memo1"
                           << "" << QPoint(15, 195) << QSize(291, 61);
    QTest::newRow("BitBtn1") << "BitBtn1"
                             << "&Send" << QPoint(78, 265) << QSize(75, 25);
    QTest::newRow("BitBtn2") << "BitBtn2"
                             << "&Cancel" << QPoint(164, 265) << QSize(75, 25);
}

// The parentWidget check makes each control a direct child of the dialog. That keeps pos() in
// dialog coordinates, so it can be compared with the designed places.
void TestLostKeyDialog::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QPoint, place);
    QFETCH(QSize, size);

    QWidget *widget = m_dialog->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->parentWidget(), m_dialog.get());
    QCOMPARE(shownText(widget), text);
    QCOMPARE(widget->pos(), place);
    if (size.isValid())
        QCOMPARE(widget->size(), size);
}

// The count of 5 matches the label rows of controls_data: Label1 to Label4 and commentedit, which
// is a label despite its name. A new label means changing this number.
void TestLostKeyDialog::labelsNotClipped()
{
    QVERIFY(showDialog());
    const QList<QLabel *> labels = m_dialog->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 5);
    for (QLabel *label : labels) {
        const QString clipped = clipping(label);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped));
        // A caption left of its edit stays clear of it; one above it stays clear of its top.
        QWidget *buddy = label->buddy();
        // A buddy whose top lies above the label's bottom shares the label's row, so the label
        // must end left of it. For Label3 at y 60 and nameedit at y 57, the label's right edge
        // must be below x 107. Otherwise the label sits above its buddy and must end above the
        // buddy's top, as Label4 at y 123 over secondaryedit at y 144.
        if (buddy && buddy->y() < label->geometry().bottom())
            QVERIFY2(label->geometry().right() < buddy->x(), qPrintable(label->objectName()));
        else if (buddy)
            QVERIFY2(label->geometry().bottom() < buddy->y(), qPrintable(label->objectName()));
    }
}

// The names are listed in the expected Tab order. The fixture turns them into the from and to rows
// that tabOrder fetches.
void TestLostKeyDialog::tabOrder_data()
{
    addTabCycleRows({"nameedit", "emailedit", "secondaryedit", "Memo1", "BitBtn1", "BitBtn2"});
}

void TestLostKeyDialog::tabOrder()
{
    QFETCH(QString, from);
    QFETCH(QString, to);

    QVERIFY(showActive());
    // tabFrom gives the name of the widget that holds focus after Tab is pressed in the widget
    // named from.
    QCOMPARE(tabFrom(m_dialog.get(), from), to);
}

// The accessible name is the caption without its ampersand: "&Your Name:" becomes "Your Name:".
// The commentedit row's buddy is the memo, not an edit.
void TestLostKeyDialog::labelsLeadToEdits_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("Your Name") << "Label3"
                               << "nameedit" << int(Qt::Key_Y) << "Your Name:";
    QTest::newRow("E-mail address") << "Label2"
                                    << "emailedit" << int(Qt::Key_E) << "E-mail address:";
    QTest::newRow("secondary") << "Label4"
                               << "secondaryedit" << int(Qt::Key_W)
                               << "What is your secondary e-mail address?";
    QTest::newRow("Comments") << "commentedit"
                              << "Memo1" << int(Qt::Key_M) << "Comments";
}

void TestLostKeyDialog::labelsLeadToEdits()
{
    QFETCH(QString, label);
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(QString, accessibleName);

    QWidget *control = child<QWidget>(target.toLatin1().constData());
    QCOMPARE(child<QLabel>(label.toLatin1().constData())->buddy(), control);
    QCOMPARE(testsupport::accessibleName(control), accessibleName);

    QVERIFY(showActive());
    // Focus starts on Cancel, which is none of the targets, so a pass shows the Alt key itself
    // moved the focus.
    QCOMPARE(focusAfterAlt(m_dialog.get(), child<QPushButton>("BitBtn2"), key), control);
}

void TestLostKeyDialog::sendsPairs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<QString>("comments");
    QTest::addColumn<QString>("message");

    QTest::newRow("every field empty") << ""
                                       << ""
                                       << ""
                                       << ""
                                       << " ..";
    QTest::newRow("one line each") << "Ann Smith"
                                   << "ann@old.example"
                                   << "ann@new.example"
                                   << "Lost it all"
                                   << "Lost it all ..ann@new.example";
    // Typed line breaks are sent as CR LF, the two full stops follow the last line directly.
    QTest::newRow("comments of several lines")
        << "Ann"
        << "ann@old.example"
        << "ann@new.example"
        << "first line\nsecond line\n\n"
        << "first line\r\nsecond line\r\n\r\n ..ann@new.example";
    // Reserved characters appear raw here because pairs yields decoded name=value strings. The
    // escaped form on the wire is checked in modalSendShowsReply.
    QTest::newRow("reserved characters") << "A&B=C+D 100%"
                                         << "a+b@old.example"
                                         << "x&y@new.example"
                                         << "50% off & more = less"
                                         << "50% off & more = less ..x&y@new.example";
    // No field is trimmed: two blank comment characters plus " .." make the three blanks before
    // the stops.
    QTest::newRow("blanks kept") << "  Ann  "
                                 << " ann@old.example"
                                 << ""
                                 << "  "
                                 << "   ..";
    QTest::newRow("beyond ASCII, as typed") << "J\u00F6rg"
                                            << "j@old.example"
                                            << "j\u00F6rg@new.example"
                                            << "100\u00A0\u20AC"
                                            << "100\u00A0\u20AC ..j\u00F6rg@new.example";
}

// One click must give exactly one POST carrying the five pairs in this order. The dialog must then
// be hidden and accepted, with the reply path shown once.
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

// exec runs its own event loop and only returns when the dialog closes. The typing and the click
// are therefore queued with a zero timer to run inside that loop, and typed proves they ran.
void TestLostKeyDialog::modalSendShowsReply()
{
    // As the settings dialog's "Lost Key" opens it: modal, typed into and sent with the mouse.
    QVERIFY(startSim());
    // The earlier reply is written first, so the DOCTYPE and "Thank You" checks below prove the
    // file was overwritten by the new reply.
    QVERIFY(writeFile(replyPath(), "an earlier reply"));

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
    // ö is C3 B6 in UTF-8, hence %C3%B6; the @ of the address goes as %40.
    QVERIFY2(body.startsWith(QStringLiteral("name=J%C3%B6rg&from=j%40old.example&to=")), qPrintable(body));
    QVERIFY(m_messages->errors.isEmpty());
}

// The head is 44 bytes, so the body is 9,956 x characters; the final part block is 10,000 minus
// 8,192, or 1,808 bytes. The reply has no closing tags, so the whole file must match byte for
// byte.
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

// Main Return in the two upper edits, and keypad Enter in the secondary edit.
void TestLostKeyDialog::enterSends_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");

    QTest::newRow("Return in nameedit") << "nameedit" << int(Qt::Key_Return);
    QTest::newRow("Return in emailedit") << "emailedit" << int(Qt::Key_Return);
    QTest::newRow("Enter in secondaryedit") << "secondaryedit" << int(Qt::Key_Enter);
}

// Focus is set explicitly so the key lands in the chosen edit. The send button is the dialog's
// default button (checked in form), so Enter there must send, accept and close.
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

// For the three closing ways, nothing may be sent, shown or reported, and config.ini must not be
// created. The memo row returns early after the cursor is moved to the end, so the new line lands
// after "Lost it all" and the dialog stays open.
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

// A folder at the reply path keeps the reply from being created as a file. The post still goes out
// once, then the single error appears and the dialog stays open with the typed text.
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
    addPostFailureRows();
}

// Rows with an empty fail start no simulator, so the post to server fails without reaching it and
// no request is recorded. Other rows start the simulator in that failure mode, and one request is
// recorded.
void TestLostKeyDialog::sendFails()
{
    QFETCH(QString, server);
    QFETCH(QString, fail);
    QFETCH(QString, boxStart);

    if (!fail.isEmpty())
        QVERIFY(startSim({QStringLiteral("--fail"), fail}));
    QVERIFY(writeFile(replyPath(), "an earlier reply"));
    m_dialog->Post1->Server = server;
    QVERIFY(showDialog());
    typeRequest();

    QTest::mouseClick(sendButton(), Qt::LeftButton);

    QCOMPARE(m_messages->errors.size(), 1);
    QVERIFY2(m_messages->errors[0].startsWith(boxStart), qPrintable(m_messages->errors[0]));
    QVERIFY(m_messages->informations.isEmpty());
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_shown.isEmpty());
    // The earlier reply written above must be gone even though the post failed, so it is deleted
    // before posting.
    QVERIFY2(!QFile::exists(replyPath()), "the earlier reply is deleted before the post");
    verifyTypedKept();
    QCOMPARE(m_sim->formMailRequests().size(), fail.isEmpty() ? 0 : 1); // sent once, never again
}

// ReceiveTimeout is 1000 ms. The action at 300 ms runs while the click is still inside the post,
// which shows the post runs the event loop. The elapsed check uses 900 so that a timeout firing
// slightly early still passes.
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

// With a 20 s timeout, returning in under 5 s shows that closing the dialog ends the wait instead
// of letting it run out. The one recorded request shows the post was sent before the close.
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

// The second click and the Return both come at 300 ms, during the first post. There must still be
// one request and one timeout error, with the dialog left open.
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

// QTEST_MAIN creates a QApplication, since these tests show widgets and send them mouse and key
// events.
QTEST_MAIN(TestLostKeyDialog)
#include "tst_lostkeydialog.moc"
