// Unit3: the settings dialog (TForm3): loads the account when shown, checks and saves it.
#include "Unit3.h"
#include "ui_Unit3.h"

#include "AccountStore.h"
#include "Messages.h"
#include "PasswordEdit.h"
#include "WindowPlacement.h"

#include <QShowEvent>

#include <exception>

namespace tarvik {

namespace {

const char *const DomainMissing = "You must enter a domain name/IP address.";
const char *const UsernameMissing = "You must enter a username.";
const char *const PasswordMissing = "You must enter a password for this account";
const char *const SettingsSaved = "Thank you..\r\n\r\nSettings have been saved.";

// A value goes to config.ini as one line: a line break (pasted text) would add lines to the file.
const char *const DomainLineBreak = "The domain name/IP address must not contain a line break.";
const char *const UsernameLineBreak = "The username must not contain a line break.";
const char *const PasswordLineBreak = "The password must not contain a line break.";
// Every address is built on the domain as its host: a pasted web address keeps only that.
const char *const DomainNotHost =
    "The domain name/IP address \"%1\" is not a host name or an IPv4 address. Enter it as "
    "\"example.com\" or \"192.0.2.10\", without blanks.";
const char *const DomainHostKept =
    "The domain name/IP address held a web address: only its host name \"%1\" is kept.";

bool holdsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

} // namespace

TForm3::TForm3(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TForm3>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(422, 262);
    UseDialogBorder(this);

    UseStarPassword(ui->password);

    ConnectHandled(ui->Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    ConnectHandled(ui->Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
    ConnectHandled(ui->Button3, &QPushButton::clicked, this, &TForm3::Button3Click);
}

TForm3::~TForm3() = default;

void TForm3::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only when the program shows the dialog, not when the window system merely re-maps it.
    if (!event->spontaneous()) {
        CentreOnScreen(this);
        FormShow();
    }
}

void TForm3::FormShow()
{
    m_loaded = LoadAccountSettings();
    ui->domain->setText(FieldText(m_loaded.domain));
    ui->username->setText(FieldText(m_loaded.username));
    ui->password->setText(FieldText(m_loaded.password));
    ui->domain->setFocus(Qt::OtherFocusReason);
}

void TForm3::Button1Click()
{
    const QString domain = ui->domain->text();
    const QString username = ui->username->text();
    const QString password = ui->password->text();

    if (domain.isEmpty()) {
        Messages::information(QString::fromUtf8(DomainMissing), this);
        return;
    }
    if (username.isEmpty()) {
        Messages::information(QString::fromUtf8(UsernameMissing), this);
        return;
    }
    if (password.isEmpty()) {
        Messages::information(QString::fromUtf8(PasswordMissing), this);
        return;
    }
    // Checked before anything is written, so a refused value leaves the file as it was.
    if (holdsLineBreak(domain)) {
        Messages::error(QString::fromUtf8(DomainLineBreak), this);
        return;
    }
    if (holdsLineBreak(username)) {
        Messages::error(QString::fromUtf8(UsernameLineBreak), this);
        return;
    }
    if (holdsLineBreak(password)) {
        Messages::error(QString::fromUtf8(PasswordLineBreak), this);
        return;
    }

    // A value too long to store gets its own message from the save.
    QString host = domain;
    if (CheckStoredValue(StoredText(domain, m_loaded.domain)) == ValueFault::None) {
        switch (DomainHost(domain, host)) {
        case DomainForm::Host:
            break;
        case DomainForm::Address:
            ui->domain->setText(host);
            Messages::information(QString::fromUtf8(DomainHostKept).arg(host), this);
            break;
        case DomainForm::Invalid:
            Messages::error(QString::fromUtf8(DomainNotHost).arg(domain), this);
            ui->domain->setFocus(Qt::OtherFocusReason);
            return;
        }
    }

    AccountSettings account;
    account.domain = StoredText(host, m_loaded.domain);
    account.username = StoredText(username, m_loaded.username);
    account.password = StoredText(password, m_loaded.password);
    // An error here ends the handler at the boundary: its text is shown, the dialog stays open.
    SaveAccountSettings(account);
    Messages::information(QString::fromUtf8(SettingsSaved), this);
    hide();
}

void TForm3::Button2Click()
{
    hide();
}

void TForm3::Button3Click()
{
    hide();
    if (lostKeyHandler)
        lostKeyHandler();
}

} // namespace tarvik
