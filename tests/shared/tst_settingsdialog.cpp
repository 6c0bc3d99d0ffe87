// Tests of the settings dialog (TForm3): loading on show, the checks and the save, keys and focus.
#include "AccountStore.h"
#include "Fonts.h"
#include "FormChecks.h"
#include "FullDisk.h"
#include "Messages.h"
#include "TestFiles.h"
#include "Unit3.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tarvik;
using namespace testsupport;

namespace {

// Saves an account through the store's own save routine, so the file holds what the program itself
// would write, with the password in its saved form. The tests that call this then read the account
// back through the dialog.
void saveAccount(const char *domain, const char *username, const char *password)
{
    AccountSettings a;
    a.domain = domain;
    a.username = username;
    a.password = password;
    SaveAccountSettings(a);
}

// An account already on file, its password in the clear as a user may have written it.
const QByteArray OnFile = "[Account Information]\r\n"
                          "domain=old.example\r\n"
                          "username=olduser\r\n"
                          "p=oldpass\r\n"
                          "[Ticket]\r\n"
                          "name=Ann\r\n";

// This is the information shown after every successful save. Tests compare the recorded
// informations against exactly this text, so a change of wording must be made here as well.
const char *const ThankYou = "Thank you..\r\n\r\nSettings have been saved.";

} // namespace

// Every slot runs against a fresh dialog and message recorder made in init and destroyed in
// cleanup. No test sees another test's typing, visibility or config file.
class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void controls_data();
    void controls();
    void labelsNotClipped();
    void showLoadsAccount();
    void showWhileVisibleKeepsTyped();
    void emptyField_data();
    void emptyField();
    void saveWritesAccount();
    void blanksOnlyDomainSavedButNotConfigured();
    void closeDiscardsTyped();
    void enterSaves_data();
    void enterSaves();
    void hideWithoutSaving_data();
    void hideWithoutSaving();
    void valueRefused_data();
    void valueRefused();
    void pastedAddressKeepsHost_data();
    void pastedAddressKeepsHost();
    void codePageTextsKeepTheirBytes_data();
    void codePageTextsKeepTheirBytes();
    void readOnlyConfig();
    void fullDiskNamed();
    void lostKey();
    void tabOrder_data();
    void tabOrder();
    void labelsLeadToEdits_data();
    void labelsLeadToEdits();

private:
    // Looks up a named child of the dialog through requireChild. Test bodies use this and edit()
    // for every control they drive.
    template<class T>
    T *child(const char *name) const { return requireChild<T>(m_dialog.get(), name); }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(name); }
    // Tests that send keys (Enter, Esc, Tab, Alt) use showActive, and all the others use
    // showDialog.
    bool showDialog() { return showExposed(m_dialog.get()); }
    bool showActive() { return testsupport::showActive(m_dialog.get()); }
    void typeAccount(const QString &domain, const QString &username, const QString &password);

    // This folder is set as XDG_CONFIG_HOME for the whole run and lives as long as the test
    // object. QTemporaryDir removes it when it is destroyed.
    QTemporaryDir m_userConfig;
    // The recorder is declared before the dialog, so on destruction the dialog goes first,
    // matching the order cleanup uses.
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<TForm3> m_dialog;
};

void TestSettingsDialog::initTestCase()
{
    // The per-user protection key goes to a folder of this run, never to the real user's.
    QVERIFY(m_userConfig.isValid());
    // This is set in initTestCase, before any slot makes a dialog or saves an account, so every
    // save in the run finds the temporary folder in the environment.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_userConfig.path()));
    // As the programs do at start-up, so the form is measured with the fonts it is shown in.
    InstallFontSubstitutions();
}

void TestSettingsDialog::init()
{
    // Removes any config file before the dialog is made, so each test starts with none and writes
    // the one it needs.
    removeConfig();
    // The tests read the recorder's informations and errors lists to learn which message boxes the
    // dialog raised, and in what order.
    m_messages = std::make_unique<MessageRecorder>();
    m_dialog = std::make_unique<TForm3>();
}

void TestSettingsDialog::cleanup()
{
    // Destroys the dialog before the recorder, the reverse of init, so the dialog never outlives
    // the recorder that collects its messages.
    m_dialog.reset();
    m_messages.reset();
    removeConfig();
}

