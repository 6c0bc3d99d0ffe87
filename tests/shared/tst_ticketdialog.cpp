// Tests of the support ticket dialog (TForm4): the form and its stretching, the remembered fields,
// the check, the preview, the ticket sent to the provider simulator, the reply file and the ways a
// submission can fail or be cut short.
#include "AccountStore.h"
#include "Fonts.h"
#include "FormChecks.h"
#include "FullDisk.h"
#include "Messages.h"
#include "PostingDialogFixture.h"
#include "ProviderEndpoints.h"
#include "TestFiles.h"
#include "Unit4.h"
#include "WebPost.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/stat.h>

using namespace tarvik;
using namespace testsupport;

namespace {

// The remembered fields typed by the tests, and the ticket they give with the category
// "General Question" and the question "It is down." (the password in the clear).
const char *const Name = "Ann Smith";
// Typed into both the e-mail field and the remembered file; it is also the post's "from" value,
// while Secondary only appears in the message body.
const char *const Email = "ann@old.example";
const char *const Secondary = "ann@new.example";
const char *const Domain = "bobsite.example";
const char *const Username = "bob";
// Holds a space, so saving, the preview mask and the post must keep an inner blank; its seven
// characters become the seven stars the preview tests expect.
const char *const Password = "s3cr et";
// Lines end in CR LF and the fields come in their own order (problem, domain, username, password,
// name, e-mails), not the typing order; the preview and submit rows build their expectations by
// replacing pieces of this text.
const char *const Ticket = "Problem: General Question\r\n"
                           "Domain: bobsite.example\r\n"
                           "Username: bob\r\n"
                           "P/W: s3cr et\r\n"
                           "Name: Ann Smith\r\n"
                           "Email: ann@old.example\r\n"
                           "Secondary: ann@new.example\r\n"
                           "--------------\r\n"
                           "It is down.\r\n";

// The one error both Preview and Submit give when the e-mail, the domain or the question is empty;
// check() expects exactly this single message.
const char *const CheckError = "You must specify a domain name, e-mail address or question.";

// The question the dialog starts with, as the memo shows it.
const char *const InitialQuestion = "Please use this space to include any specific error \n"
                                    "messages you are receiving or any additional comments \n"
                                    "or question you may have.\n"
                                    "\n"
                                    "Be sure to include all relevant URL's and filenames.";

} // namespace

// Each test function and each data row gets a fresh dialog from init and loses it in cleanup. The
// fixture base provides the dialog, the provider simulator, the recorded message boxes and the
// list of shown files that the tests read.
class TestTicketDialog : public QObject, private PostingDialogFixture<TForm4> {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once per run, and init and cleanup around every test function and
    // data row.
    void initTestCase();
    void init();
    void cleanup();

    // Layout and accessibility: window, control geometry, stretching, captions, tab order and
    // accessible names.
    void form();
    void controls_data();
    void controls();
    void stretchesWithWindow();
    void labelsNotClipped();
    void tabOrder_data();
    void tabOrder();
    void labelsNameEdits_data();
    void labelsNameEdits();
    void everyControlNamedAndReached();

    // The remembered fields: what showing loads, what each way of closing writes, and how a failed
    // write is reported.
    void showLoadsRemembered_data();
    void showLoadsRemembered();
    void categoryResetOnShow();
    void savedOnEveryClose_data();
    void savedOnEveryClose();
    void configCannotBeWritten_data();
    void configCannotBeWritten();
    void rememberedOnFullDiskToldAfterReply();
    void fieldThatCannotBeSavedKeepsStored_data();
    void fieldThatCannotBeSavedKeepsStored();
    void codePageTextsKeepTheirBytes();
    // Checking, preview and submission, followed from typed fields to the posted form and the
    // reply file.
    void check_data();
    void check();
    void clearAll();
    void help();
    void preview_data();
    void preview();
    void previewOfHugeQuestionFitsScreen();
    void submitSendsTicket_data();
    void submitSendsTicket();
    void previewThenSubmitSendSameMessage();
    void modalSubmitShowsReply();
    void enterSubmits_data();
    void enterSubmits();
    void returnInQuestionStartsLine();
    // Failures around the reply file and the post: an uncreatable file, planted links, server
    // faults, time-outs, closing while waiting and double presses.
    void replyFileCannotBeCreated();
    void replyFileOwnerOnlyNeverThroughLink_data();
    void replyFileOwnerOnlyNeverThroughLink();
    void submitFails_data();
    void submitFails();
    void silentServerTimesOut();
    void closedWhileWaiting_data();
    void closedWhileWaiting();
    void submitPressedTwice();

private:
    // Finds a named descendant of the dialog through requireChild, so every test reaches controls
    // by object name; the helpers below tie the less telling names to their roles.
    template<class T>
    T *child(const char *name) const { return requireChild<T>(m_dialog.get(), name); }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(name); }
    QPlainTextEdit *question() const { return child<QPlainTextEdit>("Memo1"); }
    QComboBox *category() const { return child<QComboBox>("problemcombo"); }
    QCheckBox *urgent() const { return child<QCheckBox>("emergency"); }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    // The status panel stays empty when no send is under way and reads "Sending Message.." while a
    // post waits, as silentServerTimesOut checks.
    QString statusText() const { return child<QLabel>("StatusPanel1")->text(); }
    // showExposed waits only until the window is on screen; showActive is used instead wherever
    // keyboard focus matters, as in the tab-order and Enter tests.
    bool showDialog() { return showExposed(m_dialog.get()); }
    bool showActive() { return testsupport::showActive(m_dialog.get()); }
    void typeTicket();
    void verifyTypedKept();
    void verifyRemembered(bool saved);
    void closeBy(const QString &how);
    // The tests need the click on Submit not to return until the post ends, so an action queued
    // here runs during that wait. Parenting the timer to the dialog drops the action if the dialog
    // is destroyed first.
    void after(int ms, std::function<void()> action) { QTimer::singleShot(ms, m_dialog.get(), std::move(action)); }
};

void TestTicketDialog::initTestCase()
{
    // Everything else depends on the run being set up, so a failure here stops the test case.
    QVERIFY(setUpRun());
    // Installed once, before any dialog exists, because form() checks the font families the dialog
    // and the question box get.
    InstallFontSubstitutions();
}

void TestTicketDialog::init()
{
    // Clearing the config before the dialog is made means no test starts with remembered fields
    // unless it writes them itself.
    removeConfig();
    setUpDialog();
}

void TestTicketDialog::cleanup()
{
    // The dialog is torn down before the files are removed, because closing it may write the
    // remembered fields; removing the config afterwards keeps that write from reaching the next
    // test.
    tearDownDialog();
    removeConfig();
    removeReply();
}

void TestTicketDialog::typeTicket()
{
    // Index 0 is "General Question", which is the category that Ticket names.
    category()->setCurrentIndex(0);
    edit("nameedit")->setText(QString::fromUtf8(Name));
    edit("emailedit")->setText(QString::fromUtf8(Email));
    edit("secondaryedit")->setText(QString::fromUtf8(Secondary));
    edit("domaincombo")->setText(QString::fromUtf8(Domain));
    edit("usernameedit")->setText(QString::fromUtf8(Username));
    edit("passwordedit")->setText(QString::fromUtf8(Password));
    // The subject is not part of the message body, so it does not appear in Ticket.
    edit("subjectedit")->setText(QStringLiteral("Site down"));
    // With this question and the fields above, the message the dialog builds is exactly Ticket.
    question()->setPlainText(QStringLiteral("It is down."));
}

void TestTicketDialog::verifyTypedKept()
{
    // After a failed or stopped submit the dialog stays open and keeps what was typed; secondary
    // and username are not compared here.
    QCOMPARE(edit("nameedit")->text(), QString::fromUtf8(Name));
    QCOMPARE(edit("emailedit")->text(), QString::fromUtf8(Email));
    QCOMPARE(edit("domaincombo")->text(), QString::fromUtf8(Domain));
    QCOMPARE(edit("passwordedit")->text(), QString::fromUtf8(Password));
    QCOMPARE(edit("subjectedit")->text(), QStringLiteral("Site down"));
    QCOMPARE(question()->toPlainText(), QStringLiteral("It is down."));
}

