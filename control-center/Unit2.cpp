// Unit2: the web view, the control center's MDI child that shows every page.
#include "Unit2.h"
#include "ui_Unit2.h"

#include "FindBox.h"
#include "ProviderEndpoints.h"

#include <QAbstractButton>
#include <QAction>
#include <QAuthenticator>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <stdexcept>

namespace tarvik {

namespace {

const char *const InitialCaption = "Accessing Web";
const char *const InvalidAddressText = "The address is not a valid URL.";
const char *const HistoryRefusedText = "Unspecified error";

// Removes the user name and password from a text that is an address ("scheme://user:pw@host/..."),
// so that no text the user sees carries a password. Any other text comes back unchanged.
QString withoutUserInfo(const QString &text)
{
    const int schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0)
        return text;
    for (int i = 0; i < schemeEnd; ++i) {
        const QChar c = text.at(i);
        const bool schemeChar = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (i > 0 && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
                          || c == QLatin1Char('-') || c == QLatin1Char('.')));
        if (!schemeChar)
            return text;
    }
    const int authorityStart = schemeEnd + 3;
    int authorityEnd = text.size();
    for (int i = authorityStart; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
            authorityEnd = i;
            break;
        }
    }
    const int at = text.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (at < authorityStart)
        return text;
    return text.left(authorityStart) + text.mid(at + 1);
}

int defaultPort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url.port(443);
    if (scheme == QLatin1String("ftp"))
        return url.port(21);
    return url.port(80);
}

} // namespace

TForm2::TForm2(QWidget *parent)
    : QMdiSubWindow(parent), ui(new Ui::TForm2)
{
    setObjectName(QStringLiteral("TForm2"));
    auto *inner = new QWidget(this);
    ui->setupUi(inner);
    inner->setObjectName(QStringLiteral("TForm2Client"));
    setWidget(inner);

    browser = ui->browser;
    StatusBar1 = ui->StatusBar1;
    statusPanel = ui->statusPanel;
    StatusBar1->addWidget(statusPanel);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *notice = PopupMenu1->addAction(QString::fromUtf8(RightsNotice));
    notice->setEnabled(false);

    setWindowTitle(QString::fromLatin1(InitialCaption));
    resize(642, 411);

    // Local pages (the about page, the saved reply) may not read other local files.
    browser->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    browser->setContextMenuPolicy(Qt::CustomContextMenu);

    QWebEnginePage *page = browser->page();
    connect(page, &QWebEnginePage::linkHovered, this,
            [this](const QString &url) { browserStatusTextChange(withoutUserInfo(url)); });
    connect(page, &QWebEnginePage::loadProgress, this,
            [this](int progress) { browserProgressChange(progress, 100); });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool) { browserProgressChange(-1, 0); });
    connect(page, &QWebEnginePage::titleChanged, this,
            [this](const QString &title) { browserTitleChange(withoutUserInfo(title)); });

    QAction *backAction = page->action(QWebEnginePage::Back);
    QAction *forwardAction = page->action(QWebEnginePage::Forward);
    connect(backAction, &QAction::changed, this, [this, backAction] {
        browserCommandStateChange(CSC_NAVIGATEBACK, backAction->isEnabled());
    });
    connect(forwardAction, &QAction::changed, this, [this, forwardAction] {
        browserCommandStateChange(CSC_NAVIGATEFORWARD, forwardAction->isEnabled());
    });
    auto historyNotice = [this] {
        QWebEngineHistory *history = browser->history();
        browserCommandStateChange(CSC_NAVIGATEBACK, history->canGoBack());
        browserCommandStateChange(CSC_NAVIGATEFORWARD, history->canGoForward());
    };
    connect(page, &QWebEnginePage::urlChanged, this, historyNotice);
    connect(page, &QWebEnginePage::loadFinished, this, historyNotice);

    connect(browser, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { browserShowContextMenu(browser->mapToGlobal(pos)); });
    connect(page, &QWebEnginePage::authenticationRequired, this, &TForm2::onAuthenticationRequired);
}

