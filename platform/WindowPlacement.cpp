// WindowPlacement: the display a program uses, and placing and stacking its windows.
#include "WindowPlacement.h"

#include "TitleBar.h"
#include "WaylandHints.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace tarvik {

namespace {

// The property that marks a window kept above its owner, holding when it was last shown or
// activated (a rising count): the one with the highest count lies on top.
const char *const RaisedProperty = "tarvikRaisedAt";

class RaiseWatch : public QObject {
public:
    explicit RaiseWatch(QWidget *window)
        : QObject(window)
    {
        window->setProperty(RaisedProperty, QVariant::fromValue<qulonglong>(0));
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window manager raises a window when it is mapped and when the user activates it.
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
            watched->setProperty(RaisedProperty, QVariant::fromValue<qulonglong>(++counter()));
        return false;
    }

private:
    static qulonglong &counter()
    {
        static qulonglong count = 0;
        return count;
    }
};

QPointer<QWidget> &programWindow()
{
    static QPointer<QWidget> window;
    return window;
}

// Whether window is owner or stands on it (its parents, or the windows it is transient for).
bool standsOn(QWidget *window, QWidget *owner)
{
    for (QWidget *w = window; w; w = w->parentWidget()) {
        if (w->window() == owner)
            return true;
    }
    return false;
}

// Puts each modal window that comes up on the window OwnerFor gives it, when that is a window
// kept above the one the modal window names: one watcher for the whole program.
class ModalPlacer : public QObject {
public:
    static void installOnce()
    {
        static ModalPlacer *placer = nullptr;
        if (!placer && qApp) {
            placer = new ModalPlacer(qApp);
            qApp->installEventFilter(placer);
        }
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *window = qobject_cast<QWidget *>(watched);
        if (!window || !window->isWindow() || !window->isModal() || !window->windowHandle()
            || !window->property(RaisedProperty).isNull())
            return false;
        QWidget *named = window->parentWidget() ? window->parentWidget()->window() : nullptr;
        QWidget *owner = OwnerFor(named, window);
        if (owner && owner != named && owner != window && !owner->property(RaisedProperty).isNull()
            && owner->windowHandle())
            window->windowHandle()->setTransientParent(owner->windowHandle());
        return false;
    }

private:
    using QObject::QObject;
};

bool hasValue(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

// Whether the X server that DISPLAY names takes a connection from this program (it may not be
// running, or refuse for want of the right XAUTHORITY).
bool xServerAnswers()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool answers = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return answers;
}

// Whether a Wayland compositor listens where WAYLAND_DISPLAY (by default wayland-0) says: a path,
// or a name in XDG_RUNTIME_DIR.
bool waylandAnswers()
{
    QString where = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (!where.startsWith(QLatin1Char('/'))) {
        if (!hasValue("XDG_RUNTIME_DIR"))
            return false;
        where = qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + where;
    }
    const QByteArray path = QFile::encodeName(where);
    sockaddr_un address{};
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

// Keeps a window centred on its owner while both are up (see KeepCentredOn).
class CentreWatch : public QObject {
public:
    CentreWatch(QWidget *window, QWidget *owner)
        : QObject(window)
        , m_window(window)
        , m_owner(owner)
    {
        owner->installEventFilter(this);
        window->installEventFilter(this);
    }
    ~CentreWatch() override
    {
        if (m_owner)
            m_owner->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The owner moved or changed its size; or the window changed its own once on screen (a
        // window manager may report a window's size anew after the owner was maximized, and a
        // window centred with the size it had then would grow away from the centre).
        const bool owner = watched == m_owner.data()
                           && (event->type() == QEvent::Resize || event->type() == QEvent::Move);
        const bool own = watched == m_window && event->type() == QEvent::Resize
                         && m_window->testAttribute(Qt::WA_Mapped);
        if ((owner || own) && m_owner && m_window->isVisible() && m_owner->isVisible()) {
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(m_owner->frameGeometry().center());
            m_window->move(frame.topLeft());
        }
        return false;
    }

private:
    QWidget *m_window;
    QPointer<QWidget> m_owner;
};

} // namespace

void CentreOnScreen(QWidget *window)
{
    QScreen *where = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    window->move(frame.topLeft());
}

namespace {

// A dialog type for a window with an owner, a plain window for one without: Qt makes every
// dialog transient for something, its owner or else the program's unmapped leader window.
Qt::WindowFlags withOwnerType(Qt::WindowFlags flags, bool owned)
{
    return (flags & ~Qt::WindowType_Mask) | (owned ? Qt::Dialog : Qt::Window);
}

} // namespace

void UseDialogBorder(QWidget *window, bool fixedSize)
{
    // Without the minimize and maximize hints the window manager is told (through the Motif hints)
    // to offer only moving and closing; a fixed size also rules out resizing and maximizing.
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (fixedSize)
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    flags |= window->windowFlags() & Qt::WindowStaysOnTopHint;
    window->setWindowFlags(withOwnerType(flags, window->parentWidget() != nullptr));
    if (fixedSize) {
        window->setFixedSize(window->size());
        UseCloseOnlyTitleBar(window);
    }
}

void KeepAbove(QWidget *window, QWidget *owner)
{
    if (!owner) {
        if (!window->parentWidget())
            window->setWindowFlags(withOwnerType(window->windowFlags(), false));
        return;
    }
    const Qt::WindowFlags flags = withOwnerType(window->windowFlags() & ~Qt::WindowStaysOnTopHint, true);
    // A widget parent makes the platform window a transient child (WM_TRANSIENT_FOR on X11,
    // xdg_toplevel.set_parent on Wayland) and lets Qt centre it on the owner.
    window->setParent(owner->window(), flags);
    if (window->property(RaisedProperty).isNull())
        new RaiseWatch(window);
    ModalPlacer::installOnce();
}

void KeepCentredOn(QWidget *window, QWidget *owner)
{
    if (owner)
        new CentreWatch(window, owner->window());
}

void BringForward(QWidget *window)
{
    // Withdrawn first, then no longer minimized: the window manager sees a new window mapped, never
    // a request to restore one that is on its way out.
    if (window->isVisible() && (window->isMinimized() || !window->isActiveWindow()))
        window->hide();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    // On Wayland the window is newly mapped here (or was up and active already): the compositor
    // puts a new window in front and gives it the keyboard by itself. A request of the program's
    // own to raise or activate it carries no activation token, and the compositor answers it as
    // a request from the background: with a notice ("... is ready").
    if (OnWayland())
        return;
    window->raise();
    window->activateWindow();
}

QWidget *TopWindowOver(QWidget *window)
{
    if (!window)
        return nullptr;
    QWidget *top = window->window();
    for (;;) {
        QWidget *next = nullptr;
        qulonglong nextRaised = 0;
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            if (candidate == top || !candidate->isVisible() || !candidate->parentWidget()
                || candidate->parentWidget()->window() != top)
                continue;
            const QVariant raised = candidate->property(RaisedProperty);
            if (raised.isNull())
                continue;
            if (!next || raised.toULongLong() > nextRaised) {
                next = candidate;
                nextRaised = raised.toULongLong();
            }
        }
        if (!next)
            return top;
        top = next;
    }
}

void SetProgramWindow(QWidget *window)
{
    programWindow() = window;
}

QWidget *OwnerFor(QWidget *requested, QWidget *coming)
{
    QWidget *owner = requested ? requested->window() : programWindow().data();
    if (!owner)
        return nullptr;
    // A dialog running modally over the owner takes the box: the owner takes no input meanwhile.
    if (QWidget *modal = QApplication::activeModalWidget();
        modal && modal != owner && modal != coming && standsOn(modal, owner))
        owner = modal;
    return TopWindowOver(owner);
}

int PrepareStart(int &argc, char **&argv, const ProgramIdentity &program, std::string *out, std::string *err)
{
    const std::string command = program.command;
    bool platformGiven = hasValue("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            *out += "Usage: " + command + " [--help] [--version]\n" + program.summary + "\n\n"
                    + "  -h, --help     show this help and end\n"
                    + "  --version      show the version and end\n\n"
                    + "Any other argument is ignored, except the options of the Qt toolkit "
                      "(such as -platform).\n";
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            *out += command + " " + program.version + "\n";
            return 0;
        }
        if (std::strcmp(arg, "-platform") == 0 || std::strcmp(arg, "--platform") == 0)
            platformGiven = true;
    }