// The six remembered fields are on file in key order, the password protected; or nothing is.
void TestTicketDialog::verifyRemembered(bool saved)
{
    // Not saved means no file at all, not an empty one; if a file exists, its contents become the
    // failure text.
    if (!saved) {
        QVERIFY2(!QFile::exists(configPath()), readFile(configPath()).constData());
        return;
    }
    const QByteArray bytes = readFile(configPath());
    // The section header and the five plain fields in a fixed order, with the password key last
    // and its value left out of the comparison.
    QVERIFY2(bytes.startsWith("[Ticket]\r\n"
                              "name=Ann Smith\r\n"
                              "email=ann@old.example\r\n"
                              "secondary=ann@new.example\r\n"
                              "domain=bobsite.example\r\n"
                              "username=bob\r\n"
                              "pass="),
             bytes.constData());
    QVERIFY(bytes.endsWith("\r\n"));
    // Seven CR LF pairs, one for the header and one for each of the six keys, so nothing else is
    // on file; endsWith shows that the password line is terminated too.
    QCOMPARE(bytes.count("\r\n"), 7);
    // The typed password must not appear as it is, yet LoadTicketDefaults must return it exactly,
    // so the stored form is one that the program itself reverses.
    QVERIFY2(!bytes.contains(Password), "the password is protected");
    QCOMPARE(LoadTicketDefaults().password, std::string(Password));
}

void TestTicketDialog::closeBy(const QString &how)
{
    // Three ways to dismiss without sending: the Cancel button BitBtn3, Escape in a line edit, or
    // close() as from the title bar; any other name fails the calling test.
    if (how == QLatin1String("cancel"))
        QTest::mouseClick(button("BitBtn3"), Qt::LeftButton);
    else if (how == QLatin1String("esc"))
        QTest::keyClick(edit("emailedit"), Qt::Key_Escape);
    else if (how == QLatin1String("close"))
        m_dialog->close();
    else
        QFAIL(qPrintable(how));
}

void TestTicketDialog::form()
{
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("New Support Ticket"));
    // It starts at its minimum size; shrinking is refused by clamping, while the maximum is left
    // wide open so the window can stretch.
    QCOMPARE(m_dialog->size(), QSize(500, 450));
    QCOMPARE(m_dialog->minimumSize(), QSize(500, 450));
    QVERIFY(m_dialog->maximumWidth() > 2000 && m_dialog->maximumHeight() > 2000);
    m_dialog->resize(300, 200);
    QCOMPARE(m_dialog->size(), QSize(500, 450));

    const Qt::WindowFlags flags = m_dialog->windowFlags();
    QCOMPARE(m_dialog->windowType(), Qt::Window); // made without an owner: a window of its own
    // Only a close box: no minimize or maximize buttons.
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!m_dialog->windowIcon().isNull());

    // The dialog uses Tahoma 8 and the question Courier New 10 in fixed pitch, so that lines typed
    // in the question line up.
    QCOMPARE(m_dialog->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(m_dialog->font().pointSize(), 8);
    QCOMPARE(question()->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(question()->font().pointSize(), 10);
    QVERIFY(QFontInfo(question()->font()).fixedPitch());
    QCOMPARE(question()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Tab leaves the question box instead of inserting a tab, so the tab order can pass through
    // it.
    QVERIFY(question()->tabChangesFocus());
    QCOMPARE(edit("passwordedit")->echoMode(), QLineEdit::Password);
    // All six characters, the space included, show as six stars.
    edit("passwordedit")->setText(QStringLiteral("abc de"));
    QCOMPARE(edit("passwordedit")->displayText(), QStringLiteral("******"));

    // Submit alone is the default button, which is what lets Return in a line edit submit
    // (enterSubmits).
    QVERIFY(button("BitBtn1")->isDefault());
    for (const char *other : {"BitBtn2", "BitBtn3", "BitBtn4", "BitBtn5"})
        QVERIFY2(!button(other)->isDefault(), other);
    QVERIFY(!category()->isEditable());
    // Later tests pick categories by index from this list: 3 is "Domain Name", 4 "Billing Issues",
    // 9 "Scripting", 14 "Site Down" and 15 "Other".
    QCOMPARE(category()->count(), 16);
    QStringList categories;
    for (int i = 0; i < category()->count(); ++i)
        categories << category()->itemText(i);
    QCOMPARE(categories, QStringList({"General Question", "Email", "E-commerce", "Domain Name", "Billing Issues",
                                      "Passwords", "Frontpage", "Connectivity", "PHP-mySQL", "Scripting",
                                      "Secure Server (SSL)", "Uploading/FTP", "Suggestion", "Telnet/SSH",
                                      "Site Down", "Other"}));
    QCOMPARE(question()->toPlainText(), QString::fromUtf8(InitialQuestion));
    QVERIFY(!urgent()->isChecked());

    // The poster belongs to the dialog and posts to the form-mail script of the provider.
    TForm4 fresh(nullptr);
    // The poster's parent is the dialog itself, so it goes when the dialog goes; its server and
    // script are set when the dialog is made.
    QCOMPARE(fresh.Post1->parent(), &fresh);
    QCOMPARE(fresh.Post1->Server, QString::fromUtf8(ProviderEndpoints::FormMailServer));
    QCOMPARE(fresh.Post1->Action, QStringLiteral("z33orove.pl"));

    // Placed in the corner first, so an empty off-centre report after showing can only come from
    // the show itself.
    m_dialog->move(0, 0);
    QVERIFY(showDialog());
    // The second memo exists but stays hidden; preview() checks that it also stays empty.
    QVERIFY(!child<QPlainTextEdit>("Memo2")->isVisible());
    QCOMPARE(statusText(), QString());
    // A fixed 300-pixel panel; stretchesWithWindow checks that it keeps this width when the window
    // grows.
    QCOMPARE(child<QLabel>("StatusPanel1")->width(), 300);
    QVERIFY(child<QLabel>("StatusPanel1")->isVisible());
    const QString off = offCentre(m_dialog.get());
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

void TestTicketDialog::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("place"); // within its panel or group
    QTest::addColumn<QSize>("size");   // invalid: sized to its text

    // Positions are relative to each control's own panel or group, so the Account Details fields
    // sit at x 120 inside GroupBox1, not in dialog coordinates.
    QTest::newRow("Label4") << "Label4"
                            << "Problem:" << QPoint(81, 11) << QSize();
    QTest::newRow("problemcombo") << "problemcombo"
                                  << "General Question" << QPoint(132, 11) << QSize(219, 21);
    QTest::newRow("Label1") << "Label1"
                            << "Your Name:" << QPoint(67, 40) << QSize();
    QTest::newRow("nameedit") << "nameedit"
                              << "" << QPoint(132, 36) << QSize(219, 21);
    QTest::newRow("Label5") << "Label5"
                            << "E-mail Address:" << QPoint(49, 64) << QSize();
    QTest::newRow("emailedit") << "emailedit"
                               << "" << QPoint(132, 61) << QSize(219, 21);
    QTest::newRow("Label8") << "Label8"
                            << "Secondary E-mail:" << QPoint(38, 89) << QSize();
    QTest::newRow("secondaryedit") << "secondaryedit"
                                   << "" << QPoint(132, 86) << QSize(219, 21);
    QTest::newRow("GroupBox1") << "GroupBox1"
                               << "Account Details" << QPoint(12, 113) << QSize(354, 102);
    QTest::newRow("Label2") << "Label2"
                            << "Domain Name:" << QPoint(43, 26) << QSize();
    QTest::newRow("domaincombo") << "domaincombo"
                                 << "" << QPoint(120, 20) << QSize(218, 21);
    QTest::newRow("Label6") << "Label6"
                            << "Username:" << QPoint(60, 49) << QSize();
    QTest::newRow("usernameedit") << "usernameedit"
                                  << "" << QPoint(120, 45) << QSize(218, 21);
    QTest::newRow("Label7") << "Label7"
                            << "Password (optional):" << QPoint(14, 74) << QSize();
    QTest::newRow("passwordedit") << "passwordedit"
                                  << "" << QPoint(120, 70) << QSize(218, 21);
    // The button column: Submit is taller (45) than the other four (27) and sits one pixel further
    // left.
    QTest::newRow("BitBtn1") << "BitBtn1"
                             << "&Submit Ticket" << QPoint(15, 11) << QSize(97, 45);
    QTest::newRow("BitBtn2") << "BitBtn2"
                             << "&Preview" << QPoint(16, 62) << QSize(97, 27);
    QTest::newRow("BitBtn4") << "BitBtn4"
                             << "Clear &All" << QPoint(16, 95) << QSize(97, 27);
    QTest::newRow("BitBtn5") << "BitBtn5"
                             << "&Help" << QPoint(16, 128) << QSize(97, 27);
    QTest::newRow("BitBtn3") << "BitBtn3"
                             << "&Cancel" << QPoint(16, 160) << QSize(97, 27);
    QTest::newRow("Label3") << "Label3"
                            << "Subject:" << QPoint(15, 6) << QSize();
    QTest::newRow("subjectedit") << "subjectedit"
                                 << "" << QPoint(63, 2) << QSize(416, 21);
    // The question box starts with the initial question, not empty.
    QTest::newRow("Memo1") << "Memo1" << QString::fromUtf8(InitialQuestion) << QPoint(11, 2) << QSize(468, 121);
    QTest::newRow("emergency") << "emergency"
                               << "Urgent attention required" << QPoint(10, 2) << QSize(158, 17);
}

void TestTicketDialog::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QPoint, place);
    QFETCH(QSize, size);

    QVERIFY(showDialog());
    // Looked up directly, not through requireChild, so a missing name fails with that name as the
    // message.
    QWidget *widget = m_dialog->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(shownText(widget), text);
    QCOMPARE(widget->pos(), place);
    // An invalid size marks a caption sized to its text, so only its position is checked.
    if (size.isValid())
        QCOMPARE(widget->size(), size);
}

