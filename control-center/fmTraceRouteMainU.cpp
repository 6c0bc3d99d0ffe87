// fmTraceRouteMainU: the traceroute tool (TfmTracertMain): Go, resolution, ping, trace, Stop and the hop list.
#include "fmTraceRouteMainU.h"
#include "ui_fmTraceRouteMainU.h"

#include "AntiFreeze.h"
#include "HostLookup.h"
#include "Messages.h"
#include "ProviderEndpoints.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidgetItem>

#include <exception>

namespace tarvik::cc {

namespace {

const char *const ResolvingLine = "resolving %1";
const char *const ResolvedLine = "%1 resolved to %2";
const char *const EchoLine = "response from host %1 in %2 millisec.";
const char *const UnknownErrorLine = "Unknown error.";
const char *const TimedOutLine = "Timed out.";
const char *const UnreachableLine = "Host %1 reports destination network unreachable.";
const char *const TtlExpiredLine = "Hope %1 %2: TTL expired.";

const char *const NoAnswerAddress = "?.?.?.?";
const char *const ReachedNote = "Reached in : %1 ms";
const char *const UnknownErrorNote = "Unknown error.";
const char *const TimedOutNote = "Timed out.";
const char *const UnreachableNote = "Destination network unreachable";
const char *const TtlNote = "TTL=%1";

const char *const MoreText = "When contacting us about lag or outages, we ask that you run \r\n"
                             "traceroute on your computer and copy and paste the output to \r\n"
                             "an e-mail to us so that we can understand where the source of \r\n"
                             "the problem is. This is important because in many cases, the \r\n"
                             "traceroute will show you that the outage or lag may be on your \r\n"
                             "Internet Service Provider's (ISP's) network, or the Internet \r\n"
                             "backbone itself, both of which would be outside of our network \r\n"
                             "and our control. However, traceroute will also show when it is \r\n"
                             "our problem if it shows high pings or outages in our network. ";

// Every echo waits this long for its answer.
constexpr int EchoTimeoutMs = 5000;
constexpr int MaxTtl = 255;

QString text(const char *format)
{
    return QString::fromUtf8(format);
}

// A hop row: rows keep the order that lvTraceCompare gives.
class HopItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        return TfmTracertMain::lvTraceCompare(this, &other) < 0;
    }
};

// A push button that shows its action's caption, follows its enabled state and triggers it.
void bindButton(QPushButton *button, QAction *action)
{
    auto follow = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
    };
    follow();
    QObject::connect(action, &QAction::changed, button, follow);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

// The hourglass over all of the program's windows while it lives; the previous cursor comes back
// when it goes, also when the run ends with an error.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// The echo client of the system. Its answer is awaited in a serviced wait, so the window goes on
// meanwhile; onEnding is called when the program is ending during that wait.
std::unique_ptr<IcmpEchoClient> realClient(std::function<void()> onEnding)
{
    auto client = std::make_unique<IcmpClient>();
    client->setWaiter(EventLoopWaiter(std::move(onEnding)));
    return client;
}

} // namespace

TfmTracertMain::TfmTracertMain(QWidget *parent, std::unique_ptr<IcmpEchoClient> client, Resolver resolve)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TfmTracertMain>())
    // The program ending during an echo ends the run as Stop does: every later wait would return
    // at once.
    , m_client(client ? std::move(client) : realClient([this] { FStopRequested = true; }))
    , m_resolve(resolve ? std::move(resolve) : Resolver(LookupHostIPv4))
{
    ui->setupUi(this);
    UseDialogBorder(this, false);
    resize(638, 447);

    acGo = ui->acGo;
    acResolve = ui->acResolve;
    acPing = ui->acPing;
    acTrace = ui->acTrace;
    acStop = ui->acStop;

    ui->edTarget->setText(QString::fromUtf8(ProviderEndpoints::TraceDefaultHost));

    QHeaderView *header = ui->lvTrace->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    ui->lvTrace->setColumnWidth(0, 50); // a list view's default column width
    ui->lvTrace->setColumnWidth(1, 100);
    ui->lvTrace->setColumnWidth(2, 150);

    bindButton(ui->Button1, acGo);
    bindButton(ui->Button2, acStop);

    ConnectHandled(acGo, &QAction::triggered, this, &TfmTracertMain::acGoExecute);
    ConnectHandled(acStop, &QAction::triggered, this, &TfmTracertMain::acStopExecute);
    // Go runs these steps itself; triggered on their own they report errors as any handler does.
    ConnectHandled(acResolve, &QAction::triggered, this, &TfmTracertMain::acResolveExecute);
    ConnectHandled(acPing, &QAction::triggered, this, &TfmTracertMain::acPingExecute);
    ConnectHandled(acTrace, &QAction::triggered, this, &TfmTracertMain::acTraceExecute);
    ConnectHandled(ui->edTarget, &QLineEdit::textChanged, this, &TfmTracertMain::edTargetChange);
    ConnectHandled(ui->SpeedButton1, &QToolButton::clicked, this, &TfmTracertMain::SpeedButton1Click);
}

TfmTracertMain::~TfmTracertMain() = default;

void TfmTracertMain::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        CentreOnScreen(this);
}