void TestSettingsDialog::typeAccount(const QString &domain, const QString &username, const QString &password)
{
    // setText puts each value in at once without key events, the way a paste would. This lets rows
    // carry line breaks and very long values.
    edit("domain")->setText(domain);
    edit("username")->setText(username);
    edit("password")->setText(password);
}

void TestSettingsDialog::form()
{
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Settings"));
    // Size, minimum and maximum are all the same, so the dialog cannot be resized.
    QCOMPARE(m_dialog->size(), QSize(422, 262));
    QCOMPARE(m_dialog->minimumSize(), QSize(422, 262));
    QCOMPARE(m_dialog->maximumSize(), QSize(422, 262));

    const Qt::WindowFlags flags = m_dialog->windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(m_dialog->windowType(), Qt::Window); // made without an owner: a window of its own
    QVERIFY(!m_dialog->isModal());

    QCOMPARE(m_dialog->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(m_dialog->font().pointSize(), 8);
    QCOMPARE(child<QLabel>("Label1")->font().pointSize(), 7);
    QVERIFY(child<QLabel>("Label5")->wordWrap());
    QVERIFY(child<QLabel>("Label4")->wordWrap());

    // Of the three buttons, only Button1 (Save Settings) is the default.
    QVERIFY(child<QPushButton>("Button1")->isDefault());
    QVERIFY(!child<QPushButton>("Button2")->isDefault());
    QVERIFY(!child<QPushButton>("Button3")->isDefault());

    // The password shows a star for every character.
    QCOMPARE(edit("password")->echoMode(), QLineEdit::Password);
    // "abc de" has six characters, so six stars are expected; the blank is masked like the rest.
    edit("password")->setText(QStringLiteral("abc de"));
    QCOMPARE(edit("password")->displayText(), QStringLiteral("******"));

    // Centred on the screen whenever it is shown.
    m_dialog->move(0, 0);
    QVERIFY(showDialog());
    // offCentre returns an empty string when the dialog is centred, otherwise a description that
    // becomes the failure message. clipping and reachesIntoBuddy below follow the same pattern.
    const QString off = offCentre(m_dialog.get());
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

void TestSettingsDialog::controls_data()
{
    // Each row pairs an object name with its expected text. The "&" marks the mnemonic letter that
    // labelsLeadToEdits presses with Alt.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label5") << "Label5"
                            << "Specify your domain name, username and password. This information was given "
                               "to you after signup. If you have lost this information, click on \"Lost Key\".";
    QTest::newRow("Label4") << "Label4"
                            << "If your domain is in the process of being transferred, please use the IP "
                               "address supplied in your welcome email.";
    QTest::newRow("Label3") << "Label3"
                            << "&Domain/IP:";
    QTest::newRow("Label1") << "Label1"
                            << "Example: brellic.example OR 192.0.2.10";
    QTest::newRow("Label6") << "Label6"
                            << "&Username";
    QTest::newRow("Label2") << "Label2"
                            << "&Password:";
    QTest::newRow("Button1") << "Button1"
                             << "&Save Settings";
    QTest::newRow("Button3") << "Button3"
                             << "&Lost Key";
    QTest::newRow("Button2") << "Button2"
                             << "&Close";
}

void TestSettingsDialog::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    // A missing widget fails QVERIFY2 with its object name as the message.
    QWidget *widget = m_dialog->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(shownText(widget), text);
}

void TestSettingsDialog::labelsNotClipped()
{
    QVERIFY(showDialog());
    const QList<QLabel *> labels = m_dialog->findChildren<QLabel *>();
    // Exactly six labels are expected, so an added label fails the count before any clipping is
    // checked.
    QCOMPARE(labels.size(), 6);
    for (QLabel *label : labels) {
        const QString clipped = clipping(label);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped));
        // Nothing overlaps the edit to the right of a caption.
        const QString overlap = reachesIntoBuddy(label);
        QVERIFY2(overlap.isEmpty(), qPrintable(overlap));
    }
}