void TestTicketDialog::stretchesWithWindow()
{
    QVERIFY(showDialog());
    // The five bands, top to bottom: fields and buttons, subject, question, urgent flag, status.
    QWidget *dialog = m_dialog.get();
    // Maps a control's origin into dialog coordinates, because pos() is relative to the panel or
    // group the control sits in.
    const auto inDialog = [dialog](QWidget *w) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); };
    // The button panel is 127 wide against the right edge, so Submit's left is 500 - 127 + 15 =
    // 388.
    QCOMPARE(inDialog(button("BitBtn1")).topLeft(), QPoint(500 - 127 + 15, 11));
    // The subject band starts 224 from the top, under the fields and buttons; the question band
    // follows 26 lower.
    QCOMPARE(inDialog(edit("subjectedit")).topLeft(), QPoint(63, 224 + 2));
    QCOMPARE(inDialog(question()).topLeft(), QPoint(11, 224 + 26 + 2));
    // bottom() is inclusive, so 449 is the last row of the 450-high dialog: the status bar sits at
    // the very bottom.
    QCOMPARE(child<QStatusBar>("StatusBar1")->geometry().bottom(), 449);
    // The urgent check box ends on the row just above the status bar.
    QCOMPARE(inDialog(urgent()).bottom(), child<QStatusBar>("StatusBar1")->y() - 1);

    const QRect memoBefore = question()->geometry();
    // Grows the window by 200 across and 150 down; processEvents lets the layout apply before
    // anything is measured.
    m_dialog->resize(700, 600);
    QCoreApplication::processEvents();

    // Stretching controls keep their right edge's distance; the question keeps all four.
    const QList<QPair<const char *, int>> widths = {
        {"problemcombo", 219}, {"nameedit", 219}, {"emailedit", 219}, {"secondaryedit", 219}, {"GroupBox1", 354}, {"domaincombo", 218}, {"usernameedit", 218}, {"passwordedit", 218}, {"subjectedit", 416}};
    // Each stretching control grows by exactly the 200 added, so nameedit goes from 219 to 419.
    for (const auto &w : widths)
        QVERIFY2(child<QWidget>(w.first)->width() == w.second + 200,
                 qPrintable(QStringLiteral("%1 is %2 wide").arg(w.first).arg(child<QWidget>(w.first)->width())));
    // Only the question takes the added height, growing 150 down and 200 across from an unchanged
    // top left.
    QCOMPARE(question()->geometry(), memoBefore.adjusted(0, 0, 200, 150));
    // The button column keeps to the right edge, the rest stays where it was.
    QCOMPARE(inDialog(button("BitBtn3")).topLeft(), QPoint(700 - 127 + 16, 160));
    QCOMPARE(inDialog(edit("nameedit")).topLeft(), QPoint(132, 36));
    QCOMPARE(child<QLabel>("Label7")->pos(), QPoint(14, 74));
    QCOMPARE(urgent()->size(), QSize(158, 17));
    QCOMPARE(button("BitBtn1")->size(), QSize(97, 45));
    // The status bar follows the new bottom, the last row of a 600-high window.
    QCOMPARE(child<QStatusBar>("StatusBar1")->geometry().bottom(), 599);
    QCOMPARE(child<QLabel>("StatusPanel1")->width(), 300);

    // Going back to the starting size must restore the exact geometry, so repeated stretching
    // leaves no drift.
    m_dialog->resize(500, 450);
    QCoreApplication::processEvents();
    QCOMPARE(question()->geometry(), memoBefore);
    QCOMPARE(edit("subjectedit")->width(), 416);
}

void TestTicketDialog::labelsNotClipped()
{
    QVERIFY(showDialog());
    const QList<QLabel *> labels = m_dialog->findChildren<QLabel *>();
    // With eight captions plus the status panel, a new or lost label changes this count.
    QCOMPARE(labels.size(), 9); // eight captions and the status panel
    // The longest status text is set first, so the check covers the 300-wide panel holding it.
    child<QLabel>("StatusPanel1")->setText(QStringLiteral("Sending Message.."));
    for (QLabel *label : labels) {
        const QString clipped = clipping(label);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped));
        // A caption must neither be cut off nor run into the control it names.
        const QString overlap = reachesIntoBuddy(label);
        QVERIFY2(overlap.isEmpty(), qPrintable(overlap));
    }
}

void TestTicketDialog::tabOrder_data()
{
    // Fifteen stops, from the category down the fields, through the button column, then subject,
    // question and urgent flag; addTabCycleRows turns them into the from/to rows tabOrder reads.
    addTabCycleRows({"problemcombo", "nameedit", "emailedit", "secondaryedit", "domaincombo",
                     "usernameedit", "passwordedit", "BitBtn1", "BitBtn2", "BitBtn4", "BitBtn5",
                     "BitBtn3", "subjectedit", "Memo1", "emergency"});
}

void TestTicketDialog::tabOrder()
{
    QFETCH(QString, from);
    QFETCH(QString, to);

    // Tab only moves focus in an active window, hence showActive instead of showDialog.
    QVERIFY(showActive());
    QCOMPARE(tabFrom(m_dialog.get(), from), to);
}

void TestTicketDialog::labelsNameEdits_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("Problem") << "Label4"
                             << "problemcombo"
                             << "Problem:";
    QTest::newRow("Your Name") << "Label1"
                               << "nameedit"
                               << "Your Name:";
    QTest::newRow("E-mail Address") << "Label5"
                                    << "emailedit"
                                    << "E-mail Address:";
    QTest::newRow("Secondary E-mail") << "Label8"
                                      << "secondaryedit"
                                      << "Secondary E-mail:";
    QTest::newRow("Domain Name") << "Label2"
                                 << "domaincombo"
                                 << "Domain Name:";
    QTest::newRow("Username") << "Label6"
                              << "usernameedit"
                              << "Username:";
    QTest::newRow("Password") << "Label7"
                              << "passwordedit"
                              << "Password (optional):";
    QTest::newRow("Subject") << "Label3"
                             << "subjectedit"
                             << "Subject:";
}

void TestTicketDialog::labelsNameEdits()
{
    QFETCH(QString, label);
    QFETCH(QString, target);
    QFETCH(QString, accessibleName);

    // Object names are plain ASCII, so toLatin1 gives the char pointer that child() takes.
    QWidget *control = child<QWidget>(target.toLatin1().constData());
    QLabel *caption = child<QLabel>(label.toLatin1().constData());
    // The caption's buddy is the control, which gives it the caption's mnemonic and name.
    QCOMPARE(caption->buddy(), control);
    QCOMPARE(testsupport::accessibleName(control), accessibleName);
    // Assistive tools also find the caption by relation.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible);
    bool labelled = false;
    // The control must list its own caption among its Label relations, not only carry the same
    // text as its name.
    for (const auto &relation : accessible->relations(QAccessible::Label))
        labelled = labelled || relation.first->object() == caption;
    QVERIFY(labelled);
    // For the category list the chosen item is the value, so changing the choice must change the
    // value but leave the name as it was.
    if (auto *list = qobject_cast<QComboBox *>(control)) {
        // A drop-down list's choice is its value, not its name.
        QCOMPARE(accessible->text(QAccessible::Value), list->currentText());
        // Moves to the last item, "Other", to show the name does not follow the choice.
        list->setCurrentIndex(list->count() - 1);
        QCOMPARE(testsupport::accessibleName(control), accessibleName);
        QCOMPARE(accessible->text(QAccessible::Value), list->currentText());
    }
}

