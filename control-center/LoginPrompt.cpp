// LoginPrompt: the web view's own login box for a server or proxy that asks for a user and password.
#include "LoginPrompt.h"
#include "ui_LoginPrompt.h"

#include "PasswordEdit.h"

#include <QDialogButtonBox>
#include <QPushButton>

namespace tarvik::cc {

LoginPrompt::LoginPrompt(const QString &host, const QString &realm, bool proxy, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::LoginPrompt)
{
    ui->setupUi(this);
    messageLabel = ui->messageLabel;
    userEdit = ui->userEdit;
    passwordEdit = ui->passwordEdit;
    okButton = ui->buttonBox->button(QDialogButtonBox::Ok);
    cancelButton = ui->buttonBox->button(QDialogButtonBox::Cancel);
    okButton->setObjectName(QStringLiteral("okButton"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    UseStarPassword(passwordEdit);

    // The host and realm are the server's words: shown as plain text, never as markup.
    messageLabel->setTextFormat(Qt::PlainText);
    const QString who = proxy ? tr("The proxy %1 asks for a user name and password.").arg(host)
                              : tr("The server %1 asks for a user name and password.").arg(host);
    messageLabel->setText(realm.isEmpty() ? who : who + QLatin1Char('\n') + tr("It says: \"%1\"").arg(realm));

    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

LoginPrompt::~LoginPrompt()
{
    delete ui;
}

QString LoginPrompt::user() const
{
    return userEdit->text();
}

QString LoginPrompt::password() const
{
    return passwordEdit->text();
}

} // namespace tarvik::cc