void TestSettingsDialog::showLoadsAccount()
{
    saveAccount("b\xC3\xBC"
                "cher.example",
                "j\xC3\xBCrgen", "s3cret:@ pw");
    // Stale text is put in before showing; the load on show must replace all three fields.
    typeAccount(QStringLiteral("stale"), QStringLiteral("stale"), QStringLiteral("stale"));

    QVERIFY(showDialog());
    QCOMPARE(edit("domain")->text(), QStringLiteral("b\u00FCcher.example"));
    QCOMPARE(edit("username")->text(), QStringLiteral("j\u00FCrgen"));
    QCOMPARE(edit("password")->text(), QStringLiteral("s3cret:@ pw"));
    // After showing, focus is in the domain edit.
    QCOMPARE(m_dialog->focusWidget(), edit("domain"));
    QVERIFY(m_messages->informations.isEmpty());
    QVERIFY(m_messages->errors.isEmpty());

    // A file without the account empties the edits.
    m_dialog->hide();
    // This file has a Ticket section but no account section at all.
    QVERIFY(writeFile(configPath(), "[Ticket]\r\nname=Ann\r\n"));
    QVERIFY(showDialog());
    QCOMPARE(edit("domain")->text(), QString());
    QCOMPARE(edit("username")->text(), QString());
    QCOMPARE(edit("password")->text(), QString());
}

void TestSettingsDialog::showWhileVisibleKeepsTyped()
{
    QVERIFY(writeFile(configPath(), OnFile));
    QVERIFY(showDialog());
    QCOMPARE(edit("domain")->text(), QStringLiteral("old.example"));
    edit("domain")->setText(QStringLiteral("typed.example"));
    // The account on file changes while the dialog is visible and holds typed text.
    saveAccount("other.example", "otheruser", "otherpass"); // the other program saves meanwhile

    // Showing an already visible dialog does not reload it. The domain keeps the typed text, and
    // the username keeps "olduser" rather than "otheruser", proving the file was not read again.
    m_dialog->show(); // as a menu command shows it again
    QCOMPARE(edit("domain")->text(), QStringLiteral("typed.example"));
    QCOMPARE(edit("username")->text(), QStringLiteral("olduser"));

    // Shown again after hiding, it reads the file afresh.
    m_dialog->hide();
    // After a hide, show reads the newer file, so the values saved meanwhile appear.
    QVERIFY(showDialog());
    QCOMPARE(edit("domain")->text(), QStringLiteral("other.example"));
    QCOMPARE(edit("password")->text(), QStringLiteral("otherpass"));
}

void TestSettingsDialog::emptyField_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    const QString domainMessage = QStringLiteral("You must enter a domain name/IP address.");
    const QString usernameMessage = QStringLiteral("You must enter a username.");
    // The password message has no final full stop, and the comparison is exact.
    const QString passwordMessage = QStringLiteral("You must enter a password for this account");

    // When several fields are empty, only one message appears, checked in the order domain,
    // username, password. "all empty" gets the domain message, and "username and password empty"
    // gets the username message.
    QTest::newRow("all empty") << ""
                               << ""
                               << "" << domainMessage;
    QTest::newRow("domain empty") << ""
                                  << "bob"
                                  << "pw" << domainMessage;
    QTest::newRow("username and password empty") << "bobsite.example"
                                                 << ""
                                                 << "" << usernameMessage;
    QTest::newRow("username empty") << "bobsite.example"
                                    << ""
                                    << "pw" << usernameMessage;
    QTest::newRow("password empty") << "bobsite.example"
                                    << "bob"
                                    << "" << passwordMessage;
}

void TestSettingsDialog::emptyField()
{
    QFETCH(QString, domain);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, message);

    // The known file contents are written first, so a refused save can be checked byte for byte
    // against them.
    QVERIFY(writeFile(configPath(), OnFile));
    QVERIFY(showDialog());
    typeAccount(domain, username, password);

    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);

    // An empty field is reported as a single information with no error. Refused values in
    // valueRefused go to errors instead.
    QCOMPARE(m_messages->informations, QStringList{message});
    QVERIFY(m_messages->errors.isEmpty());
    QCOMPARE(readFile(configPath()), OnFile);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(edit("domain")->text(), domain);
    QCOMPARE(edit("username")->text(), username);
    QCOMPARE(edit("password")->text(), password);
}

