// Messages: message boxes through a replaceable handler, and the application's error handler.
#include "Messages.h"

#include "WaylandHints.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include "Artwork.h"
#include "TitleBar.h"
#include "WindowPlacement.h"

#include <algorithm>
#include <exception>
#include <iterator>

namespace tarvik {

namespace {

QString displayText(QString text)
{
    // The system's texts break lines with CR LF; a label wants a single line feed.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The box's icon drawn for the screen's scale: the theme's where it has one, else the artwork's,
// each at as many pixels as the scale asks for (the style's own are pictures of 32 pixels, which
// a screen at twice the scale would show blurred).
void setBoxIcon(QMessageBox &box, QMessageBox::Icon icon, QWidget *owner)
{
    // Each kind: the artwork's name for it, and the icon theme's.
    struct Kind {
        QMessageBox::Icon icon;
        const char *artwork;
        const char *theme;
    };
    static const Kind kinds[] = {{QMessageBox::Information, "information", "dialog-information"},
                                 {QMessageBox::Warning, "warning", "dialog-warning"},
                                 {QMessageBox::Critical, "critical", "dialog-error"},
                                 {QMessageBox::Question, "question", "dialog-question"}};
    const auto kind = std::find_if(std::begin(kinds), std::end(kinds), [icon](const Kind &k) { return k.icon == icon; });
    if (kind == std::end(kinds))
        return;
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    const qreal scale = owner ? owner->devicePixelRatio() : qApp->devicePixelRatio();
    // The theme's icon only where it has as many pixels (a scalable one, or a large enough one).
    const int pixels = qCeil(size * scale);
    QIcon picture = QIcon::fromTheme(QString::fromLatin1(kind->theme));
    if (picture.isNull() || picture.actualSize(QSize(pixels, pixels)).width() < pixels)
        picture = Artwork::boxIcon(QString::fromLatin1(kind->artwork));
    const QPixmap pixmap = picture.pixmap(QSize(size, size), scale);
    // Into the box's own icon label, so that the box still says which kind it is (icon()).
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
        label->setPixmap(pixmap);
    else
        box.setIconPixmap(pixmap);
}

QString &titleStorage()
{
    static QString title;
    return title;
}

QString boxTitle()
{
    const QString &title = titleStorage();
    return title.isEmpty() ? QApplication::applicationName() : title;
}

qsizetype pieceEnd(const QString &text, qsizetype from);

// Modal to its owner and to the windows the owner belongs to, which it stands over (a transient
// child, so every window manager and compositor keeps it above them and centres it on its owner).
// A box without an owner blocks no other window: the tray's menu stays usable while it is up; it
// stays on top, as the program's windows that stay on top would otherwise cover it.
void prepareBox(QDialog &box, QWidget *owner)
{
    box.setWindowModality(Qt::WindowModal);
    UseCloseOnlyTitleBar(&box);
    KeepCentredOn(&box, owner);
    if (!owner) {
        KeepAbove(&box, nullptr);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
}

void runBox(QMessageBox::Icon icon, QWidget *owner, const QString &text, QCheckBox *check = nullptr)
{
    QMessageBox box(icon, boxTitle(), displayText(text), QMessageBox::Ok, owner);
    setBoxIcon(box, icon, owner);
    box.setObjectName(QStringLiteral("MessageBox"));
    if (check)
        box.setCheckBox(check);
    prepareBox(box, owner);
    box.exec();
}

class BoxHandler : public MessageHandler {
public:
    void information(QWidget *parent, const QString &text) override
    {
        runBox(QMessageBox::Information, parent, text);
    }
    void error(QWidget *parent, const QString &text) override
    {
        runBox(QMessageBox::Critical, parent, text);
    }
    bool informationWithDontShow(QWidget *parent, const QString &text) override
    {
        QPointer<QCheckBox> check = new QCheckBox(QObject::tr("&Don't show this message again"));
        bool ticked = false;
        QObject::connect(check, &QCheckBox::toggled, [&ticked](bool on) { ticked = on; });
        runBox(QMessageBox::Information, parent, text, check);
        return ticked;
    }
    int question(QWidget *parent, const Question &question) override
    {
        QMessageBox box(question.icon, question.title.isEmpty() ? boxTitle() : question.title, question.text,
                        QMessageBox::NoButton, parent);
        setBoxIcon(box, question.icon, parent);
        if (!question.objectName.isEmpty())
            box.setObjectName(question.objectName);
        QList<QAbstractButton *> buttons;
        for (const Question::Answer &answer : question.answers) {
            if (answer.standard != QMessageBox::NoButton)
                buttons << box.addButton(answer.standard);
            else
                buttons << box.addButton(answer.text, answer.role);
        }
        if (question.defaultAnswer >= 0)
            box.setDefaultButton(qobject_cast<QPushButton *>(buttons.value(question.defaultAnswer)));
        if (question.escapeAnswer >= 0)
            box.setEscapeButton(buttons.value(question.escapeAnswer));
        prepareBox(box, parent);
        box.exec();
        return int(buttons.indexOf(box.clickedButton()));
    }
    void longInformation(QWidget *parent, const QString &text) override
    {
        // A label would lay out the whole text at once and grow past the screen: a read-only
        // plain text edit lays out only what it shows, and scrolls. A long text goes in piece
        // by piece once the box is up, so that the box opens at once and the program keeps
        // answering while megabytes are taken in.
        const QString shown = displayText(text);
        QDialog box(parent);
        box.setWindowTitle(boxTitle());
        box.setObjectName(QStringLiteral("LongInformationBox"));
        prepareBox(box, parent);
        auto *view = new QPlainTextEdit(&box);
        view->setObjectName(QStringLiteral("text"));
        // No label stands beside the text: its first line (the preview's heading) names it.
        const QString heading = shown.left(shown.indexOf(QLatin1Char('\n'))).trimmed();
        view->setAccessibleName(heading.isEmpty() ? boxTitle() : heading);
        view->setReadOnly(true);
        view->setUndoRedoEnabled(false);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
        auto *layout = new QVBoxLayout(&box);
        layout->addWidget(view);
        layout->addWidget(buttons);

        qsizetype taken = pieceEnd(shown, 0);
        view->setPlainText(shown.left(taken));
        QTimer feeder;
        QObject::connect(&feeder, &QTimer::timeout, view, [&] {
            const qsizetype end = pieceEnd(shown, taken);
            QTextCursor cursor(view->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(shown.mid(taken, end - taken));
            taken = end;
            if (taken >= shown.size())
                feeder.stop();
        });
        if (taken < shown.size())
            feeder.start(0);

        // About 80 columns and 30 lines, never more than most of the screen.
        const QFontMetrics metrics(view->font());
        QSize size(metrics.horizontalAdvance(QLatin1Char('x')) * 80 + 60, metrics.lineSpacing() * 30 + 80);
        const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect available = screen->availableGeometry();
            size = size.boundedTo(available.size() * 9 / 10);
            box.resize(size);
            box.move(available.center() - QPoint(size.width() / 2, size.height() / 2));
        } else {
            box.resize(size);
        }
        buttons->button(QDialogButtonBox::Ok)->setFocus(Qt::OtherFocusReason);
        box.exec();
    }
};

// Where the piece of text that starts at from ends: 128 KiB on, never inside a surrogate pair.
qsizetype pieceEnd(const QString &text, qsizetype from)
{
    qsizetype end = qMin(text.size(), from + 128 * 1024);
    if (end < text.size() && end > from && text.at(end - 1).isHighSurrogate())
        --end;
    return end;
}

BoxHandler &boxHandler()
{
    static BoxHandler handler;
    return handler;
}

MessageHandler *&currentHandler()
{
    static MessageHandler *handler = nullptr;
    return handler;
}

MessageHandler &handler()
{
    MessageHandler *h = currentHandler();
    return h ? *h : boxHandler();
}

} // namespace

namespace Messages {

QWidget *handlerOwner(QObject *receiver)
{
    auto *widget = qobject_cast<QWidget *>(receiver);
    return widget && widget->window()->isVisible() ? widget : nullptr;
}

void information(const QString &text, QWidget *parent)
{
    handler().information(OwnerFor(parent), text);
}

void error(const QString &text, QWidget *parent)
{
    handler().error(OwnerFor(parent), text);
}

void longInformation(const QString &text, QWidget *parent)
{
    handler().longInformation(OwnerFor(parent), text);
}

int question(const Question &question, QWidget *parent)
{
    return handler().question(OwnerFor(parent), question);
}

void informationOnce(const QString &text, const QString &settingsKey, QWidget *parent)
{
    QSettings settings;
    const QString key = QStringLiteral("DontShowAgain/") + settingsKey;
    if (settings.value(key, false).toBool())
        return;
    const bool ticked = handler().informationWithDontShow(OwnerFor(parent), text);
    settings.setValue(key, ticked);
    settings.sync();
}

void setTitle(const QString &title)
{
    titleStorage() = title;
}

MessageHandler *setHandler(MessageHandler *h)
{
    MessageHandler *previous = currentHandler();
    currentHandler() = h;
    return previous;
}

} // namespace Messages

MessageRecorder::MessageRecorder()
    : m_previous(Messages::setHandler(this))
{
}

MessageRecorder::~MessageRecorder()
{
    Messages::setHandler(m_previous);
}

void MessageRecorder::information(QWidget *owner, const QString &text)
{
    owners.append(owner);
    informations.append(text);
    if (onMessage)
        onMessage(text);
}

void MessageRecorder::error(QWidget *owner, const QString &text)
{
    owners.append(owner);
    errors.append(text);
    if (onMessage)
        onMessage(text);
}

bool MessageRecorder::informationWithDontShow(QWidget *owner, const QString &text)
{
    owners.append(owner);
    informations.append(text);
    if (onMessage)
        onMessage(text);
    return tickDontShow;
}

int MessageRecorder::question(QWidget *owner, const Question &question)
{
    owners.append(owner);
    questions.append(question);
    if (onMessage)
        onMessage(question.text);
    return answering ? answering(question) : answer;
}

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // On Wayland: dialogs marked as such for the compositor, no activation requests of Qt's own.
    AdaptToWayland();
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        Messages::error(QString::fromUtf8(e.what()));
    } catch (...) {
        Messages::error(QStringLiteral("An unknown error occurred."));
    }
    return false;
}

} // namespace tarvik
