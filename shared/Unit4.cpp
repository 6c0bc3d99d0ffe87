// Unit4: the support ticket dialog (TForm4): remembered fields, check, preview, submit, clear, help.
#include "Unit4.h"
#include "ui_Unit4.h"

#include "AccessibleNames.h"
#include "AccountStore.h"
#include "Artwork.h"
#include "Messages.h"
#include "PasswordEdit.h"
#include "ProviderEndpoints.h"
#include "WebPost.h"
#include "WindowPlacement.h"

#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QShowEvent>

#include <exception>
#include <string>
#include <vector>

namespace tarvik {

namespace {

const char *const SendingMessage = "Sending Message..";
const char *const FieldsMissing = "You must specify a domain name, e-mail address or question.";
const char *const PreviewHeading = "Message Preview\r\n\r\n";
const char *const UrgentPrefix = "URGENT - ";
const char *const HelpText =
    "Welcome to our fast trouble-ticket creator. Filling out \r\n"
    "the form below will generate a tracking number for your support \r\n"
    "issue. This form must be used for your initial contact with \r\n"
    "technical support. \r\n"
    "\r\n"
    "Once you have opened your ticket, you must use your tracking \r\n"
    "number when corresponding with technical support. Support will \r\n"
    "be unable to assist you without a tracking number.";
const char *const InitialQuestion = "Please use this space to include any specific error \r\n"
                                    "messages you are receiving or any additional comments \r\n"
                                    "or question you may have.\r\n"
                                    "\r\n"
                                    "Be sure to include all relevant URL's and filenames.";
const char *const LineBreak = "\r\n";
const char *const FieldNotSaved = "The field \"%1\" was not saved: %2";
const char *const HoldsLineBreak = "it holds a line break.";
const char *const TooLong = "it is too long.";
const char *const Rule = "--------------";
const char *const SentNotRemembered =
    "Your ticket was sent. Its contact and account fields could not be remembered for the next ticket:";

// The status bar's only panel.
constexpr int StatusPanelWidth = 300;

// Keeps controls at their distance from the right (and, for some, the bottom) edge of their
// parent, as measured when they are anchored, whenever the parent changes size.
class EdgeAnchors : public QObject {
public:
    using QObject::QObject;

    void anchor(QWidget *control, bool bottomToo)
    {
        QWidget *parent = control->parentWidget();
        const QRect at = control->geometry();
        m_anchored.push_back({control, parent->width() - (at.x() + at.width()),
                              bottomToo ? parent->height() - (at.y() + at.height()) : -1});
        parent->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            for (const Anchored &a : m_anchored) {
                QWidget *parent = a.control->parentWidget();
                if (parent != watched)
                    continue;
                QRect at = a.control->geometry();
                at.setWidth(parent->width() - at.x() - a.right);
                if (a.bottom >= 0)
                    at.setHeight(parent->height() - at.y() - a.bottom);
                a.control->setGeometry(at);
            }
        }
        return false;
    }

private:
    struct Anchored {
        QWidget *control;
        int right;
        int bottom; // -1: the height stays
    };
    std::vector<Anchored> m_anchored;
};

} // namespace

