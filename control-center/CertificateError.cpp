// CertificateError: an untrusted certificate stops the load and explains itself; one click goes on.
#include "CertificateError.h"

#include "Messages.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSslCertificate>
#include <QStringList>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>

#include <memory>

namespace tarvik::cc {

namespace {

QUrl comparable(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

QByteArray fingerprintOf(const QWebEngineCertificateError &error)
{
    const QList<QSslCertificate> chain = error.certificateChain();
    return chain.isEmpty() ? QByteArray() : chain.first().digest(QCryptographicHash::Sha256);
}

QString hostAndPort(const QUrl &url)
{
    const int port = url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    return url.host() + QLatin1Char(':') + QString::number(port);
}

// What the engine's reason means, in plain words.
QString plainReason(QWebEngineCertificateError::Type type)
{
    switch (type) {
    case QWebEngineCertificateError::CertificateAuthorityInvalid:
        return QCoreApplication::translate("CertificateGuard",
                                           "The certificate was not issued by an authority this system trusts "
                                           "(a self-signed certificate is one of these).");
    case QWebEngineCertificateError::CertificateDateInvalid:
        return QCoreApplication::translate("CertificateGuard",
                                           "The certificate has expired or is not valid yet (see its dates "
                                           "below, and check this computer's clock).");
    case QWebEngineCertificateError::CertificateCommonNameInvalid:
        return QCoreApplication::translate("CertificateGuard",
                                           "The certificate was issued for another host name than the one "
                                           "asked for.");
    case QWebEngineCertificateError::CertificateRevoked:
        return QCoreApplication::translate("CertificateGuard", "The certificate has been revoked by its issuer.");
    default:
        return QCoreApplication::translate("CertificateGuard", "The certificate cannot be trusted.");
    }
}

QString dateText(const QDateTime &when)
{
    return when.isValid() ? when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")) : QStringLiteral("-");
}

QString row(const QString &name, const QString &value)
{
    return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(name.toHtmlEscaped(), value.toHtmlEscaped());
}

} // namespace

CertificateGuard::CertificateGuard(QWebEnginePage *page, QWidget *dialogParent)
    : QObject(page)
    , m_page(page)
    , m_dialogParent(dialogParent)
{
    connect(page, &QWebEnginePage::certificateError, this, &CertificateGuard::onCertificateError);
    connect(page, &QWebEnginePage::navigationRequested, this, &CertificateGuard::onNavigationRequested);
}

QString CertificateGuard::explanation(const QWebEngineCertificateError &error)
{
    const QUrl url = comparable(error.url());
    const QString host = url.host();
    const QList<QSslCertificate> chain = error.certificateChain();
    const QSslCertificate certificate = chain.isEmpty() ? QSslCertificate() : chain.first();
    const auto tr = [](const char *text) { return QCoreApplication::translate("CertificateGuard", text); };

    QString rows;
    rows += row(tr("Host"), hostAndPort(url));
    rows += row(tr("Address"), url.toString());
    rows += row(tr("What is wrong"), plainReason(error.type()));
    rows += row(tr("The engine's reason"), error.description());
    if (!certificate.isNull()) {
        QStringList names = certificate.subjectInfo(QSslCertificate::CommonName);
        for (const QString &name : certificate.subjectAlternativeNames().values()) {
            if (!names.contains(name))
                names << name;
        }
        rows += row(tr("Issued to"), names.join(QStringLiteral(", ")));
        const QString issuer = certificate.issuerDisplayName();
        rows += row(tr("Issued by"), certificate.isSelfSigned() ? issuer + tr(" (self-signed: by itself)") : issuer);
        rows += row(tr("Valid from"), dateText(certificate.effectiveDate()));
        rows += row(tr("Valid until"), dateText(certificate.expiryDate()));
        rows += row(tr("SHA-256 fingerprint"),
                    QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper()));
    } else {
        rows += row(tr("Certificate"), tr("none was shown"));
    }