    QGuiApplication::setDesktopFileName(QString::fromUtf8(program.desktopFile));

    // Which window system, when nobody said: the X11 one wherever a display server is there, also
    // through Xwayland in a Wayland session; Wayland itself where there is no X11 display.
    static std::vector<char *> arguments;
    static char platformOption[] = "-platform";
    static char x11[] = "xcb";
    static char wayland[] = "wayland";
    char *chosen = nullptr;
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    if (!platformGiven) {
        if (hasValue("DISPLAY") && xServerAnswers())
            chosen = x11;
        else if (hasValue("WAYLAND_DISPLAY") && waylandAnswers())
            chosen = wayland;
        else if (hasValue("DISPLAY") || hasValue("WAYLAND_DISPLAY")) {
            *err += command + ": cannot open the display " + (display.empty() ? std::string("(none)") : display)
                    + ": the X server refused the connection or is not running (is XAUTHORITY right?)"
                    + (hasValue("WAYLAND_DISPLAY") ? ", and no Wayland compositor answers at WAYLAND_DISPLAY" : "")
                    + "\n";
            return 1;
        } else {
            *err += command + ": no display: neither DISPLAY nor WAYLAND_DISPLAY is set; start it in a "
                              "desktop session\n";
            return 1;
        }
    } else if (qgetenv("QT_QPA_PLATFORM") == "xcb" && !hasValue("DISPLAY")) {
        *err += command + ": no display: QT_QPA_PLATFORM is xcb but DISPLAY is not set\n";
        return 1;
    } else if (qgetenv("QT_QPA_PLATFORM") == "xcb" && !xServerAnswers()) {
        *err += command + ": cannot open the display " + display
                + ": the X server refused the connection or is not running (is XAUTHORITY right?)\n";
        return 1;
    } else if (qgetenv("QT_QPA_PLATFORM").startsWith("wayland") && !hasValue("WAYLAND_DISPLAY")
               && !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/wayland-0"))) {
        *err += command + ": no display: QT_QPA_PLATFORM is " + qgetenv("QT_QPA_PLATFORM").toStdString()
                + " but no Wayland compositor is there (WAYLAND_DISPLAY is not set)\n";
        return 1;
    }
    if (chosen) {
        arguments.assign(argv, argv + argc);
        arguments.insert(arguments.begin() + 1, {platformOption, chosen});
        arguments.push_back(nullptr);
        argc += 2;
        argv = arguments.data();
    }
    return -1;
}

} // namespace tarvik