void TestSettingsDialog::saveWritesAccount()
{
    QVERIFY(writeFile(configPath(), OnFile));
    QVERIFY(showDialog());
    bool visibleWhenThanked = false;
    // onMessage runs as each message is recorded and captures visibility at that moment. The
    // thank-you is therefore raised while the dialog is still shown, and the hide comes after it.
    m_messages->onMessage = [&](const QString &) { visibleWhenThanked = m_dialog->isVisible(); };

    // The fields are cleared so the key clicks below append to empty text instead of the loaded
    // values.
    for (const char *name : {"domain", "username", "password"})
        edit(name)->clear();
    // keyClicks sends one key event per character, unlike typeAccount's setText.
    QTest::keyClicks(edit("domain"), QStringLiteral("bobsite.example"));
    QTest::keyClicks(edit("username"), QStringLiteral("bob"));
    QTest::keyClicks(edit("password"), QStringLiteral("S3cret pw"));
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);

    QCOMPARE(m_messages->informations, QStringList{QString::fromLatin1(ThankYou)});
    QVERIFY(m_messages->errors.isEmpty());
    QVERIFY(visibleWhenThanked);
    QVERIFY(!m_dialog->isVisible());

    const AccountSettings saved = LoadAccountSettings();
    QCOMPARE(saved.domain, std::string("bobsite.example"));
    QCOMPARE(saved.username, std::string("bob"));
    QCOMPARE(saved.password, std::string("S3cret pw"));
    // After a save with all three fields filled, AccountComplete reports true.
    QVERIFY(AccountComplete());
    const QByteArray bytes = readFile(configPath());
    // Neither the new nor the old password appears in the file as typed: the value after "p=" is
    // in its saved form.
    QVERIFY2(!bytes.contains("S3cret pw") && !bytes.contains("oldpass"), bytes.constData());
    // The account section is written first, in the order domain, username, p. The Ticket section
    // from the old file is kept after it.
    QVERIFY2(bytes.startsWith("[Account Information]\r\ndomain=bobsite.example\r\nusername=bob\r\np="),
             bytes.constData());
    QVERIFY(bytes.endsWith("[Ticket]\r\nname=Ann\r\n"));
}

void TestSettingsDialog::blanksOnlyDomainSavedButNotConfigured()
{
    QVERIFY(showDialog());
    // The domain here is three blanks. The empty check lets it through and the save goes ahead,
    // yet AccountComplete then reports false. A blank inside a name, as in valueRefused, is
    // refused instead.
    typeAccount(QStringLiteral("   "), QStringLiteral("bob"), QStringLiteral("pw"));
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);

    QCOMPARE(m_messages->informations, QStringList{QString::fromLatin1(ThankYou)});
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(QFile::exists(configPath()));
    QVERIFY(!AccountComplete());
}

void TestSettingsDialog::closeDiscardsTyped()
{
    QVERIFY(writeFile(configPath(), OnFile));
    QVERIFY(showDialog());
    typeAccount(QStringLiteral("typed.example"), QStringLiteral("typed"), QStringLiteral("typedpw"));

    // Button2 (Close) hides the dialog without writing the file and without any message.
    QTest::mouseClick(child<QPushButton>("Button2"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(readFile(configPath()), OnFile);
    QVERIFY(m_messages->informations.isEmpty());

    // Showing again reloads the old values, so the typed text is gone.
    QVERIFY(showDialog());
    QCOMPARE(edit("domain")->text(), QStringLiteral("old.example"));
    QCOMPARE(edit("username")->text(), QStringLiteral("olduser"));
    QCOMPARE(edit("password")->text(), QStringLiteral("oldpass"));
}

void TestSettingsDialog::enterSaves_data()
{
    QTest::addColumn<QString>("editName");
    // The key is stored as an int and cast back to Qt::Key in enterSaves.
    QTest::addColumn<int>("key");

    QTest::newRow("Return in domain") << "domain" << int(Qt::Key_Return);
    QTest::newRow("Return in username") << "username" << int(Qt::Key_Return);
    // Key_Enter is the keypad key, so both Return and Enter are covered.
    QTest::newRow("Enter in password") << "password" << int(Qt::Key_Enter);
}

void TestSettingsDialog::enterSaves()
{
    QFETCH(QString, editName);
    QFETCH(int, key);

    QVERIFY(showActive());
    typeAccount(QStringLiteral("bobsite.example"), QStringLiteral("bob"), QStringLiteral("pw"));
    QLineEdit *target = edit(editName.toLatin1().constData());
    // Focus is set on the target edit so the key press starts from that field.
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));

    QCOMPARE(m_messages->informations, QStringList{QString::fromLatin1(ThankYou)});
    QVERIFY(!m_dialog->isVisible());
    // Reading back the username shows that the file was written, not just that the message
    // appeared.
    QCOMPARE(LoadAccountSettings().username, std::string("bob"));
}