// A screen reader's walk through the dialog and its preview window: every control is reached with
// Tab and has a name (the question box and the preview's text have no label beside them).
void TestTicketDialog::everyControlNamedAndReached()
{
    QVERIFY(showActive());
    QCOMPARE(keyboardAndNameFaults(m_dialog.get()), QStringList());
    // The question has no caption beside it, so it has its own accessible name.
    QCOMPARE(testsupport::accessibleName(question()), QStringLiteral("Question"));

    // The real preview window this time.
    MessageHandler *recorder = Messages::setHandler(nullptr);
    typeTicket();
    // Starts as a fault, so the test fails if no preview window ever appears.
    QStringList previewFaults{QStringLiteral("<no preview window>")};
    QString previewName;
    QTimer poll;
    // The click on Preview does not return while the box is open, so this timer, ticking in the
    // box's event loop, inspects the box and then closes it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        // Waits for an active modal window other than the dialog itself.
        if (!box || box == m_dialog.get() || !box->isActiveWindow())
            return;
        poll.stop();
        previewFaults = keyboardAndNameFaults(box);
        if (auto *text = box->findChild<QPlainTextEdit *>())
            previewName = testsupport::accessibleName(text);
        box->close();
    });
    poll.start(20);
    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    Messages::setHandler(recorder);
    QCOMPARE(previewFaults, QStringList());
    QCOMPARE(previewName, QStringLiteral("Message Preview"));
}

void TestTicketDialog::showLoadsRemembered_data()
{
    QTest::addColumn<QByteArray>("file"); // config.ini before the dialog shows; null: none
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("focus");

    // Six empty fields in the order name, e-mail, secondary, domain, username, password, the order
    // the test reads them back in.
    const QStringList empty = {"", "", "", "", "", ""};
    QTest::newRow("no config.ini") << QByteArray() << empty << "nameedit";
    // Another section's keys, even a domain, are not taken as ticket fields.
    QTest::newRow("no Ticket section") << QByteArray("[Account Information]\r\ndomain=a.example\r\n") << empty
                                       << "nameedit";
    // Section and key names match regardless of letter case, and the blanks around "=" are
    // dropped; a remembered name sends the focus on to the subject.
    QTest::newRow("remembered name") << QByteArray("[ticket]\r\nName = Ann Smith\r\nemail=ann@old.example\r\n"
                                                   "secondary=ann@new.example\r\ndomain=bobsite.example\r\n"
                                                   "username=bob\r\npass=pw\r\n")
                                     << QStringList{"Ann Smith", "ann@old.example", "ann@new.example",
                                                    "bobsite.example", "bob", "pw"}
                                     << "subjectedit";
    // An empty name keeps the focus on the name field even though other fields are filled.
    QTest::newRow("no name, other fields") << QByteArray("[Ticket]\r\nname=\r\nemail=ann@old.example\r\n")
                                           << QStringList{"", "ann@old.example", "", "", "", ""} << "nameedit";
}

void TestTicketDialog::showLoadsRemembered()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, fields);
    QFETCH(QString, focus);

    // A null array means no file at all, which is different from an empty file.
    if (!file.isNull())
        QVERIFY(writeFile(configPath(), file));
    // Stale text is replaced by what is on file.
    for (const char *name : {"nameedit", "emailedit", "secondaryedit", "domaincombo", "usernameedit", "passwordedit"})
        edit(name)->setText(QStringLiteral("stale"));

    QVERIFY(showActive());
    QStringList shown;
    for (const char *name : {"nameedit", "emailedit", "secondaryedit", "domaincombo", "usernameedit", "passwordedit"})
        shown << edit(name)->text();
    QCOMPARE(shown, fields);
    // Focus goes to the name field unless a name was remembered, and then to the subject.
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(category()->currentText(), QStringLiteral("General Question"));
    QVERIFY(m_messages->errors.isEmpty());
}

void TestTicketDialog::categoryResetOnShow()
{
    QVERIFY(showDialog());
    typeTicket();
    // Index 14 is "Site Down"; after Cancel and a new show the category is back at 0 while the
    // typed name stays.
    category()->setCurrentIndex(14);
    QTest::mouseClick(button("BitBtn3"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());

    QVERIFY(showDialog());
    QCOMPARE(category()->currentIndex(), 0);
    QCOMPARE(edit("nameedit")->text(), QString::fromUtf8(Name));
}

void TestTicketDialog::savedOnEveryClose_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
    QTest::newRow("Submit") << "submit";
}

void TestTicketDialog::savedOnEveryClose()
{
    QFETCH(QString, how);

    // Only a submit posts, so the simulator is started only for that row.
    if (how == QLatin1String("submit"))
        QVERIFY(m_sim->start());
    QVERIFY(showActive());
    typeTicket();
    urgent()->setChecked(true);
    // Index 3, "Domain Name", is chosen because that text appears in no field, so finding it on
    // file below could only mean the category was saved.
    category()->setCurrentIndex(3);
    if (how == QLatin1String("submit"))
        QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    else
        closeBy(how);

    QVERIFY(!m_dialog->isVisible());
    // Only Submit accepts; Cancel, Escape and the close box all reject.
    QCOMPARE(m_dialog->result(), int(how == QLatin1String("submit") ? QDialog::Accepted : QDialog::Rejected));
    QVERIFY(m_messages->errors.isEmpty());
    verifyRemembered(true);
    // Category, subject, question and urgent flag are never remembered.
    const QByteArray bytes = readFile(configPath());
    QVERIFY(!bytes.contains("Site down") && !bytes.contains("It is down") && !bytes.contains("Domain Name"));
    // Exactly one post for Submit and none for the other closes.
    QCOMPARE(m_sim->formMailRequests().size(), how == QLatin1String("submit") ? 1 : 0);
}

void TestTicketDialog::configCannotBeWritten_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
    QTest::newRow("Submit") << "submit";
}

void TestTicketDialog::configCannotBeWritten()
{
    QFETCH(QString, how);

    const QByteArray onFile = "[Ticket]\r\nname=Old Name\r\n";
    QVERIFY(writeFile(configPath(), onFile));
    // Read-only for everyone, so saving on close must fail.
    QVERIFY(QFile::setPermissions(configPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    if (how == QLatin1String("submit"))
        QVERIFY(m_sim->start());
    // Records how many files had been shown when the error box came up, so the test can tell
    // whether the reply came first.
    int shownAtBox = -1;
    m_messages->onMessage = [&](const QString &) { shownAtBox = m_shown.size(); };
    QVERIFY(showActive());
    typeTicket();
    if (how == QLatin1String("submit"))
        QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    else
        closeBy(how);

    // One error for one close; the dialog still closes, the file is as it was. After a sent
    // ticket the error comes once the reply is shown, and says that the ticket went out.
    const QString unable = QStringLiteral("Unable to write to ") + configPath();
    QCOMPARE(m_messages->errors,
             QStringList{how == QLatin1String("submit") ? QStringLiteral("Your ticket was sent. Its contact and "
                                                                         "account fields could not be remembered "
                                                                         "for the next ticket:\r\n")
                                                              + unable
                                                        : unable});
    QVERIFY(!m_dialog->isVisible());
    // The failed write leaves the old contents whole.
    QCOMPARE(readFile(configPath()), onFile);
    QCOMPARE(m_shown.size(), how == QLatin1String("submit") ? 1 : 0);
    // After a submit the box comes with one file already shown, so the reply appears before the
    // error.
    QCOMPARE(shownAtBox, m_shown.size());
}

// The remembered fields written after a sent ticket onto a full disk: the reply shows first, then
// the box with the device's reason; the file on disk is whole.
void TestTicketDialog::rememberedOnFullDiskToldAfterReply()
{
    FullDisk disk;
    // Skipped rather than failed where no full device can be set up.
    if (!disk.ready())
        QSKIP(qPrintable(disk.why()));
    const QByteArray onFile = "[Ticket]\r\nname=Old Name\r\n";
    const QString onDisk = disk.filePath(QStringLiteral("config.ini"));
    QVERIFY(writeFile(onDisk, onFile));
    // The old file is written first, then the device is filled, so any save after that fails for
    // lack of space.
    QVERIFY(disk.fill());
    removeConfig();
    // The config path now links to the file on the full device.
    QVERIFY(QFile::link(onDisk, configPath())); // the file a link points to is the one written
    QVERIFY(m_sim->start());
    int shownAtBox = -1;
    m_messages->onMessage = [&](const QString &) { shownAtBox = m_shown.size(); };
    QVERIFY(showActive());
    typeTicket();

    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);

    QCOMPARE(m_sim->formMailRequests().size(), 1);
    QCOMPARE(m_shown.size(), 1);
    QCOMPARE(shownAtBox, 1);
    // The device's own reason follows the path in the message.
    QCOMPARE(m_messages->errors,
             QStringList{QStringLiteral("Your ticket was sent. Its contact and account fields could not be "
                                        "remembered for the next ticket:\r\nUnable to write to ")
                         + configPath() + ": No space left on the device"});
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(readFile(onDisk), onFile);
    // Removes the link left at the config path before cleanup runs.
    removeConfig();
}

void TestTicketDialog::fieldThatCannotBeSavedKeepsStored_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");

    QTest::newRow("LF in name") << "nameedit"
                                << "Ann\nSmith"
                                << "The field \"Your Name\" was not saved: it holds a line break.";
    // The text after the carriage return has the form of a section header, so writing the line
    // break would split the value into a new section.
    QTest::newRow("CR in e-mail") << "emailedit"
                                  << "ann@old.example\r[Account Information]"
                                  << "The field \"E-mail Address\" was not saved: it holds a line break.";
    QTest::newRow("CR LF in username") << "usernameedit"
                                       << "bob\r\n"
                                       << "The field \"Username\" was not saved: it holds a line break.";
    // The password field is checked the same way, though it is not stored as typed.
    QTest::newRow("LF in password") << "passwordedit"
                                    << "s3cr\net"
                                    << "The field \"Password\" was not saved: it holds a line break.";
    // Five thousand characters is over the length the save accepts, so this field is refused for
    // its size, not for a line break.
    QTest::newRow("5,000-character domain") << "domaincombo" << QString(5000, QLatin1Char('d'))
                                            << "The field \"Domain Name\" was not saved: it is too long.";
}

