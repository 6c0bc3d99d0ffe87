// WaylandHints: GNOME's gtk_shell1 spoken on Qt's own Wayland connection, for what xdg-shell
// cannot say: that a window is a dialog of its parent.
#include "WaylandHints.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QOpenGLContext>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

#include <wayland-client.h>

#include <cstring>
#include <memory>

namespace tarvik {

namespace {

// The part of gtk_shell1 (version 1) used here, as GNOME's compositor knows it: the order of the
// requests is their opcode. Events come only to proxies without a listener, which drop them.
extern const wl_interface gtkSurfaceInterface;

const wl_interface *const noTypes[6] = {};
const wl_interface *getGtkSurfaceTypes[] = {&gtkSurfaceInterface, &wl_surface_interface};

const wl_message gtkShellRequests[] = {{"get_gtk_surface", "no", getGtkSurfaceTypes}};
const wl_message gtkShellEvents[] = {{"capabilities", "u", const_cast<const wl_interface **>(noTypes)}};
const wl_interface gtkShellInterface = {"gtk_shell1", 1, 1, gtkShellRequests, 1, gtkShellEvents};

enum GtkSurfaceRequest { SetDbusProperties,
                         SetModal,
                         UnsetModal };
const wl_message gtkSurfaceRequests[] = {
    {"set_dbus_properties", "?s?s?s?s?s?s", const_cast<const wl_interface **>(noTypes)},
    {"set_modal", "", const_cast<const wl_interface **>(noTypes)},
    {"unset_modal", "", const_cast<const wl_interface **>(noTypes)},
};
const wl_message gtkSurfaceEvents[] = {{"configure", "a", const_cast<const wl_interface **>(noTypes)}};
const wl_interface gtkSurfaceInterface = {"gtk_surface1", 1, 3, gtkSurfaceRequests, 1, gtkSurfaceEvents};

wl_display *qtDisplay()
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

wl_surface *surfaceOf(QWindow *window)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native || !window->handle())
        return nullptr;
    return static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window));
}

// What the compositor offers beyond xdg-shell, read once on a queue of our own (Qt's event thread
// dispatches the default one): its gtk_shell1, bound and handed to the default queue (null when
// the compositor has none), and whether it draws title bars for its clients (xdg-decoration).
struct Globals {
    wl_proxy *gtkShell = nullptr;
    bool drawsTitleBars = false;
};

const Globals &globals()
{
    static bool asked = false;
    static Globals found;
    if (asked)
        return found;
    asked = true;
    wl_display *display = qtDisplay();
    if (!display)
        return found;
    wl_event_queue *queue = wl_display_create_queue(display);
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    struct Seen {
        uint32_t gtkShellName = 0;
        bool gtkShell = false;
        bool decorationManager = false;
    } seen;
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t name, const char *interface, uint32_t) {
            auto *seen = static_cast<Seen *>(data);
            if (std::strcmp(interface, gtkShellInterface.name) == 0) {
                seen->gtkShellName = name;
                seen->gtkShell = true;
            } else if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) {
                seen->decorationManager = true;
            }
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &seen);
    wl_display_roundtrip_queue(display, queue);
    if (seen.gtkShell) {
        found.gtkShell = static_cast<wl_proxy *>(wl_registry_bind(registry, seen.gtkShellName, &gtkShellInterface, 1));
        wl_proxy_set_queue(found.gtkShell, nullptr);
    }
    found.drawsTitleBars = seen.decorationManager;
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return found;
}

wl_proxy *gtkShell()
{
    return globals().gtkShell;
}

// The gtk_surface1 made for each window, with the wl_surface it was made for: Qt makes a new
// surface when a window is shown again after being hidden.
struct Marked {
    wl_surface *surface = nullptr;
    wl_proxy *gtkSurface = nullptr;
    bool modal = false;
};

QHash<QWindow *, Marked> &marked()
{
    static QHash<QWindow *, Marked> windows;
    return windows;
}

// Once the window is hidden its surface is gone (or is another window's when shown again).
void forget(QWindow *window)
{
    const Marked gone = marked().take(window);
    if (gone.gtkSurface)
        wl_proxy_destroy(gone.gtkSurface);
}