void TestSettingsDialog::hideWithoutSaving_data()
{
    QTest::addColumn<bool>("escape");

    QTest::newRow("Esc") << true;
    // The "close box" row calls close() as the window's close button would.
    QTest::newRow("close box") << false;
}

void TestSettingsDialog::hideWithoutSaving()
{
    QFETCH(bool, escape);

    QVERIFY(writeFile(configPath(), OnFile));
    QVERIFY(showActive());
    typeAccount(QStringLiteral("typed.example"), QStringLiteral("typed"), QStringLiteral("typedpw"));
    if (escape)
        QTest::keyClick(edit("username"), Qt::Key_Escape);
    else
        QVERIFY(m_dialog->close());

    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(readFile(configPath()), OnFile);
    QVERIFY(m_messages->informations.isEmpty());
    QVERIFY(m_messages->errors.isEmpty());

    // Only hidden: it can be shown again and loads the file.
    QVERIFY(showDialog());
    QCOMPARE(edit("domain")->text(), QStringLiteral("old.example"));
}

void TestSettingsDialog::valueRefused_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");

    // Each of these values holds a line break followed by text such as "[Ticket]" or "p=x".
    // Written as is, that text would land on a line of its own in the file.
    QTest::newRow("LF in domain") << "domain"
                                  << "bobsite.example\n[Ticket]"
                                  << "The domain name/IP address must not contain a line break.";
    QTest::newRow("CR in username") << "username"
                                    << "bob\rp=x"
                                    << "The username must not contain a line break.";
    QTest::newRow("CR LF in password") << "password"
                                       << "pw\r\n"
                                       << "The password must not contain a line break.";
    // A value longer than a read returns would be read back cut.
    QTest::newRow("100,000-character domain") << "domain" << QString(100000, QLatin1Char('d'))
                                              << "The domain is too long to be saved.";
    QTest::newRow("5,000-character username") << "username" << QString(5000, QLatin1Char('u'))
                                              << "The username is too long to be saved.";
    // These are 1,024 characters of U+00E9, each two bytes in UTF-8, so 2,048 bytes; the row name
    // counts bytes, not characters.
    QTest::newRow("2,048 bytes of UTF-8 in domain") << "domain" << QString(1024, QChar(0xE9))
                                                    << "The domain is too long to be saved.";
    QTest::newRow("1,485-character password") << "password" << QString(1485, QLatin1Char('p'))
                                              << "The password is too long to be saved.";
    // Every address is built on the domain: one that cannot be a host is refused before saving.
    auto notHost = [](const char *value) {
        return QStringLiteral("The domain name/IP address \"%1\" is not a host name or an IPv4 address. "
                              "Enter it as \"example.com\" or \"192.0.2.10\", without blanks.")
            .arg(QString::fromUtf8(value));
    };
    // One row per value: a blank inside the name, a scheme with no host, an empty host before a
    // path, underscore and dollar characters, labels starting or ending with a hyphen, an empty
    // label, an octet above 255, only three parts, a bracketed IPv6 literal, and a mailto with a
    // blank.
    for (const char *value : {"qa site.example", "http://", "http:///path", "qa_site.example$", "-qa.example",
                              "qa-.example", "a..example", "999.0.2.10", "192.0.2", "http://[::1]:2082/",
                              "mailto:bob@qa-site.example x"}) {
        QTest::newRow(value) << "domain" << value << notHost(value);
    }
    // A single label of 64 characters, one more than a DNS label may hold.
    QTest::newRow("64-character label") << "domain" << QString(64, QLatin1Char('a')) + QStringLiteral(".example")
                                        << notHost(qPrintable(QString(64, QLatin1Char('a')) + QStringLiteral(".example")));
}