void TestTicketDialog::fieldThatCannotBeSavedKeepsStored()
{
    QFETCH(QString, editName);
    QFETCH(QString, value);
    QFETCH(QString, message);

    QVERIFY(writeFile(configPath(), "[Ticket]\r\nname=Old Name\r\nemail=old@old.example\r\nsecondary=\r\n"
                                    "domain=old.example\r\nusername=olduser\r\npass=oldpass\r\n"));
    QVERIFY(showDialog());
    typeTicket();
    edit(editName.toLatin1().constData())->setText(value); // as pasted

    // Cancel saves the remembered fields, and with them the check that refuses the bad one.
    closeBy(QStringLiteral("cancel"));

    // Exactly one error box, naming the field and the reason.
    QCOMPARE(m_messages->errors, QStringList{message});
    QVERIFY(!m_dialog->isVisible());
    TicketDefaults expected;
    expected.name = Name;
    expected.email = Email;
    expected.secondary = Secondary;
    expected.domain = Domain;
    expected.username = Username;
    expected.password = Password;
    // Only the refused field keeps its old stored value; every other field takes its typed value.
    // Secondary is untouched by every row, so it is always the typed one.
    if (editName == QLatin1String("nameedit"))
        expected.name = "Old Name";
    else if (editName == QLatin1String("emailedit"))
        expected.email = "old@old.example";
    else if (editName == QLatin1String("usernameedit"))
        expected.username = "olduser";
    else if (editName == QLatin1String("passwordedit"))
        expected.password = "oldpass";
    else
        expected.domain = "old.example";
    const TicketDefaults saved = LoadTicketDefaults();
    QCOMPARE(saved.name, expected.name);
    QCOMPARE(saved.email, expected.email);
    QCOMPARE(saved.secondary, expected.secondary);
    QCOMPARE(saved.domain, expected.domain);
    QCOMPARE(saved.username, expected.username);
    QCOMPARE(saved.password, expected.password);
}

void TestTicketDialog::codePageTextsKeepTheirBytes()
{
    // Written with code page 1252 on another system: shown as Latin-1, saved back byte for byte.
    const QByteArray name = "Fran\xe7ois M\xfcller";
    const QByteArray username = "j\xfcrgen\x80";
    const QByteArray password = "P\xe4ss\x9f\xa7";
    QVERIFY(writeFile(configPath(), "[Ticket]\r\nname=" + name + "\r\nemail=ann@old.example\r\nsecondary=\r\n"
                                                                 "domain=bobsite.example\r\nusername="
                                        + username + "\r\npass=" + password + "\r\n"));
    QVERIFY(showDialog());
    // Read as Latin-1: each byte becomes the character with the same value, including the 0x80
    // byte in the username.
    QCOMPARE(edit("nameedit")->text(), QStringLiteral("Fran\u00e7ois M\u00fcller"));
    QCOMPARE(edit("usernameedit")->text(), QStringLiteral("j\u00fcrgen\u0080"));

    closeBy(QStringLiteral("cancel"));

    QVERIFY(m_messages->errors.isEmpty());
    const QByteArray bytes = readFile(configPath());
    // Name and username go back byte for byte; the password is stored in another form that begins
    // with "{", yet loads back as the same bytes.
    QVERIFY2(bytes.startsWith("[Ticket]\r\nname=" + name + "\r\nemail=ann@old.example\r\nsecondary=\r\n"
                                                           "domain=bobsite.example\r\nusername="
                              + username + "\r\npass={"),
             bytes.constData());
    QCOMPARE(QByteArray::fromStdString(LoadTicketDefaults().password), password);
}

void TestTicketDialog::check_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("missing");

    // Eight rows: the same four gaps, once for Preview and once for Submit.
    for (const char *b : {"BitBtn2", "BitBtn1"}) {
        const QString which = QLatin1String(b) == QLatin1String("BitBtn1") ? "Submit" : "Preview";
        QTest::addRow("%s without e-mail", qPrintable(which)) << b << "emailedit";
        QTest::addRow("%s without domain", qPrintable(which)) << b << "domaincombo";
        QTest::addRow("%s without question", qPrintable(which)) << b << "Memo1";
        // "clear" stands for pressing Clear All, which empties all three required fields at once.
        QTest::addRow("%s after Clear All", qPrintable(which)) << b << "clear";
    }
}

void TestTicketDialog::check()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, missing);

    QVERIFY(showDialog());
    typeTicket();
    if (missing == QLatin1String("Memo1"))
        question()->clear();
    else if (missing == QLatin1String("clear"))
        QTest::mouseClick(button("BitBtn4"), Qt::LeftButton);
    else
        edit(missing.toLatin1().constData())->clear();

    QTest::mouseClick(button(buttonName.toLatin1().constData()), Qt::LeftButton);

    // The simulator is not running: a post would have added a second error.
    QCOMPARE(m_messages->errors, QStringList{QString::fromUtf8(CheckError)});
    QVERIFY(m_messages->informations.isEmpty());
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(statusText(), QString());
    // Nothing was posted, so the failed check happens before the post starts.
    QVERIFY(!m_dialog->Post1->Posting());
}

void TestTicketDialog::clearAll()
{
    QVERIFY(showActive());
    typeTicket();
    urgent()->setChecked(true);
    category()->setCurrentIndex(9);
    // The focus is put on Clear All first, so the move to the category below can only come from
    // the clearing.
    button("BitBtn4")->setFocus(Qt::OtherFocusReason);

    QTest::mouseClick(button("BitBtn4"), Qt::LeftButton);

    for (const char *name : {"nameedit", "emailedit", "secondaryedit", "domaincombo", "usernameedit",
                             "passwordedit", "subjectedit"})
        QVERIFY2(edit(name)->text().isEmpty(), name);
    QCOMPARE(question()->toPlainText(), QString());
    QVERIFY(!urgent()->isChecked());
    QCOMPARE(category()->currentIndex(), 0);
    // After clearing, the focus goes back to the first control in the tab order.
    QCOMPARE(QApplication::focusWidget(), category());
    // Clearing does not write the remembered fields; the empty config is still absent.
    QVERIFY(!QFile::exists(configPath()));
    QVERIFY(m_dialog->isVisible());

    // Typing the three required fields again lets the preview through.
    edit("emailedit")->setText(QStringLiteral("e@x.example"));
    edit("domaincombo")->setText(QStringLiteral("x.example"));
    question()->setPlainText(QStringLiteral("?"));
    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    QVERIFY(m_messages->errors.isEmpty());
    // The preview shows as one information box.
    QCOMPARE(m_messages->informations.size(), 1);
}

