// CertificateError: what the web view does with a site whose certificate cannot be trusted.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QWebEngineCertificateError;
class QWebEngineNavigationRequest;
class QWebEnginePage;
class QWidget;

namespace tarvik::cc {

// Watches one page. A certificate the system does not trust stops the connection before
// anything is sent to the site, and the page then shows what is wrong in words the user can
// read: the host, who the certificate was issued to and by, the dates it is valid between and
// the engine's reason. The page has one way on, its link "go on to <host>": following it (or any
// other way of leaving the explanation for that address: a script cannot tell a click from its
// own) asks the user in a box of the program, "Stay Here" being the default. Only "Go On" lets
// the next load of that address through with that very certificate (same fingerprint). The
// engine then keeps the choice in memory for this run; nothing is saved.
class CertificateGuard : public QObject {
    Q_OBJECT
public:
    // dialogParent: the window the question belongs to.
    CertificateGuard(QWebEnginePage *page, QWidget *dialogParent);

    // The explanation page for an error (HTML, UTF-8).
    static QString explanation(const QWebEngineCertificateError &error);

private:
    void onCertificateError(const QWebEngineCertificateError &error);
    void onNavigationRequested(QWebEngineNavigationRequest &request);
    void showExplanation(const QString &html);
    void askToGoOn();

    QWebEnginePage *m_page;
    QWidget *m_dialogParent;
    bool m_asking = false;
    // The explanation on screen: its own address, and the address and certificate it is about.
    QUrl m_explanationUrl;
    QUrl m_failedUrl;
    QByteArray m_failedFingerprint;
    // What the user's "Go On" allowed: one load of this address with this certificate.
    QUrl m_allowedUrl;
    QByteArray m_allowedFingerprint;
};

} // namespace tarvik::cc
