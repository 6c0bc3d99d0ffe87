// Messages: message boxes through a replaceable handler, and the application's error handler.
#include "Messages.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QSettings>

#include <exception>

namespace tarvik {

namespace {

QString displayText(QString text)
{
    // The system's texts break lines with CR LF; a label wants a single line feed.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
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

class BoxHandler : public MessageHandler {
public:
    void information(QWidget *parent, const QString &text) override
    {
        QMessageBox::information(parent, boxTitle(), displayText(text));
    }
    void error(QWidget *parent, const QString &text) override
    {
        QMessageBox::critical(parent, boxTitle(), displayText(text));
    }
    bool informationWithDontShow(QWidget *parent, const QString &text) override
    {
        QMessageBox box(QMessageBox::Information, boxTitle(), displayText(text), QMessageBox::Ok, parent);
        auto *check = new QCheckBox(QObject::tr("&Don't show this message again"));
        box.setCheckBox(check);
        box.exec();
        return check->isChecked();
    }
};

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

void information(const QString &text, QWidget *parent)
{
    handler().information(parent, text);
}

void error(const QString &text, QWidget *parent)
{
    handler().error(parent, text);
}

void informationOnce(const QString &text, const QString &settingsKey, QWidget *parent)
{
    QSettings settings;
    const QString key = QStringLiteral("DontShowAgain/") + settingsKey;
    if (settings.value(key, false).toBool())
        return;
    const bool ticked = handler().informationWithDontShow(parent, text);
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

void MessageRecorder::information(QWidget *, const QString &text)
{
    informations.append(text);
    if (onMessage)
        onMessage(text);
}

void MessageRecorder::error(QWidget *, const QString &text)
{
    errors.append(text);
    if (onMessage)
        onMessage(text);
}

bool MessageRecorder::informationWithDontShow(QWidget *, const QString &text)
{
    informations.append(text);
    if (onMessage)
        onMessage(text);
    return tickDontShow;
}

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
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