void TestTicketDialog::help()
{
    QVERIFY(showDialog());
    QTest::mouseClick(button("BitBtn5"), Qt::LeftButton);

    // Help shows one information box with the text below and leaves the dialog open.
    QCOMPARE(m_messages->informations,
             QStringList{QStringLiteral(
                 "Welcome to our fast trouble-ticket creator. Filling out \r\n"
                 "the form below will generate a tracking number for your support \r\n"
                 "issue. This form must be used for your initial contact with \r\n"
                 "technical support. \r\n"
                 "\r\n"
                 "Once you have opened your ticket, you must use your tracking \r\n"
                 "number when corresponding with technical support. Support will \r\n"
                 "be unable to assist you without a tracking number.")});
    QVERIFY(m_messages->errors.isEmpty());
    QVERIFY(m_dialog->isVisible());
}

void TestTicketDialog::preview_data()
{
    QTest::addColumn<QString>("field"); // the one field changed from the typed ticket
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    const QString head = QStringLiteral("Message Preview\r\n\r\n");
    // The typed ticket with the password replaced by seven stars, one for each character of "s3cr
    // et".
    const QString masked =
        QString::fromUtf8(Ticket).replace(QStringLiteral("P/W: s3cr et"), QStringLiteral("P/W: *******"));
    QTest::newRow("password masked") << ""
                                     << "" << head + masked;
    // An empty password leaves "P/W: " with nothing after it.
    QTest::newRow("empty password") << "passwordedit"
                                    << ""
                                    << head + QString(masked).replace(QStringLiteral("P/W: *******\r\n"), QStringLiteral("P/W: \r\n"));
    // Three characters give three stars; counted as UTF-8 bytes they would be five (1 + 2 + 2).
    QTest::newRow("one star per character") << "passwordedit"
                                            << "p\u00E4\u00DF"
                                            << head + QString(masked).replace(QStringLiteral("P/W: *******"), QStringLiteral("P/W: ***"));
    // The four optional fields can be empty; their lines stay, with nothing after the label.
    QTest::newRow("empty optional fields") << "optional"
                                           << ""
                                           << head
                                                  + "Problem: General Question\r\n"
                                                    "Domain: bobsite.example\r\n"
                                                    "Username: \r\n"
                                                    "P/W: \r\n"
                                                    "Name: \r\n"
                                                    "Email: ann@old.example\r\n"
                                                    "Secondary: \r\n"
                                                    "--------------\r\n"
                                                    "It is down.\r\n";
    // Each LF in the question becomes CR LF, and the empty line is kept.
    QTest::newRow("question of several lines")
        << "Memo1"
        << "Line one\n\nLine three"
        << head + QString(masked).replace(QStringLiteral("It is down."), QStringLiteral("Line one\r\n\r\nLine three"));
    // A CR LF is always added after the question, so a question ending in a line break ends the
    // message with two of them.
    QTest::newRow("question ending with a line break")
        << "Memo1"
        << "It is down.\n"
        << head + masked + "\r\n";
    // The initial question, left unchanged, passes the check and is sent as the question.
    QTest::newRow("initial question counts")
        << "initial"
        << ""
        << head + QString(masked).replace(QStringLiteral("It is down.\r\n"), QStringLiteral("Please use this space to include any specific error \r\n"
                                                                                            "messages you are receiving or any additional comments \r\n"
                                                                                            "or question you may have.\r\n"
                                                                                            "\r\n"
                                                                                            "Be sure to include all relevant URL's and filenames.\r\n"));
    // A single blank counts as a filled e-mail field and appears after the label as it is.
    QTest::newRow("blanks count as text") << "blanks"
                                          << ""
                                          << head + QString(masked).replace(QStringLiteral("Email: ann@old.example"), QStringLiteral("Email:  "));
}

void TestTicketDialog::preview()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    // Read before typeTicket replaces the question, so the "initial" row can put the starting text
    // back.
    const QString initial = question()->toPlainText();
    QVERIFY(showDialog());
    typeTicket();
    if (field == QLatin1String("optional")) {
        for (const char *name : {"usernameedit", "passwordedit", "nameedit", "secondaryedit"})
            edit(name)->clear();
    } else if (field == QLatin1String("initial")) {
        question()->setPlainText(initial);
    } else if (field == QLatin1String("blanks")) {
        edit("emailedit")->setText(QStringLiteral(" "));
    } else if (field == QLatin1String("Memo1")) {
        question()->setPlainText(value);
    } else if (!field.isEmpty()) {
        edit(field.toLatin1().constData())->setText(value);
    }

    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);

    QCOMPARE(m_messages->informations, QStringList{expected});
    QVERIFY(m_messages->errors.isEmpty());
    // The preview goes into a box, and the hidden second memo stays empty.
    QCOMPARE(child<QPlainTextEdit>("Memo2")->toPlainText(), QString());
    QVERIFY(m_dialog->isVisible());
    // Previewing never posts.
    QCOMPARE(m_sim->formMailRequests().size(), 0);
}

void TestTicketDialog::submitSendsTicket_data()
{
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("urgentChecked");
    QTest::addColumn<QString>("questionText"); // null: the initial question left as it is
    QTest::addColumn<QString>("sentSubject");
    QTest::addColumn<QString>("message");

    const QString ticket = QString::fromUtf8(Ticket);
    QTest::newRow("plain") << 0 << "Site down" << false << "It is down."
                           << "Site down" << ticket;
    // Urgent adds "URGENT - " to the subject, so an empty subject is sent as that prefix alone,
    // trailing blank included.
    QTest::newRow("urgent, empty subject")
        << 14 << "" << true << "It is down."
        << "URGENT - "
        << QString(ticket).replace(QStringLiteral("General Question"), QStringLiteral("Site Down"));
    QTest::newRow("urgent with subject")
        << 4 << "Card refused" << true << "It is down."
        << "URGENT - Card refused"
        << QString(ticket).replace(QStringLiteral("General Question"), QStringLiteral("Billing Issues"));
    // Index 15 is "Other"; the subject's "&", "=" and "%" must come through whole, so the
    // simulator's decoded pairs show they were escaped.
    QTest::newRow("question ends with a line break")
        << 15 << "Other & more = 100%" << false << "Line one\nLine two\n"
        << "Other & more = 100%"
        << QString(ticket)
               .replace(QStringLiteral("General Question"), QStringLiteral("Other"))
               .replace(QStringLiteral("It is down.\r\n"), QStringLiteral("Line one\r\nLine two\r\n\r\n"));
    QTest::newRow("initial question unchanged")
        << 0 << "Site down" << false << QString() << "Site down"
        << QString(ticket).replace(QStringLiteral("It is down.\r\n"),
                                   QStringLiteral("Please use this space to include any specific error \r\n"
                                                  "messages you are receiving or any additional comments \r\n"
                                                  "or question you may have.\r\n"
                                                  "\r\n"
                                                  "Be sure to include all relevant URL's and filenames.\r\n"));
}

void TestTicketDialog::submitSendsTicket()
{
    QFETCH(int, problem);
    QFETCH(QString, subject);
    QFETCH(bool, urgentChecked);
    QFETCH(QString, questionText);
    QFETCH(QString, sentSubject);
    QFETCH(QString, message);

    QVERIFY(m_sim->start());
    // Read before typeTicket replaces the question; a null row value puts this text back.
    const QString initial = question()->toPlainText();
    QVERIFY(showDialog());
    typeTicket();
    category()->setCurrentIndex(problem);
    edit("subjectedit")->setText(subject);
    urgent()->setChecked(urgentChecked);
    question()->setPlainText(questionText.isNull() ? initial : questionText);

    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);

    const QList<QJsonObject> requests = m_sim->formMailRequests();
    QCOMPARE(requests.size(), 1);
    // The form's five fields, in this order: name, from, to, subject, message.
    QCOMPARE(ProviderSim::pairs(requests[0]),
             QStringList({QStringLiteral("name=Ann Smith"), QStringLiteral("from=ann@old.example"),
                          QStringLiteral("to=") + QString::fromUtf8(ProviderEndpoints::SupportMailbox),
                          QStringLiteral("subject=") + sentSubject, QStringLiteral("message=") + message}));
    QVERIFY(m_messages->errors.isEmpty());
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    // One file was shown, the reply, and the dialog was hidden by then.
    QCOMPARE(m_shown, QStringList{replyPath()});
    QVERIFY(!m_visibleAtShow);
    QCOMPARE(statusText(), QString()); // the send has ended
    const QByteArray reply = readFile(replyPath());
    // The reply written to the file is the whole page, from the doctype to the closing tag.
    QVERIFY2(reply.startsWith("<!DOCTYPE html>") && reply.endsWith("</html>\n"), reply.constData());
    verifyRemembered(true);
}