TForm2::~TForm2()
{
    delete ui;
}

void TForm2::setHistoryButtons(QAbstractButton *backbtn, QAbstractButton *forwardbtn)
{
    m_backbtn = backbtn;
    m_forwardbtn = forwardbtn;
}

void TForm2::setProgressBar(QProgressBar *bar)
{
    m_progress = bar;
}

void TForm2::Show()
{
    if (isMinimized())
        showMaximized();
    else
        show();
    if (QMdiArea *area = mdiArea())
        area->setActiveSubWindow(this);
    raise();
}

void TForm2::Navigate(const QString &address)
{
    QUrl url;
    if (address.startsWith(QLatin1Char('/'))) {
        url = QUrl::fromLocalFile(address);
    } else {
        url = QUrl(address, QUrl::TolerantMode);
        // The parser's own message quotes the address, password and all: give a plain one.
        if (!url.isValid())
            throw std::runtime_error(InvalidAddressText);
    }

    // A user name and password in the address are answered to that server's first challenge
    // instead of being loaded as part of the address, where the page and the caption would see
    // them.
    m_credentials = PendingCredentials();
    const QString user = url.userName(QUrl::FullyDecoded);
    const QString password = url.password(QUrl::FullyDecoded);
    if (!user.isEmpty() || !password.isEmpty()) {
        m_credentials.host = url.host();
        m_credentials.port = defaultPort(url);
        m_credentials.user = user;
        m_credentials.password = password;
        m_credentials.used = false;
    }
    browser->setUrl(url.adjusted(QUrl::RemoveUserInfo));
}

void TForm2::Back()
{
    if (!browser->history()->canGoBack())
        throw std::runtime_error(HistoryRefusedText);
    browser->back();
}

void TForm2::Forward()
{
    if (!browser->history()->canGoForward())
        throw std::runtime_error(HistoryRefusedText);
    browser->forward();
}

void TForm2::Stop()
{
    browser->stop();
}

void TForm2::Refresh()
{
    browser->reload();
}

void TForm2::Find()
{
    if (browser->url().isEmpty())
        return;
    if (!m_findBox)
        m_findBox = new FindBox(browser->page(), this);
    m_findBox->popUp();
}

void TForm2::browserStatusTextChange(const QString &text)
{
    statusPanel->setText(text);
}

void TForm2::browserProgressChange(int progress, int progressMax)
{
    if (!m_progress)
        return;
    if (progress < 0) {
        m_progress->setValue(0);
    } else {
        m_progress->setMaximum(progressMax);
        m_progress->setValue(progress);
    }
    m_progress->repaint();
}

void TForm2::browserTitleChange(const QString &text)
{
    setWindowTitle(text);
}

void TForm2::browserCommandStateChange(int command, bool enable)
{
    QAbstractButton *button = nullptr;
    if (command == CSC_NAVIGATEFORWARD)
        button = m_forwardbtn;
    else if (command == CSC_NAVIGATEBACK)
        button = m_backbtn;
    if (button)
        button->setEnabled(enable);
}

void TForm2::browserShowContextMenu(const QPoint &screenPoint)
{
    PopupMenu1->popup(screenPoint);
}

void TForm2::closeEvent(QCloseEvent *event)
{
    event->ignore();
    showMinimized();
}

void TForm2::onAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *authenticator)
{
    const bool ours = !m_credentials.used
        && requestUrl.host().compare(m_credentials.host, Qt::CaseInsensitive) == 0
        && defaultPort(requestUrl) == m_credentials.port;
    if (!ours) {
        // No prompt of our own: the browser shows the server's answer as its page.
        *authenticator = QAuthenticator();
        return;
    }
    authenticator->setUser(m_credentials.user);
    authenticator->setPassword(m_credentials.password);
    m_credentials = PendingCredentials(); // answered once; a second challenge is refused
}

} // namespace tarvik