// A window drawn through OpenGL (the main window is, for its web view) takes the buffer of its
// first frame from the driver when its platform window is made, before it is shown: the context
// is made current on it then. Mesa's software renderer keeps a buffer once taken until that frame
// is shown, whatever size the window has been given since. A window shown maximized learns its
// size only from the compositor's first configure, after that; its first frame would go out at
// its restored size, and mutter takes a maximized window's first frame as its size from then on
// (its later configures ask for that size). So the drawable is let go once, when the surface is
// first exposed (the configure applied, nothing drawn yet): the first frame takes a new one, at
// the configured size. Only a widget's window: its context is used on this thread alone.
// Returns whether there was a drawable to let go.
bool renewDrawableOnFirstExpose(QWindow *window)
{
    if (window->surfaceType() != QSurface::OpenGLSurface || !window->handle() || !window->inherits("QWidgetWindow"))
        return false;
    wl_surface *surface = surfaceOf(window);
    static const char seen[] = "tarvikDrawableRenewedFor";
    if (!surface || window->property(seen).value<quintptr>() == reinterpret_cast<quintptr>(surface))
        return false;
    window->setProperty(seen, QVariant::fromValue(reinterpret_cast<quintptr>(surface)));
    QOpenGLContext *current = QOpenGLContext::currentContext();
    if (current && current->surface() == window)
        current->doneCurrent();
    window->handle()->invalidateSurface();
    return true;
}

// How long a window that is not modal stays marked when the compositor shows none of its frames.
constexpr int UnmarkUnshownAfterMs = 2000;

// Takes the modal mark off window's surface, unless the window is gone, shown anew since, or
// unmarked already.
void unmark(QWindow *window, wl_surface *surface)
{
    if (!window || !marked().contains(window))
        return;
    Marked &now = marked()[window];
    if (now.surface != surface || !now.gtkSurface || !now.modal)
        return;
    now.modal = false;
    wl_proxy_marshal(now.gtkSurface, UnsetModal);
    wl_display_flush(qtDisplay());
}

class WindowWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The first frame follows the first expose: the drawable is renewed and the mark goes
        // out before it (the compositor places the window as it shows that frame).
        if (!watched->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        if (event->type() == QEvent::Hide) {
            forget(window);
        } else if (event->type() == QEvent::Expose && window->isExposed()) {
            renewDrawableOnFirstExpose(window);
            if (window->transientParent() && (window->type() == Qt::Dialog || window->type() == Qt::Window))
                MarkDialog(window, window->modality() != Qt::NonModal);
        }
        return false;
    }
};

} // namespace

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool ProgramDrawsTitleBars()
{
    // Qt asks for the compositor's title bars wherever it offers them, and draws none at all
    // when told so (QT_WAYLAND_DISABLE_WINDOWDECORATION).
    return OnWayland() && !qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION")
           && qtDisplay() && !globals().drawsTitleBars;
}

bool MarkDialog(QWindow *window, bool modal)
{
    if (!window || !OnWayland())
        return false;
    wl_surface *surface = surfaceOf(window);
    wl_proxy *shell = surface ? gtkShell() : nullptr;
    if (!shell)
        return false;
    if (marked().value(window).surface == surface)
        return true;
    if (!window->property("tarvikGtkSurfaceWatched").toBool()) {
        window->setProperty("tarvikGtkSurfaceWatched", true);
        QObject::connect(window, &QObject::destroyed, [window] { forget(window); });
    }
    forget(window);
    Marked &mark = marked()[window];
    mark.surface = surface;
    mark.gtkSurface = wl_proxy_marshal_constructor(shell, 0, &gtkSurfaceInterface, nullptr, surface);
    wl_proxy_marshal(mark.gtkSurface, SetModal);
    wl_display_flush(qtDisplay());
    mark.modal = true;
    if (!modal) {
        // Unmarked once the compositor has shown the first frame, and so placed the window: it
        // places a window as it shows it, after the frame's commit. The frame callback asked for
        // here goes out with Qt's first commit, which follows the expose. A compositor shows no
        // frame of a window that another covers whole (a dialog under the start screen) and then
        // never calls back: such a window is unmarked after a while all the same, or it would
        // keep its parent from taking input.
        struct Shown {
            QPointer<QWindow> window;
            wl_surface *surface;
        };
        static const wl_callback_listener listener = {[](void *data, wl_callback *callback, uint32_t) {
            const std::unique_ptr<Shown> shown(static_cast<Shown *>(data));
            wl_callback_destroy(callback);
            unmark(shown->window, shown->surface);
        }};
        wl_callback_add_listener(wl_surface_frame(surface), &listener, new Shown{window, surface});
        QTimer::singleShot(UnmarkUnshownAfterMs, window, [window, surface] { unmark(window, surface); });
    }
    return true;
}

void AdaptToWayland()
{
    static bool adapted = false;
    if (adapted || !qApp || !OnWayland())
        return;
    adapted = true;
    qApp->installEventFilter(new WindowWatcher(qApp));
    // Qt's Wayland integration connects the application's focusObjectChanged to a function of its
    // own, with the application as the context object, when the application is made; nothing
    // else of Qt's or the program's listens there with the application as receiver.
    QObject::disconnect(qApp, &QGuiApplication::focusObjectChanged, qApp, nullptr);
}

} // namespace tarvik
