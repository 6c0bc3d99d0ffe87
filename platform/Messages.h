// Messages: the program's message boxes, its default error handler, and a recorder for tests.
#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <type_traits>

class QWidget;

namespace tarvik {

// A question the user answers with one of its buttons.
struct Question {
    QMessageBox::Icon icon = QMessageBox::Question;
    QString title;      // empty: the program's title
    QString text;       // shown as it is
    QString objectName; // the box's, for whoever looks for it among the windows
    // A standard button (Yes, No), or a button with a text and role of its own.
    struct Answer {
        QMessageBox::StandardButton standard = QMessageBox::NoButton;
        QString text;
        QMessageBox::ButtonRole role = QMessageBox::InvalidRole;
    };
    QList<Answer> answers;
    int defaultAnswer = -1; // the answer Enter gives (-1: the box's own choice)
    int escapeAnswer = -1;  // the answer Esc gives (-1: the box's own choice)
};

// Shows messages to the user. The default handler uses QMessageBox windows with one OK button (a
// question has its own buttons); a test installs a MessageRecorder instead. Texts are passed
// exactly as the system defines them ("\r\n" line breaks included); the boxes turn CR LF into a
// line break. The parent a handler is given is the box's owner (OwnerFor, WindowPlacement.h), already
// chosen: the box stands over it and is modal to it and to the windows it belongs to; a box
// without an owner blocks no other window.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual void information(QWidget *parent, const QString &text) = 0;
    virtual void error(QWidget *parent, const QString &text) = 0;
    // An information box with a check box "&Don't show this message again" below the text.
    // Returns whether the box was ticked when it was closed.
    virtual bool informationWithDontShow(QWidget *parent, const QString &text) = 0;
    // A text of any length (a message preview) in a box that fits on the screen, the text
    // scrolling inside it, with one OK button. A handler without a box of its own records it as
    // an information.
    virtual void longInformation(QWidget *parent, const QString &text) { information(parent, text); }
    // Asks question; returns the index of the answer chosen, -1 when the box was closed without one.
    virtual int question(QWidget *parent, const Question &question) = 0;
};

namespace Messages {
void information(const QString &text, QWidget *parent = nullptr);
void error(const QString &text, QWidget *parent = nullptr);
// An information of any length, in a scrolling box that fits on the screen.
void longInformation(const QString &text, QWidget *parent = nullptr);
// Asks question and returns the index of the answer chosen; -1 when the box was closed without one.
int question(const Question &question, QWidget *parent = nullptr);
// Shows text with the don't-show-again check box unless the user ticked it the last time this
// message (settingsKey) was shown; the choice is kept per user (QSettings) across runs.
void informationOnce(const QString &text, const QString &settingsKey, QWidget *parent = nullptr);
// Installs handler (nullptr: the default boxes); returns the previous one.
MessageHandler *setHandler(MessageHandler *handler);
// The title of the program's message boxes (the application's title).
void setTitle(const QString &title);
} // namespace Messages

// The error boundary. An error (an exception) that a handler of the user's action, of a timer or
// of a window's event does not catch itself ends at the handler: the rest of the handler is
// skipped, the error's text is shown in an error box through Messages, standing over the window
// the handler belongs to, and the program goes on. Forms connect their handlers with
// ConnectHandled; an event function of a form (a show, a close) runs its body in RunHandled with
// the form as owner. A handler catches an error itself only to do more than show it. What still
// gets past (a slot connected plainly) ends at the application's notify, in a box over the main
// window.
template<typename F>
void RunHandled(QWidget *owner, F &&handler)
{
    // The handler may close and free its window (it may wait in a nested loop): the box then
    // stands over the main window.
    const QPointer<QWidget> guardedOwner(owner);
    try {
        handler();
    } catch (const std::exception &e) {
        Messages::error(QString::fromUtf8(e.what()), guardedOwner.data());
    }
}

namespace Messages {
// The window the boxes of receiver's handlers stand over: receiver's window while it is on
// screen; none when it is hidden or no widget (the tray launcher's menu), so that such a box
// stands over the main window, or alone.
QWidget *handlerOwner(QObject *receiver);
} // namespace Messages

// Connects signal of sender to receiver's handler (a member function without arguments, or any
// callable without them) behind the error boundary above.
template<typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection ConnectHandled(Sender *sender, Signal signal, Receiver *receiver, Handler handler)
{
    return QObject::connect(sender, signal, receiver, [receiver, handler] {
        RunHandled(Messages::handlerOwner(receiver), [receiver, &handler] {
            if constexpr (std::is_member_function_pointer_v<Handler>)
                (receiver->*handler)();
            else
                handler();
        });
    });
}

// Records messages instead of showing them, answering at once. Installs itself while it lives.
class MessageRecorder : public MessageHandler {
public:
    MessageRecorder();
    ~MessageRecorder() override;
    void information(QWidget *parent, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
    bool informationWithDontShow(QWidget *parent, const QString &text) override;
    int question(QWidget *parent, const Question &question) override;

    QStringList informations;
    QStringList errors;
    QList<QWidget *> owners;   // the owner each message was given, in order
    bool tickDontShow = false; // the answer given to informationWithDontShow
    QList<Question> questions; // the questions asked, in order
    int answer = -1;           // the answer given to a question (its index; -1: closed without one)
    // When set, gives the answer to each question in place of answer.
    std::function<int(const Question &)> answering;
    // Called after each recorded message (a test may act while the "box" is up).
    std::function<void(const QString &)> onMessage;

private:
    MessageHandler *m_previous;
};

// The application object: an error that an event handler does not catch is shown in an error
// box with its text, and the program goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace tarvik
