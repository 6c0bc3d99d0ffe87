// LoginPrompt: the web view's own login box for a server or proxy that asks for a user and password.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik::cc {

namespace Ui {
class LoginPrompt;
}

// Says who asks (the host, and the realm the server names) and takes a user name and a password
// (shown as "*"). OK answers the server; Cancel lets the browser show the server's own page.
class LoginPrompt : public QDialog {
    Q_OBJECT
public:
    // host: "host:port" of the server, or the proxy's host; proxy: whether a proxy asks.
    LoginPrompt(const QString &host, const QString &realm, bool proxy, QWidget *parent = nullptr);
    ~LoginPrompt() override;

    QString user() const;
    QString password() const;

    QLabel *messageLabel;
    QLineEdit *userEdit;
    QLineEdit *passwordEdit;
    QPushButton *okButton;
    QPushButton *cancelButton;

private:
    Ui::LoginPrompt *ui;
};

} // namespace tarvik::cc