void TestTicketDialog::previewOfHugeQuestionFitsScreen()
{
    // The real box this time: a 5 MB question must neither freeze the program nor give a box
    // taller than the screen with its OK button out of reach.
    MessageHandler *recorder = Messages::setHandler(nullptr);
    QVERIFY(showDialog());
    typeTicket();
    QString huge;
    // About five million characters, built up front so the growing string is not copied again and
    // again.
    huge.reserve(5 * 1024 * 1024);
    while (huge.size() < 5 * 1024 * 1024)
        huge += QStringLiteral("The site answers 500 on every page since the upgrade; line %1.\n").arg(huge.size());
    question()->setPlainText(huge);

    QElapsedTimer clock;
    qint64 longestGap = 0;
    qint64 lastTick = 0;
    QTimer ticker;
    qint64 shownAfter = -1;
    // Once the box is shown, the ticker notes the longest gap between ticks, which is how long the
    // event loop went unserved.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (shownAfter >= 0)
            longestGap = qMax(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    QRect boxFrame;
    QString boxText;
    int lastCount = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        // Waits for a visible modal window other than the dialog; the first sighting fixes when
        // and where the box appeared.
        if (!box || box == m_dialog.get() || !box->isVisible())
            return;
        if (shownAfter < 0) {
            shownAfter = clock.elapsed();
            boxFrame = box->frameGeometry();
        }
        // The whole preview ends up in the box (within ten seconds), then OK closes it.
        auto *text = box->findChild<QPlainTextEdit *>();
        const int count = text ? text->document()->characterCount() : 0;
        // Keeps waiting while the box holds no more than the question's length or is still
        // growing, for up to ten seconds.
        if (text && (count <= huge.size() || count != lastCount) && clock.elapsed() < 10000) {
            lastCount = count;
            return;
        }
        poll.stop();
        if (text)
            boxText = text->toPlainText();
        QPushButton *ok = nullptr;
        // The OK button is found by its text, ampersands removed; without one the box is closed
        // directly.
        for (QPushButton *b : box->findChildren<QPushButton *>()) {
            if (b->text().remove(QLatin1Char('&')) == QLatin1String("OK"))
                ok = b;
        }
        if (ok)
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->close();
    });
    clock.start();
    ticker.start(20);
    poll.start(100);
    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    // Taken after the click returns, that is once the box has closed.
    const qint64 total = clock.elapsed();
    ticker.stop();
    Messages::setHandler(recorder);

    // Within a second on an idle machine; the bound leaves room for a machine shared by parallel
    // builds and tests, and for the sanitizers' slowdown. Before the box was a scrolling one it
    // took over half a minute.
#if defined(__SANITIZE_ADDRESS__)
    const qint64 slowdown = 3;
#else
    const qint64 slowdown = 1;
#endif
    QVERIFY2(shownAfter >= 0 && shownAfter < 2000 * slowdown, qPrintable(QString::number(shownAfter)));
    // While the text goes into the open box, the program keeps answering.
    QVERIFY2(longestGap < 1000 * slowdown, qPrintable(QString::number(longestGap)));
    QVERIFY2(total < 10000, qPrintable(QString::number(total)));
    // The whole frame, title bar included, must lie within the screen's available area.
    const QRect screen = m_dialog->screen()->availableGeometry();
    QVERIFY2(screen.contains(boxFrame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(boxFrame.x()).arg(boxFrame.y()).arg(boxFrame.width()).arg(boxFrame.height())));
    // In the box the CR LF line ends read back as single LFs.
    QVERIFY2(boxText.startsWith(QStringLiteral("Message Preview\n\nProblem: General Question\n")),
             qPrintable(boxText.left(100)));
    // The question arrives whole after the separator, followed by the added line end.
    QVERIFY(boxText.endsWith(QStringLiteral("--------------\n") + huge + QLatin1Char('\n')));
    QVERIFY(m_dialog->isVisible());
}

void TestTicketDialog::previewThenSubmitSendSameMessage()
{
    QVERIFY(m_sim->start());
    QVERIFY(showDialog());
    typeTicket();
    // A tab and a closing line break are given, so both the preview and the post have to carry
    // them the same way.
    question()->setPlainText(QStringLiteral("Where is\n\tmy site?\n"));

    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);

    QCOMPARE(m_messages->informations.size(), 1);
    QString previewed = m_messages->informations[0];
    QVERIFY(previewed.startsWith(QStringLiteral("Message Preview\r\n\r\n")));
    // Takes off the preview's heading, leaving only the message.
    previewed.remove(0, int(qstrlen("Message Preview\r\n\r\n")));
    // Puts the real password back where the stars were, since only the preview masks it.
    previewed.replace(QStringLiteral("P/W: *******"), QStringLiteral("P/W: s3cr et"));
    const QList<QJsonObject> requests = m_sim->formMailRequests();
    QCOMPARE(requests.size(), 1);
    // Pair 4 is the message: what was previewed is exactly what was sent.
    QCOMPARE(ProviderSim::pairs(requests[0]).value(4), QStringLiteral("message=") + previewed);
}

void TestTicketDialog::modalSubmitShowsReply()
{
    // As the programs open it: modal, with remembered fields, typed into and sent with the mouse.
    TicketDefaults remembered;
    // The name is stored as the UTF-8 bytes for a letter beyond ASCII, to follow it through the
    // field and the post.
    remembered.name = "J\xC3\xB6rg";
    remembered.email = Email;
    remembered.domain = Domain;
    // Saved before exec, so the dialog shows with these fields filled in.
    SaveTicketDefaults(remembered);
    QVERIFY(m_sim->start());
    // A stale reply is left in place; the file that gets shown must hold the new answer.
    QVERIFY(writeFile(replyPath(), "an earlier reply"));

    QString focused;
    // A zero-delay shot runs once exec's event loop has started, with the dialog already shown.
    QTimer::singleShot(0, m_dialog.get(), [&] {
        // The remembered name sends the focus to the subject.
        QWidget *focus = m_dialog->focusWidget();
        focused = focus ? focus->objectName() : QStringLiteral("<none>");
        if (focus)
            QTest::keyClicks(focus, QStringLiteral("Help"));
        QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    });
    // exec returns only once the dialog has closed.
    const int result = m_dialog->exec();

    QCOMPARE(focused, QStringLiteral("subjectedit"));
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(m_shown, QStringList{replyPath()});
    // The path handed to the viewer is absolute.
    QVERIFY(QFileInfo(m_shown.value(0)).isAbsolute());
    const QByteArray reply = readFile(replyPath());
    QVERIFY2(reply.contains("Thank You"), reply.constData());
    const QList<QJsonObject> requests = m_sim->formMailRequests();
    QCOMPARE(requests.size(), 1);
    // The user's text goes as UTF-8 bytes, each escaped.
    const QString body = requests[0].value(QLatin1String("body")).toString();
    // The name's two UTF-8 bytes are each percent-escaped, "@" becomes %40 and blanks become "+".
    QVERIFY2(body.startsWith(QStringLiteral("name=J%C3%B6rg&from=ann%40old.example&to=")), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral(
                 "&subject=Help&message=Problem%3A+General+Question%0D%0ADomain%3A+bobsite.example%0D%0A")),
             qPrintable(body));
    // The name is saved back unchanged.
    QCOMPARE(LoadTicketDefaults().name, std::string("J\xC3\xB6rg"));
}

void TestTicketDialog::enterSubmits_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");

    QTest::newRow("Return in nameedit") << "nameedit" << int(Qt::Key_Return);
    QTest::newRow("Return in domaincombo") << "domaincombo" << int(Qt::Key_Return);
    // The keypad's Enter acts like Return.
    QTest::newRow("Enter in passwordedit") << "passwordedit" << int(Qt::Key_Enter);
    QTest::newRow("Return in subjectedit") << "subjectedit" << int(Qt::Key_Return);
}

void TestTicketDialog::enterSubmits()
{
    QFETCH(QString, target);
    QFETCH(int, key);

    QVERIFY(m_sim->start());
    QVERIFY(showActive());
    typeTicket();
    QLineEdit *field = edit(target.toLatin1().constData());
    field->setFocus(Qt::OtherFocusReason);
    // The default button takes Return or Enter pressed in any line edit.
    QTest::keyClick(field, Qt::Key(key));

    QCOMPARE(m_sim->formMailRequests().size(), 1);
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_shown.size(), 1);
}

void TestTicketDialog::returnInQuestionStartsLine()
{
    QVERIFY(m_sim->start());
    QVERIFY(showActive());
    typeTicket();
    question()->setFocus(Qt::OtherFocusReason);
    // The cursor is put at the end, so Return adds a line break after the text.
    question()->moveCursor(QTextCursor::End);
    QTest::keyClick(question(), Qt::Key_Return);

    // In the question Return starts a new line and neither submits nor closes.
    QCOMPARE(question()->toPlainText(), QStringLiteral("It is down.\n"));
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_sim->formMailRequests().isEmpty());
}