void TestSettingsDialog::valueRefused()
{
    QFETCH(QString, editName);
    QFETCH(QString, value);
    QFETCH(QString, message);

    QVERIFY(writeFile(configPath(), OnFile));
    QVERIFY(showDialog());
    typeAccount(QStringLiteral("bobsite.example"), QStringLiteral("bob"), QStringLiteral("pw"));
    QLineEdit *target = edit(editName.toLatin1().constData());
    target->setText(value); // as pasted
    // setText cuts text at the edit's maxLength, so value is cut the same way. Both compares then
    // expect what the edit really holds; when the value fits, truncate changes nothing.
    value.truncate(target->maxLength());
    QCOMPARE(target->text(), value);

    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);

    // Refused values go to errors, unlike empty fields, which go to informations.
    QCOMPARE(m_messages->errors, QStringList{message});
    QVERIFY(m_messages->informations.isEmpty());
    QCOMPARE(readFile(configPath()), OnFile);
    QVERIFY(m_dialog->isVisible());
    // The edit keeps the refused text so it can be corrected in place.
    QCOMPARE(target->text(), value);
}

void TestSettingsDialog::pastedAddressKeepsHost_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("host"); // saved, and shown in the field; null: kept as typed, unannounced

    QTest::newRow("address with a slash") << "http://qa-site.example/"
                                          << "qa-site.example";
    QTest::newRow("everything around the host")
        << "https://bob:pw@qa-site.example:2083/frontend/x.html?a=1#top"
        << "qa-site.example";
    QTest::newRow("host, port and path") << "qa-site.example:2082/frontend/"
                                         << "qa-site.example";
    QTest::newRow("IPv4 address with scheme") << "HTTP://192.0.2.10:2082/"
                                              << "192.0.2.10";
    QTest::newRow("user at host") << "bob@qa-site.example"
                                  << "qa-site.example";
    QTest::newRow("international name") << QStringLiteral("http://b\u00fccher.example/")
                                        << QStringLiteral("b\u00fccher.example");
    // Rows with a null host expect no notice and the value saved exactly as typed, including the
    // trailing root dot in the last row.
    QTest::newRow("plain name") << "qa-site.example" << QString();
    QTest::newRow("plain international name") << QStringLiteral("b\u00fccher.example") << QString();
    QTest::newRow("plain IPv4 address") << "192.0.2.10" << QString();
    QTest::newRow("fully qualified with the root") << "qa-site.example." << QString();
}

void TestSettingsDialog::pastedAddressKeepsHost()
{
    QFETCH(QString, pasted);
    QFETCH(QString, host);

    QVERIFY(showDialog());
    typeAccount(pasted, QStringLiteral("bob"), QStringLiteral("pw"));
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);

    QStringList told;
    if (!host.isNull()) {
        // The notice about the kept host is recorded before the thank-you, and both are
        // informations.
        told << QStringLiteral("The domain name/IP address held a web address: only its host name \"%1\" is kept.")
                    .arg(host);
    }
    told << QString::fromLatin1(ThankYou);
    QCOMPARE(m_messages->informations, told);
    QVERIFY(m_messages->errors.isEmpty());
    // The saved domain is the host when the pasted text was cut down, otherwise the pasted text
    // unchanged.
    const QString saved = host.isNull() ? pasted : host;
    QCOMPARE(QString::fromStdString(LoadAccountSettings().domain), saved);
    QCOMPARE(QString::fromStdString(WebmailUrl(LoadAccountSettings())), QStringLiteral("http://") + saved + QStringLiteral("/webmail/"));
    // The edit shows the kept host, not what was pasted.
    QCOMPARE(edit("domain")->text(), saved);
}

