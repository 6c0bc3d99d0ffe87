// Messages: the program's message boxes, its default error handler, and a recorder for tests.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QWidget;

namespace tarvik {

// Shows messages to the user. The default handler uses QMessageBox windows with one OK button; a
// test installs a MessageRecorder instead. Texts are passed exactly as the system defines them
// ("\r\n" line breaks included); the boxes turn CR LF into a line break. The parent a handler is
// given is the box's owner (Messages::boxOwner), already chosen: the box stands over it and is
// modal to it and to the windows it belongs to; a box without an owner blocks no other window.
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
};

namespace Messages {
// The window a box asked for by requested stands over: requested's window, or the program's main
// window when none is given; a dialog running modally over it instead; and then the topmost of the
// windows kept above that one (TopWindowOver), such as the start screen. Null when the program
// has no window to give (the tray launcher): such a box stands alone.
QWidget *boxOwner(QWidget *requested);
// The window that boxes asked for without one belong to (the control center's main window).
void setMainWindow(QWidget *window);

void information(const QString &text, QWidget *parent = nullptr);
void error(const QString &text, QWidget *parent = nullptr);
// An information of any length, in a scrolling box that fits on the screen.
void longInformation(const QString &text, QWidget *parent = nullptr);
// Shows text with the don't-show-again check box unless the user ticked it the last time this
// message (settingsKey) was shown; the choice is kept per user (QSettings) across runs.
void informationOnce(const QString &text, const QString &settingsKey, QWidget *parent = nullptr);
// Installs handler (nullptr: the default boxes); returns the previous one.
MessageHandler *setHandler(MessageHandler *handler);
// The title of the program's message boxes (the application's title).
void setTitle(const QString &title);
} // namespace Messages

// The program's default error handler at a handler's boundary: an error that the handler does
// not catch is shown in an error box with its text; the rest of the handler is skipped and the
// program goes on.
template<typename F>
void RunHandled(F &&handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        Messages::error(QString::fromUtf8(e.what()));
    }
}

// Records messages instead of showing them, answering at once. Installs itself while it lives.
class MessageRecorder : public MessageHandler {
public:
    MessageRecorder();
    ~MessageRecorder() override;
    void information(QWidget *parent, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
    bool informationWithDontShow(QWidget *parent, const QString &text) override;

    QStringList informations;
    QStringList errors;
    QList<QWidget *> owners;   // the owner each message was given, in order
    bool tickDontShow = false; // the answer given to informationWithDontShow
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