void TestTicketDialog::replyFileCannotBeCreated()
{
    QVERIFY(m_sim->start());
    // A directory at the reply's path makes the file impossible to create, while the post itself
    // goes through.
    QVERIFY(QDir().mkdir(replyPath()));
    QVERIFY(showDialog());
    typeTicket();

    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);

    QCOMPARE(m_sim->formMailRequests().size(), 1);
    // One error box; the dialog stays open, nothing is shown, and the remembered fields are not
    // written because the dialog never closes.
    QCOMPARE(m_messages->errors, QStringList{QStringLiteral("Cannot create file")});
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_shown.isEmpty());
    verifyTypedKept();
    verifyRemembered(false);
}

void TestTicketDialog::replyFileOwnerOnlyNeverThroughLink_data()
{
    QTest::addColumn<QString>("planted"); // what stands at r.htm once the post is under way

    QTest::newRow("nothing") << QString();
    QTest::newRow("link to a file of the user's") << QStringLiteral("file");
    QTest::newRow("link to a missing file") << QStringLiteral("missing");
}

void TestTicketDialog::replyFileOwnerOnlyNeverThroughLink()
{
    QFETCH(QString, planted);

    // The reply comes slowly, so that the link is planted after the dialog has cleared the old
    // reply file and before the new one is written.
    QVERIFY(m_sim->start({QStringLiteral("--fail"), QStringLiteral("slow"), QStringLiteral("--piece-bytes"),
                          QStringLiteral("200"), QStringLiteral("--pause-ms"), QStringLiteral("40")}));
    // The file a planted link points at; it is removed first, so the "missing" row has a link
    // pointing at nothing.
    const QString victim = m_work.filePath(QStringLiteral("victim.txt"));
    QFile::remove(victim);
    if (planted == QLatin1String("file"))
        QVERIFY(writeFile(victim, "the user's own file"));
    const QByteArray victimBefore = readFile(victim);
    QVERIFY(showDialog());
    typeTicket();
    // With nothing planted there is no link to wait for.
    bool linked = planted.isEmpty();
    if (!planted.isEmpty())
        after(150, [&] { linked = QFile::link(victim, replyPath()); });

    // Under umask 022 a file created with default modes can be read by group and others, so an
    // owner-only result comes from the dialog's own choice; the old mask is put back right after
    // the click.
    const mode_t umaskBefore = ::umask(022);
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    ::umask(umaskBefore);

    QVERIFY(linked);
    QVERIFY(m_messages->errors.isEmpty());
    QCOMPARE(m_shown, QStringList{replyPath()});
    const QFileInfo reply(replyPath());
    // The link is replaced by a plain file, not written through.
    QVERIFY(!reply.isSymLink());
    QVERIFY(reply.isFile());
    // The reply echoes the ticket, password and all: for the owner only.
    QVERIFY(readFile(replyPath()).contains(Password));
    // 0x7777 keeps Qt's permission bits; only read and write for the owner (Qt sets the Owner and
    // User flags as a pair) may remain.
    QCOMPARE(reply.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // The file the link pointed at is as it was, whether it existed or not.
    QCOMPARE(readFile(victim), victimBefore);
}

void TestTicketDialog::submitFails_data()
{
    // The fixture supplies the server, the failure and the start of the expected error message for
    // each row.
    addPostFailureRows();
}

void TestTicketDialog::submitFails()
{
    QFETCH(QString, server);
    QFETCH(QString, fail);
    QFETCH(QString, boxStart);

    // With no failure named the simulator is not started, so nothing answers at the server.
    if (!fail.isEmpty())
        QVERIFY(m_sim->start({QStringLiteral("--fail"), fail}));
    QVERIFY(writeFile(replyPath(), "an earlier reply"));
    // Each row sets the server the post goes to.
    m_dialog->Post1->Server = server;
    QVERIFY(showDialog());
    typeTicket();
    QString statusUnderBox = QStringLiteral("<no box>");
    // Notes the status text at the moment the error box comes up.
    m_messages->onMessage = [&](const QString &) { statusUnderBox = statusText(); };

    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);

    QCOMPARE(m_messages->errors.size(), 1);
    QVERIFY2(m_messages->errors[0].startsWith(boxStart), qPrintable(m_messages->errors[0]));
    QCOMPARE(statusUnderBox, QString()); // the send has ended: no "Sending Message.." behind the box
    QCOMPARE(statusText(), QString());
    QVERIFY(m_messages->informations.isEmpty());
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_shown.isEmpty());
    QVERIFY2(!QFile::exists(replyPath()), "the earlier reply is deleted before the post");
    // With nothing listening no request arrives; otherwise the single failed post is not repeated.
    QCOMPARE(m_sim->formMailRequests().size(), fail.isEmpty() ? 0 : 1); // sent once, never again
    verifyTypedKept();
    verifyRemembered(false);
}

void TestTicketDialog::silentServerTimesOut()
{
    QVERIFY(m_sim->start({QStringLiteral("--fail"), QStringLiteral("silent")}));
    // A one-second limit keeps the wait on the silent server short.
    m_dialog->Post1->ReceiveTimeout = 1000;
    QVERIFY(showDialog());
    typeTicket();

    // While the post waits, the status shows and the dialog takes input.
    QString status;
    bool posting = false;
    // 300 milliseconds in, the post is still waiting, so this shows what the dialog looks like and
    // takes in meanwhile.
    after(300, [&] {
        posting = m_dialog->Post1->Posting();
        status = statusText();
        edit("subjectedit")->clear();
        QTest::keyClicks(edit("subjectedit"), QStringLiteral("typed meanwhile"));
    });
    QElapsedTimer waited;
    waited.start();
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);

    QVERIFY(posting);
    QCOMPARE(status, QStringLiteral("Sending Message.."));
    // 900 rather than 1000 leaves room for timer slack.
    QVERIFY2(waited.elapsed() >= 900, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(m_messages->errors.size(), 1);
    QVERIFY(m_dialog->isVisible());
    // What was typed during the wait is kept after the time-out.
    QCOMPARE(edit("subjectedit")->text(), QStringLiteral("typed meanwhile"));
    QVERIFY(!QFile::exists(replyPath()));
    QVERIFY(m_shown.isEmpty());
    verifyRemembered(false);
}

void TestTicketDialog::closedWhileWaiting_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void TestTicketDialog::closedWhileWaiting()
{
    QFETCH(QString, how);

    QVERIFY(m_sim->start({QStringLiteral("--fail"), QStringLiteral("silent")}));
    // Twenty seconds, so the dialog can only be gone in time if closing cuts the wait short.
    m_dialog->Post1->ReceiveTimeout = 20000;
    QVERIFY(showActive());
    typeTicket();

    // Closes the dialog 300 milliseconds into the wait, in the chosen way.
    after(300, [&] { closeBy(how); });
    QElapsedTimer waited;
    waited.start();
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);

    // Returns well before the twenty-second limit, so the wait ended with the close.
    QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    QVERIFY(!m_dialog->Post1->Posting());
    // The one request had already reached the simulator before the close.
    QCOMPARE(m_sim->formMailRequests().size(), 1);
    QVERIFY(m_messages->errors.isEmpty());
    QVERIFY(m_shown.isEmpty());
    QVERIFY(!QFile::exists(replyPath()));
    // A close during the wait still writes the remembered fields, as every close does.
    verifyRemembered(true);
}

void TestTicketDialog::submitPressedTwice()
{
    QVERIFY(m_sim->start({QStringLiteral("--fail"), QStringLiteral("silent")}));
    // One and a half seconds, long enough for the second press to land while the first post still
    // waits.
    m_dialog->Post1->ReceiveTimeout = 1500;
    QVERIFY(showActive());
    typeTicket();

    bool pressedAgain = false;
    after(300, [&] {
        // Presses Submit again and then Return in the name field while the first post waits.
        QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
        QTest::keyClick(edit("nameedit"), Qt::Key_Return);
        pressedAgain = true;
    });
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);

    QVERIFY(pressedAgain);
    // Neither press starts a second post.
    QCOMPARE(m_sim->formMailRequests().size(), 1);
    QCOMPARE(m_messages->errors.size(), 1); // the one post timed out, once
    QVERIFY(m_dialog->isVisible());
}

// Creates the application object and runs every private slot above as a test.
QTEST_MAIN(TestTicketDialog)
#include "tst_ticketdialog.moc"