void TestSettingsDialog::codePageTextsKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("username"); // on file
    QTest::addColumn<QByteArray>("password"); // on file, in the clear
    QTest::addColumn<QString>("shown");       // the username as the edit shows it
    QTest::addColumn<QString>("typed");       // typed over the username (null: left as shown)
    QTest::addColumn<QByteArray>("saved");    // the username saved

    // Written with code page 1252 on another system: not UTF-8, shown as Latin-1, kept as is.
    QTest::newRow("cp1252 left as shown") << QByteArray("J\xfcrgen\x80") << QByteArray("P\xe4ss\x9f\xa7")
                                          << QStringLiteral("J\u00fcrgen\u0080") << QString()
                                          << QByteArray("J\xfcrgen\x80");
    QTest::newRow("cp1252 typed over") << QByteArray("J\xfcrgen") << QByteArray("P\xe4ss")
                                       << QStringLiteral("J\u00fcrgen") << QStringLiteral("J\u00fcrgen2")
                                       << QByteArray("J\xc3\xbcrgen2");
    QTest::newRow("UTF-8 left as shown") << QByteArray("J\xc3\xbcrgen") << QByteArray("P\xc3\xa4ss")
                                         << QStringLiteral("J\u00fcrgen") << QString()
                                         << QByteArray("J\xc3\xbcrgen");
}

void TestSettingsDialog::codePageTextsKeepTheirBytes()
{
    QFETCH(QByteArray, username);
    QFETCH(QByteArray, password);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QByteArray, saved);

    // The file is written with raw bytes, including the password in the clear after "p=".
    QVERIFY(writeFile(configPath(), "[Account Information]\r\ndomain=old.example\r\nusername=" + username
                                        + "\r\np=" + password + "\r\n"));
    QVERIFY(showDialog());
    QCOMPARE(edit("username")->text(), shown);
    // A null typed value leaves the username as loaded, so its bytes from the file are what the
    // save must keep.
    if (!typed.isNull())
        edit("username")->setText(typed);

    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);

    QCOMPARE(m_messages->informations, QStringList{QString::fromUtf8(ThankYou)});
    const QByteArray bytes = readFile(configPath());
    // The saved password line starts with "{", so the clear bytes are replaced. The username bytes
    // must be exactly saved: unchanged text keeps the file's bytes, and changed text is written as
    // UTF-8, as in the "cp1252 typed over" row.
    QVERIFY2(bytes.startsWith("[Account Information]\r\ndomain=old.example\r\nusername=" + saved + "\r\np={"),
             bytes.constData());
    const AccountSettings account = LoadAccountSettings();
    QCOMPARE(QByteArray::fromStdString(account.username), saved);
    // The password reads back as the original bytes even in the code page rows, though its edit
    // was never touched.
    QCOMPARE(QByteArray::fromStdString(account.password), password);
}

void TestSettingsDialog::readOnlyConfig()
{
    QVERIFY(writeFile(configPath(), OnFile));
    // Only read permissions remain, so writing the config fails.
    QVERIFY(QFile::setPermissions(configPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(showDialog());
    typeAccount(QStringLiteral("new.example"), QStringLiteral("newuser"), QStringLiteral("newpass"));

    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);

    // The error names the path with no reason appended, unlike fullDiskNamed, which adds the
    // reason after a colon.
    QCOMPARE(m_messages->errors, QStringList{QStringLiteral("Unable to write to ") + configPath()});
    QVERIFY(m_messages->informations.isEmpty());
    QVERIFY(m_dialog->isVisible());
    // What was typed stays in the edits, so the user can retry without typing again.
    QCOMPARE(edit("domain")->text(), QStringLiteral("new.example"));
    QCOMPARE(edit("password")->text(), QStringLiteral("newpass"));
    QCOMPARE(readFile(configPath()), OnFile);
}

// config.ini on a disk with no space left: the box gives the reason with the path, the dialog
// stays open with what was typed, and the file on disk is whole.
void TestSettingsDialog::fullDiskNamed()
{
    FullDisk disk;
    if (!disk.ready())
        QSKIP(qPrintable(disk.why()));
    const QString onDisk = disk.filePath(QStringLiteral("config.ini"));
    // The file is written before the disk is filled, so it exists whole before the save runs out
    // of space.
    QVERIFY(writeFile(onDisk, OnFile));
    QVERIFY(disk.fill());
    // QFile::link fails when a file already exists at the link path, so any config is removed
    // first.
    removeConfig();
    QVERIFY(QFile::link(onDisk, configPath())); // the file a link points to is the one written
    QVERIFY(showDialog());
    typeAccount(QStringLiteral("new.example"), QStringLiteral("newuser"), QStringLiteral("newpass"));

    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);

    // The message names configPath, the link, not onDisk, the file it points to.
    QCOMPARE(m_messages->errors,
             QStringList{QStringLiteral("Unable to write to ") + configPath() + ": No space left on the device"});
    QVERIFY(m_messages->informations.isEmpty());
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(edit("domain")->text(), QStringLiteral("new.example"));
    // The file on the full disk still has its old contents byte for byte.
    QCOMPARE(readFile(onDisk), OnFile);
    // Removes the link while the disk it points into still exists; disk is destroyed when the
    // function returns.
    removeConfig();
}