void TfmTracertMain::keyPressEvent(QKeyEvent *event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        // Esc would reject the dialog and throw away the log and the hops of a finished run.
        event->accept();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget())) {
            if (button->isEnabled() && button->isVisible())
                button->click();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

QString TfmTracertMain::target() const
{
    return ui->edTarget->text().trimmed();
}

void TfmTracertMain::done(int result)
{
    if (m_running) {
        m_closeRequested = true;
        m_closeResult = result;
        return;
    }
    QDialog::done(result);
}

void TfmTracertMain::addLog(const QString &line)
{
    ui->lbLog->addItem(line);
    ui->lbLog->scrollToBottom();
}

int TfmTracertMain::maxHops() const
{
    bool number = false;
    const int value = ui->seMaxHops->text().trimmed().toInt(&number, 10);
    if (!number)
        return 1;
    // The box takes 1 to 255 only; a TTL outside them cannot be sent.
    return qBound(1, value, MaxTtl);
}

void TfmTracertMain::acGoExecute()
{
    if (m_running)
        return;
    m_running = true;
    QString failure;
    bool failed = false;
    {
        WaitCursor hourglass;
        try {
            FStopRequested = false;
            acGo->setEnabled(false);
            acStop->setEnabled(true);
            acResolveExecute();
            if (FResolved && !FStopRequested) {
                acPingExecute();
                if (!FStopRequested)
                    acTraceExecute();
            }
        } catch (const std::exception &e) {
            failed = true;
            failure = QString::fromUtf8(e.what());
        }
    }
    acGo->setEnabled(true);
    acStop->setEnabled(false);
    m_running = false;
    if (failed)
        Messages::error(failure, this);
    if (m_closeRequested) {
        m_closeRequested = false;
        QDialog::done(m_closeResult);
    }
}

void TfmTracertMain::acResolveExecute()
{
    FResolved = false;
    const QString host = target();
    addLog(text(ResolvingLine).arg(host));
    // Painted before the lookup blocks.
    QCoreApplication::processEvents();
    try {
        const std::string address = m_resolve(host.toStdString());
        FTargetIP = QString::fromStdString(address);
        FResolved = true;
        addLog(text(ResolvedLine).arg(host, FTargetIP));
    } catch (const SocketError &e) {
        QStringList lines = QString::fromUtf8(e.what()).split(QStringLiteral("\r\n"));
        if (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast(); // a number the system has no description for
        for (const QString &line : lines)
            addLog(line);
    }
}

void TfmTracertMain::acPingExecute()
{
    PingHost(FTargetIP, maxHops());
    QCoreApplication::processEvents();
}

void TfmTracertMain::sendEcho(const QString &address, int ttl)
{
    m_client->Host = address.toStdString();
    m_client->TTL = ttl;
    m_client->ReceiveTimeout = EchoTimeoutMs;
    m_client->Ping();
}

bool TfmTracertMain::PingHost(const QString &address, int ttl)
{
    sendEcho(address, ttl);
    const TReplyStatus &reply = m_client->ReplyStatus;
    const QString from = QString::fromStdString(reply.FromIpAddress);
    switch (reply.ReplyStatusType) {
    case TReplyStatusTypes::rsEcho:
        addLog(text(EchoLine).arg(from).arg(reply.MsRoundTripTime));
        return true;
    case TReplyStatusTypes::rsError:
        addLog(text(UnknownErrorLine));
        return false;
    case TReplyStatusTypes::rsTimeOut:
        addLog(text(TimedOutLine));
        return false;
    case TReplyStatusTypes::rsErrorUnreachable:
        addLog(text(UnreachableLine).arg(from));
        return false;
    case TReplyStatusTypes::rsErrorTTLExceeded:
        addLog(text(TtlExpiredLine).arg(m_client->TTL).arg(from));
        return false;
    }
    return false;
}

void TfmTracertMain::acTraceExecute()
{
    ui->lvTrace->clear();
    int n = 0;
    for (;;) {
        ++n;
        sendEcho(FTargetIP, n);
        const TReplyStatus &reply = m_client->ReplyStatus;
        const QString from = QString::fromStdString(reply.FromIpAddress);

        auto *row = new HopItem(QStringList{QString::number(n)});
        bool reached = false;
        bool unreachable = false;
        switch (reply.ReplyStatusType) {
        case TReplyStatusTypes::rsEcho:
            row->setText(1, from);
            row->setText(2, text(ReachedNote).arg(reply.MsRoundTripTime));
            reached = true;
            break;
        case TReplyStatusTypes::rsError:
            row->setText(1, from);
            row->setText(2, text(UnknownErrorNote));
            break;
        case TReplyStatusTypes::rsTimeOut:
            row->setText(1, text(NoAnswerAddress));
            row->setText(2, text(TimedOutNote));
            break;
        case TReplyStatusTypes::rsErrorUnreachable:
            row->setText(1, from);
            row->setText(2, text(UnreachableNote));
            unreachable = true;
            break;
        case TReplyStatusTypes::rsErrorTTLExceeded:
            row->setText(1, from);
            row->setText(2, text(TtlNote).arg(reply.TimeToLive));
            break;
        }
        ui->lvTrace->addTopLevelItem(row);
        ui->lvTrace->sortItems(0, Qt::AscendingOrder);
        ui->lvTrace->scrollToItem(row);
        if (unreachable)
            return;

        QCoreApplication::processEvents();
        if (reached || n >= maxHops() || FStopRequested)
            return;
    }
}

void TfmTracertMain::acStopExecute()
{
    FStopRequested = true;
    acStop->setEnabled(false);
}

void TfmTracertMain::edTargetChange()
{
    FResolved = false;
}

int TfmTracertMain::lvTraceCompare(const QTreeWidgetItem *item1, const QTreeWidgetItem *item2)
{
    auto hop = [](const QTreeWidgetItem *item) {
        bool number = false;
        const int value = item->text(0).toInt(&number, 10);
        return number ? value : -1;
    };
    return hop(item1) - hop(item2);
}

void TfmTracertMain::SpeedButton1Click()
{
    Messages::information(text(MoreText), this);
}

} // namespace tarvik::cc