    const QString goOn =
        error.isOverridable()
            ? QStringLiteral("<p>If you know this certificate (your own domain's, say) and trust it, you may "
                             "<a id=\"goOn\" href=\"%1\">go on to %2</a> (you will be asked once more). The choice "
                             "lasts until Tarvik ends; nothing is saved.</p>\n")
                  .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), host.toHtmlEscaped())
            : QStringLiteral("<p>This site does not allow going on with this certificate.</p>\n");

    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                          "<title>%1</title>\n"
                          "<style>body{font-family:sans-serif;margin:2em;max-width:48em}"
                          "th{text-align:left;padding-right:1em;vertical-align:top}"
                          "td{word-break:break-all}</style></head>\n"
                          "<body><h1>%1</h1>\n"
                          "<p>%2</p>\n<table>\n%3</table>\n"
                          "<p>%4</p>\n%5</body></html>\n")
        .arg(tr("Certificate not trusted: %1").arg(host).toHtmlEscaped(),
             tr("The secure connection to %1 was stopped before anything was sent: the certificate it showed "
                "cannot be trusted.")
                 .arg(host)
                 .toHtmlEscaped(),
             rows,
             tr("If you did not expect this, do not go on: someone may be passing as this site to read what "
                "you send it, passwords included.")
                 .toHtmlEscaped(),
             goOn);
}

void CertificateGuard::onCertificateError(const QWebEngineCertificateError &error)
{
    QWebEngineCertificateError answer = error;
    const QUrl url = comparable(error.url());
    const QByteArray fingerprint = fingerprintOf(error);
    const bool allowed = !m_allowedUrl.isEmpty() && url == m_allowedUrl && !fingerprint.isEmpty()
                         && fingerprint == m_allowedFingerprint && error.isOverridable();
    m_allowedUrl.clear();
    m_allowedFingerprint.clear();
    if (allowed) {
        // The user's "Go On" on the explanation of this very certificate: this load goes on.
        answer.acceptCertificate();
        return;
    }
    const QString html = explanation(error);
    answer.rejectCertificate();

    // A page's own load ends on the failed address: the explanation takes its place. A picture or
    // frame of the page from such a host is only left out.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(m_page, &QWebEnginePage::loadFinished, this, [this, once, url, fingerprint, html](bool) {
        disconnect(*once);
        if (comparable(m_page->url()) != url)
            return;
        m_failedUrl = url;
        m_failedFingerprint = fingerprint;
        showExplanation(html);
    });
}

void CertificateGuard::showExplanation(const QString &html)
{
    m_explanationUrl.clear();
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(m_page, &QWebEnginePage::loadFinished, this, [this, once](bool) {
        disconnect(*once);
        m_explanationUrl = m_page->url();
    });
    m_page->setHtml(html);
}

void CertificateGuard::onNavigationRequested(QWebEngineNavigationRequest &request)
{
    // Leaving the explanation for the address it is about: only the user's answer goes on.
    if (!request.isMainFrame() || m_explanationUrl.isEmpty() || m_page->url() != m_explanationUrl
        || comparable(request.url()) != m_failedUrl)
        return;
    request.reject();
    // Asked once the engine's call has returned: the box runs a loop of its own.
    QTimer::singleShot(0, this, &CertificateGuard::askToGoOn);
}

void CertificateGuard::askToGoOn()
{
    if (m_asking || m_explanationUrl.isEmpty() || m_page->url() != m_explanationUrl)
        return;
    m_asking = true;
    const QUrl url = m_failedUrl;
    const QByteArray fingerprint = m_failedFingerprint;
    Question question;
    question.icon = QMessageBox::Warning;
    question.title = tr("Certificate not trusted");
    question.text = tr("Go on to %1 although its certificate cannot be trusted?\n\n"
                       "Only do so if you know this certificate (your own domain's, for instance): "
                       "whatever you send may otherwise be read by someone passing as this site.")
                        .arg(url.host());
    question.objectName = QStringLiteral("certificateQuestion");
    enum { GoOn,
           Stay };
    question.answers = {{QMessageBox::NoButton, tr("&Go On"), QMessageBox::AcceptRole},
                        {QMessageBox::NoButton, tr("&Stay Here"), QMessageBox::RejectRole}};
    question.defaultAnswer = Stay;
    question.escapeAnswer = Stay;
    const QPointer<CertificateGuard> alive(this);
    const int answer = Messages::question(question, m_dialogParent);
    // The page (and this guard with it) goes when a new session starts meanwhile.
    if (!alive)
        return;
    m_asking = false;
    // The page may have gone elsewhere meanwhile: the answer is about the explanation only.
    if (answer != GoOn || m_page->url() != m_explanationUrl || m_failedUrl != url)
        return;
    m_allowedUrl = url;
    m_allowedFingerprint = fingerprint;
    m_explanationUrl.clear(); // the load below is the program's own
    // For that load only.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(m_page, &QWebEnginePage::loadFinished, this, [this, once](bool) {
        disconnect(*once);
        m_allowedUrl.clear();
        m_allowedFingerprint.clear();
    });
    m_page->setUrl(url);
}

} // namespace tarvik::cc