void TestSettingsDialog::lostKey()
{
    int calls = 0;
    // visibleAtCall starts true, so only a call made while the dialog is hidden turns it false.
    bool visibleAtCall = true;
    m_dialog->lostKeyHandler = [&] {
        ++calls;
        visibleAtCall = m_dialog->isVisible();
    };
    QVERIFY(writeFile(configPath(), OnFile));
    QVERIFY(showDialog());
    typeAccount(QStringLiteral("typed.example"), QStringLiteral("typed"), QStringLiteral("typedpw"));

    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);

    QCOMPARE(calls, 1);
    // The dialog is already hidden when the handler runs.
    QVERIFY(!visibleAtCall);
    QVERIFY(!m_dialog->isVisible());
    // Lost Key writes nothing, so the typed values never reach the file.
    QCOMPARE(readFile(configPath()), OnFile);
    QVERIFY(m_messages->informations.isEmpty());

    // Without a lost key dialog to open, the button still hides the dialog.
    m_dialog->lostKeyHandler = nullptr;
    QVERIFY(showDialog());
    QTest::mouseClick(child<QPushButton>("Button3"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
}

void TestSettingsDialog::tabOrder_data()
{
    // This is the focus order Tab must follow: the three edits, then Save Settings, Lost Key and
    // Close. tabOrder fetches the from and to columns made from this list.
    addTabCycleRows({"domain", "username", "password", "Button1", "Button3", "Button2"});
}

void TestSettingsDialog::tabOrder()
{
    QFETCH(QString, from);
    QFETCH(QString, to);

    QVERIFY(showActive());
    // tabFrom returns the name of the widget that gets focus after Tab is pressed in the named
    // one.
    QCOMPARE(tabFrom(m_dialog.get(), from), to);
}

void TestSettingsDialog::labelsLeadToEdits_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("editName");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("accessibleName");

    // Each row pairs a caption with its edit, the letter marked by "&" in the caption, and the
    // accessible name, which is the caption text without the "&".
    QTest::newRow("Domain/IP") << "Label3"
                               << "domain" << int(Qt::Key_D) << "Domain/IP:";
    QTest::newRow("Username") << "Label6"
                              << "username" << int(Qt::Key_U) << "Username";
    QTest::newRow("Password") << "Label2"
                              << "password" << int(Qt::Key_P) << "Password:";
}

void TestSettingsDialog::labelsLeadToEdits()
{
    QFETCH(QString, label);
    QFETCH(QString, editName);
    QFETCH(int, key);
    QFETCH(QString, accessibleName);

    QLineEdit *target = edit(editName.toLatin1().constData());
    // The caption's buddy is the edit it names, which is what lets the Alt letter move focus
    // there.
    QCOMPARE(child<QLabel>(label.toLatin1().constData())->buddy(), target);
    QCOMPARE(testsupport::accessibleName(target), accessibleName);

    QVERIFY(showActive());
    // Focus starts on Button2, so focus ending in the target can only come from the Alt key.
    QCOMPARE(focusAfterAlt(m_dialog.get(), child<QPushButton>("Button2"), key), target);
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