TForm4::TForm4(ReplyPageViewer showReply, QWidget *parent)
    : QDialog(parent)
    , Post1(new TWebPost(this))
    , ui(std::make_unique<Ui::TForm4>())
    , m_statusPanel(nullptr)
    , m_showReply(std::move(showReply))
{
    // The problem list is announced by its caption, not by its choice.
    NameDropDownListsByAccessibleName();
    ui->setupUi(this);
    UseDialogBorder(this, false);
    setWindowIcon(Artwork::ticketIcon());
    setMinimumSize(500, 450);
    resize(500, 450);

    Post1->setObjectName(QStringLiteral("Post1"));
    UseFormMail(*Post1);

    for (QLabel *label : findChildren<QLabel *>()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
    UseStarPassword(ui->passwordedit);
    ui->Memo1->setPlainText(QString::fromUtf8(InitialQuestion));
    // The hidden memo only holds the composed message: no undo history for megabytes of it.
    ui->Memo2->setUndoRedoEnabled(false);

    m_statusPanel = new QLabel(ui->StatusBar1);
    m_statusPanel->setObjectName(QStringLiteral("StatusPanel1"));
    m_statusPanel->setFixedWidth(StatusPanelWidth);
    ui->StatusBar1->addWidget(m_statusPanel);

    // The bands take their sizes from the window now, so the controls' distances to the right
    // and bottom edges are measured at the initial size and kept from then on.
    layout()->activate();
    ui->topPanel->layout()->activate();
    auto *anchors = new EdgeAnchors(this);
    for (QWidget *control : {static_cast<QWidget *>(ui->problemcombo), static_cast<QWidget *>(ui->nameedit),
                             static_cast<QWidget *>(ui->emailedit), static_cast<QWidget *>(ui->secondaryedit),
                             static_cast<QWidget *>(ui->GroupBox1), static_cast<QWidget *>(ui->domaincombo),
                             static_cast<QWidget *>(ui->usernameedit), static_cast<QWidget *>(ui->passwordedit),
                             static_cast<QWidget *>(ui->subjectedit)})
        anchors->anchor(control, false);
    anchors->anchor(ui->Memo1, true);

    // "Sending Message.." holds only while the post runs: a failed one must not look pending.
    connect(Post1, &TWebPost::Ended, m_statusPanel, &QLabel::clear);

    ConnectHandled(ui->BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);
    ConnectHandled(ui->BitBtn2, &QPushButton::clicked, this, &TForm4::BitBtn2Click);
    ConnectHandled(ui->BitBtn3, &QPushButton::clicked, this, &TForm4::BitBtn3Click);
    ConnectHandled(ui->BitBtn4, &QPushButton::clicked, this, &TForm4::BitBtn4Click);
    ConnectHandled(ui->BitBtn5, &QPushButton::clicked, this, &TForm4::BitBtn5Click);
}

TForm4::~TForm4() = default;

void TForm4::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only when the program shows the dialog, not when the window system merely re-maps it.
    if (!event->spontaneous()) {
        CentreOnScreen(this);
        FormShow();
    }
}

void TForm4::done(int result)
{
    // Closing while a post waits for its reply ends the post: it returns false, so nothing is
    // saved and no reply page is shown. The remembered fields are saved on every close, once.
    Post1->Abort();
    if (isVisible() && !m_closing) {
        m_closing = true;
        FormClose();
        m_closing = false;
    }
    // The fields are on file or the error has been shown: the dialog closes either way, so that a
    // file that cannot be written never keeps the user from closing it.
    QDialog::done(result);
}

void TForm4::FormShow()
{
    RunHandled(this, [this] {
        ui->problemcombo->setCurrentIndex(0);
        m_loaded = LoadTicketDefaults();
        for (const RememberedField &field : rememberedFields())
            field.edit->setText(FieldText(m_loaded.*field.value));
        if (ui->nameedit->text().isEmpty())
            ui->nameedit->setFocus(Qt::OtherFocusReason);
        else
            ui->subjectedit->setFocus(Qt::OtherFocusReason);
    });
}

void TForm4::FormClose()
{
    RunHandled(this, [this] {
        // A field that cannot go to the file (a pasted line break, too long) keeps the value on
        // file and is named; the others are saved all the same.
        const TicketDefaults onFile = LoadTicketDefaults();
        TicketDefaults ticket;
        QStringList notSaved;
        for (const RememberedField &field : rememberedFields()) {
            const std::string text = StoredText(field.edit->text(), m_loaded.*field.value);
            const ValueFault fault = CheckStoredValue(text, field.value == &TicketDefaults::password);
            if (fault == ValueFault::None) {
                ticket.*field.value = text;
                continue;
            }
            ticket.*field.value = onFile.*field.value;
            notSaved << QString::fromUtf8(FieldNotSaved)
                            .arg(QString::fromUtf8(field.label),
                                 QString::fromUtf8(fault == ValueFault::LineBreak ? HoldsLineBreak : TooLong));
        }
        // Only the close that a sent ticket makes waits; one by the user during the post does not.
        if (m_submitting && !Post1->Posting()) {
            try {
                SaveTicketDefaults(ticket);
            } catch (const std::exception &e) {
                notSaved.prepend(QString::fromUtf8(e.what()));
            }
            m_afterReply << notSaved;
            return;
        }
        SaveTicketDefaults(ticket);
        if (!notSaved.isEmpty())
            Messages::error(notSaved.join(QLatin1String(LineBreak)), this);
    });
}

std::vector<TForm4::RememberedField> TForm4::rememberedFields() const
{
    return {{"Your Name", ui->nameedit, &TicketDefaults::name},
            {"E-mail Address", ui->emailedit, &TicketDefaults::email},
            {"Secondary E-mail", ui->secondaryedit, &TicketDefaults::secondary},
            {"Domain Name", ui->domaincombo, &TicketDefaults::domain},
            {"Username", ui->usernameedit, &TicketDefaults::username},
            {"Password", ui->passwordedit, &TicketDefaults::password}};
}

bool TForm4::fieldsComplete()
{
    if (ui->emailedit->text().isEmpty() || ui->domaincombo->text().isEmpty()
        || ui->Memo1->toPlainText().isEmpty()) {
        Messages::error(QString::fromUtf8(FieldsMissing), this);
        return false;
    }
    return true;
}

QString TForm4::ticketMessage(bool maskPassword, const QString &question) const
{
    QString password = ui->passwordedit->text();
    if (maskPassword)
        password = QString(password.toUcs4().size(), QLatin1Char('*'));

    const QString parts[] = {
        QStringLiteral("Problem: ") + ui->problemcombo->currentText(),
        QStringLiteral("Domain: ") + ui->domaincombo->text(),
        QStringLiteral("Username: ") + ui->usernameedit->text(),
        QStringLiteral("P/W: ") + password,
        QStringLiteral("Name: ") + ui->nameedit->text(),
        QStringLiteral("Email: ") + ui->emailedit->text(),
        QStringLiteral("Secondary: ") + ui->secondaryedit->text(),
        QString::fromUtf8(Rule),
        question,
    };
    QString message;
    message.reserve(question.size() + 1024);
    for (const QString &part : parts) {
        message += part;
        message += QLatin1String(LineBreak);
    }
    return message;
}

void TForm4::BitBtn1Click()
{
    submit();
}

void TForm4::submit()
{
    // Pressed again while the reply of the first press is still being read: one request only.
    if (Post1->Posting())
        return;
    if (!fieldsComplete())
        return;

    m_statusPanel->setText(QString::fromUtf8(SendingMessage));
    m_statusPanel->repaint();

    TWebPostItems &items = Post1->Items();
    items.Clear();
    // Whatever stood there belongs to an earlier message; a file that cannot go is overwritten
    // or refused by the save below.
    QFile::remove(QString::fromStdString(ReplyFilePath()));

    const QString message = ticketMessage(false, MemoText(ui->Memo1));
    ui->Memo2->setPlainText(message);

    QString subject = ui->subjectedit->text();
    if (ui->emergency->isChecked())
        subject.prepend(QString::fromUtf8(UrgentPrefix));
    items.Add("name", ui->nameedit->text().toStdString());
    items.Add("from", ui->emailedit->text().toStdString());
    items.Add("to", ProviderEndpoints::SupportMailbox);
    items.Add("subject", subject.toStdString());
    items.Add("message", message.toStdString());

    // The close after a sent ticket saves the remembered fields; what fails there is told after
    // the reply, and as what it is.
    const QPointer<TForm4> alive(this);
    bool replyShown = false;
    m_submitting = true;
    m_afterReply.clear();
    try {
        PostAndShowReply(*this, *Post1, [this, &replyShown](const ReplyPage &reply) {
            replyShown = true;
            if (m_showReply)
                m_showReply(reply);
        });
    } catch (...) {
        if (alive)
            m_submitting = false;
        throw;
    }
    if (!alive)
        return;
    m_submitting = false;
    if (m_afterReply.isEmpty())
        return;
    QStringList lines = m_afterReply;
    m_afterReply.clear();
    if (replyShown)
        lines.prepend(QString::fromUtf8(SentNotRemembered));
    Messages::error(lines.join(QLatin1String(LineBreak)), Messages::handlerOwner(this));
}

void TForm4::BitBtn2Click()
{
    if (!fieldsComplete())
        return;
    // The question may be megabytes long: it is taken from the memo once.
    const QString question = MemoText(ui->Memo1);
    ui->Memo2->setPlainText(ticketMessage(false, question));
    Messages::longInformation(QString::fromUtf8(PreviewHeading) + ticketMessage(true, question), this);
    ui->Memo2->clear();
}

void TForm4::BitBtn3Click()
{
    reject();
}

void TForm4::BitBtn4Click()
{
    for (QLineEdit *edit : {ui->nameedit, ui->emailedit, ui->secondaryedit, ui->domaincombo,
                            ui->usernameedit, ui->passwordedit, ui->subjectedit})
        edit->clear();
    ui->Memo1->clear();
    ui->emergency->setChecked(false);
    ui->problemcombo->setCurrentIndex(0);
    ui->problemcombo->setFocus(Qt::OtherFocusReason);
}

void TForm4::BitBtn5Click()
{
    Messages::information(QString::fromUtf8(HelpText), this);
}

} // namespace tarvik
