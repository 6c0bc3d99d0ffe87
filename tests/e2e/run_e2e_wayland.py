#!/usr/bin/env python3
"""End-to-end run of the control center on the desktops' own Wayland compositors, headless:
GNOME's mutter and weston. What the program asks of the compositor is read from the Wayland
protocol log (WAYLAND_DEBUG=1): the app id of every window, the parent of every dialog, box and
of the start screen, and equal minimum and maximum sizes of the fixed-size windows.

- mutter, natively (QT_QPA_PLATFORM=wayland), a first run: the main window stays maximized on the
  whole screen (its frames too) and the welcome message stands on it, centred; after OK (typed
  through mutter's remote-desktop interface) the settings dialog and the start screen come up as
  children of the main window, fixed in size and centred on it (where mutter put each window is
  found with the pointer: the surface-local point of its enter and motion events); a click into
  the main window and Help > About... then show the About box as a child of the start screen, so
  the compositor keeps it above the start screen; after OK the start screen takes the keyboard
  again (Escape closes it). No activation token was asked for but on a click.
- mutter as a GNOME session has it, with Xwayland: the program, left to choose, uses X11 through
  Xwayland; its windows' WM_CLASS is the desktop entries' StartupWMClass.
- weston (with an account on file): the main window and the start screen with their parent and
  app id; a screenshot of the screen (weston-screenshooter) goes to DIR.

Usage: run_e2e_wayland.py PROGRAM_DIR [--out DIR]

Needs root (private namespaces) and unshare, else it exits 77 (skipped). Each case says why it is
skipped when what it needs is missing or its compositor cannot start here: mutter and dbus-daemon
for both of mutter's (python3-dbus and Qt's Wayland platform plugin, qt6-wayland, natively; Xwayland
and xprop with Xwayland), weston and the plugin for weston's; 77 when every case was skipped.
"""

import glob
import os
import re
import shutil
import subprocess
import time

import run_e2e as e2e
from e2e_cases import Case, CaseFailed, CaseSkipped, python_modules, run_suite
from e2e_common import (WEBENGINE_ENV, enter_namespace, program_env, script_main, tail, wait_for, write_account, xprop,
                        xprop_window)

MAIN_TITLE = "Tarvik XP Client r1.00"
APP_ID = "example.brellic.Tarvik"
SOCKET = "tarvik-wayland-0"
SCREEN = (1280, 800)  # the compositors' one output

# Keysyms and the left button (evdev) for mutter's remote-desktop interface.
KEY_RETURN, KEY_ESCAPE, KEY_ALT, KEY_H, KEY_SHIFT = 0xFF0D, 0xFF1B, 0xFFE9, 0x68, 0xFFE1
BTN_LEFT = 0x110


def wayland_plugin():
    """A need of the native cases: Qt's Wayland platform plugin."""
    if glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"):
        return None
    return "Qt's Wayland platform plugin is not installed (qt6-wayland)"


# --- the protocol log ---------------------------------------------------------------------------

REQUEST = re.compile(r"->\s*(xdg_toplevel@\d+)\.(set_title|set_app_id|set_parent|set_min_size|set_max_size)"
                     r"\((.*)\)\s*$")
DESTROY = re.compile(r"->\s*(xdg_toplevel@\d+)\.destroy\(\)")


class Toplevel:
    def __init__(self, name, seq):
        self.name = name
        self.seq = seq  # the order of creation, over the whole log
        self.title = ""
        self.app_id = ""
        self.parent = None  # a Toplevel
        self.min_size = None
        self.max_size = None
        self.alive = True

    def fixed(self):
        return self.min_size is not None and self.min_size == self.max_size and self.min_size != (0, 0)

    def __repr__(self):
        return "<%s %r app_id=%r parent=%r min=%s max=%s>" % (
            self.name, self.title, self.app_id, self.parent.title if self.parent else None, self.min_size,
            self.max_size)


def toplevels(log_path):
    """The xdg_toplevels the program made, in order, with what it asked for each (read afresh at each
    call: compare what two calls return by title and order, not by identity). Object ids are reused
    once destroyed: each id names the newest toplevel that holds it."""
    current = {}
    made = []
    try:
        with open(log_path, errors="replace") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    for line in lines:
        if "xdg_toplevel@" not in line or "->" not in line:
            continue
        if " -> xdg_surface@" in line or "get_toplevel(" in line:
            m = re.search(r"get_toplevel\(new id (xdg_toplevel@\d+)\)", line)
            if m:
                t = Toplevel(m.group(1), len(made))
                current[m.group(1)] = t
                made.append(t)
            continue
        d = DESTROY.search(line)
        if d and d.group(1) in current:
            current[d.group(1)].alive = False
            del current[d.group(1)]
            continue
        m = REQUEST.search(line)
        if not m or m.group(1) not in current:
            continue
        t, request, args = current[m.group(1)], m.group(2), m.group(3)
        if request == "set_title":
            t.title = args.strip().strip('"')
        elif request == "set_app_id":
            t.app_id = args.strip().strip('"')
        elif request == "set_parent":
            t.parent = current.get(args.strip())
        else:
            numbers = tuple(int(v) for v in re.findall(r"-?\d+", args))
            if request == "set_min_size":
                t.min_size = numbers
            else:
                t.max_size = numbers
    return made


def surface_of(log_path, toplevel):
    """The wl_surface that carries toplevel (by its xdg_toplevel id, as last made)."""
    surfaces = {}
    owner = None
    for line in read_lines(log_path):
        m = re.search(r"get_xdg_surface\(new id (xdg_surface@\d+), (wl_surface@\d+)\)", line)
        if m:
            surfaces[m.group(1)] = m.group(2)
        m = re.search(r"(xdg_surface@\d+)\.get_toplevel\(new id (xdg_toplevel@\d+)\)", line)
        if m and m.group(2) == toplevel.name:
            owner = surfaces.get(m.group(1))
    return owner


def find(made, title, alive=True, parent_title=None):
    """The newest toplevel titled title (alive or not), optionally one whose parent is titled so."""
    for t in reversed(made):
        if t.title != title or (alive and not t.alive):
            continue
        if parent_title is not None and (t.parent is None or not t.parent.title.startswith(parent_title)):
            continue
        return t
    return None


# --- the run ---------------------------------------------------------------------------------------

class WaylandRun(e2e.Run):
    def __init__(self, program_dir, out_dir):
        super().__init__(program_dir, out_dir)
        self.runtime = None
        self.logs = {}

    def prepare(self):
        self.setup_system()
        # Xwayland's sockets: the private /tmp has no such folder yet.
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        os.chmod("/tmp/.X11-unix", 0o1777)
        self.runtime = self.make_runtime()

    def compositor_env(self, bus=None):
        env = program_env(self.make_home("compositor-home"), self.runtime, PATH="/usr/bin:/bin")
        if bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus
        return env

    def wait_socket(self, name, proc, what):
        path = os.path.join(self.runtime, name)
        if not wait_for(lambda: os.path.exists(path) or proc.poll() is not None, 30, 0.1) or proc.poll() is not None:
            return False
        return True

    def start_mutter(self, xwayland):
        bus = self.start_bus()
        out = open(os.path.join(self.work, "mutter.log"), "wb")
        argv = ["mutter", "--headless", "--wayland", "--virtual-monitor", "%dx%d" % SCREEN, "--wayland-display", SOCKET]
        if not xwayland:
            argv.append("--no-x11")
        p = self.start("mutter", argv, env=self.compositor_env(bus), stdout=out, stderr=subprocess.STDOUT)
        out.close()
        self.logs["mutter.log"] = os.path.join(self.work, "mutter.log")
        if not self.wait_socket(SOCKET, p, "mutter"):
            return None
        return bus

    def start_weston(self):
        out = open(os.path.join(self.work, "weston.log"), "wb")
        # --debug lets weston-screenshooter take the screen.
        p = self.start("weston", ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1280",
                                  "--height=800", "--socket=" + SOCKET, "--idle-time=0", "--debug"],
                       env=self.compositor_env(), stdout=out, stderr=subprocess.STDOUT)
        out.close()
        self.logs["weston.log"] = os.path.join(self.work, "weston.log")
        return self.wait_socket(SOCKET, p, "weston")

    def stop_all(self):
        """Ends every process started so far and empties the runtime folder (between two compositors)."""
        super().stop_all()
        for leftover in glob.glob(os.path.join(self.runtime, "*")):
            if os.path.isdir(leftover) and not os.path.islink(leftover):
                shutil.rmtree(leftover, ignore_errors=True)
            else:
                try:
                    os.unlink(leftover)
                except OSError:
                    pass

    def start_tarvik(self, name, with_account, native, extra_env=None):
        prog = self.program_folder(e2e.PROGRAM_FILES, fresh=True)
        if with_account:
            write_account(prog, "ann", "secret")
        env = program_env(self.make_home("home-" + name), self.runtime, PATH="/usr/bin:/bin",
                          WAYLAND_DISPLAY=SOCKET, WAYLAND_DEBUG="1", **WEBENGINE_ENV)
        if native:
            env["QT_QPA_PLATFORM"] = "wayland"
        env.update(extra_env or {})
        log_path = os.path.join(self.work, name + ".log")
        self.logs[name + ".log"] = log_path
        return self.launch(name, os.path.join(prog, "tarvik"), env, log_path), log_path

    def save_logs(self):
        for name, path in self.logs.items():
            if os.path.exists(path):
                shutil.copy(path, self.out_path(name))


class RemoteInput:
    """Keys and clicks through mutter's remote-desktop interface (org.gnome.Mutter.RemoteDesktop)."""

    def __init__(self, bus_address):
        import dbus
        self.dbus = dbus
        bus = dbus.bus.BusConnection(bus_address)
        name = "org.gnome.Mutter.RemoteDesktop"
        wait_for(lambda: bus.name_has_owner(name), 20, 0.2)
        desktop = dbus.Interface(bus.get_object(name, "/org/gnome/Mutter/RemoteDesktop"), name)
        path = desktop.CreateSession()
        self.session = dbus.Interface(bus.get_object(name, path), name + ".Session")
        self.session.Start()
        # The virtual keyboard and pointer come with their first event: make them now, so that no
        # key of a case is lost while the seat gains them.
        self.session.NotifyKeyboardKeysym(dbus.UInt32(KEY_SHIFT), True)
        self.session.NotifyKeyboardKeysym(dbus.UInt32(KEY_SHIFT), False)
        self.session.NotifyPointerMotionRelative(1.0, 1.0)
        time.sleep(1)

    def key(self, *keysyms):
        """Presses the keys in order and lets them go in reverse (a chord such as Alt+H)."""
        for k in keysyms:
            self.session.NotifyKeyboardKeysym(self.dbus.UInt32(k), True)
            time.sleep(0.05)
        for k in reversed(keysyms):
            self.session.NotifyKeyboardKeysym(self.dbus.UInt32(k), False)
            time.sleep(0.05)
        time.sleep(0.3)

    def surface_at(self, x, y, log_path):
        """The wl_surface of the program under screen point (x, y), or None: the pointer is parked
        in the bottom right corner (1279, 799), then moved there; the surface it last entered (and
        has not left) is the one under it."""
        self.session.NotifyPointerMotionRelative(5000.0, 5000.0)
        time.sleep(0.5)
        self.session.NotifyPointerMotionRelative(float(x - 1279), float(y - 799))
        time.sleep(0.8)
        return pointer_surface(read_lines(log_path))

    def places_at(self, x, y, log_path):
        """Which surfaces of the program the pointer meets on its way to screen point (x, y), and
        where each stands: [(surface, left, top)], from the surface-local point of the pointer's
        enter and motion events. The pointer goes first into the top left corner (0, 0), then to
        the point; a surface may take no motion while a modal dialog of it is up, but the enter
        event says where the pointer came in all the same."""
        found = []

        def heard(lines, px, py):
            place = None
            surface = None
            for line in lines:
                m = re.search(r"wl_pointer@\d+\.enter\(\d+, (wl_surface@\d+), (-?[\d.]+), (-?[\d.]+)\)", line)
                if m:
                    surface = m.group(1)
                    place = (surface, round(px - float(m.group(2))), round(py - float(m.group(3))))
                m = re.search(r"wl_pointer@\d+\.motion\(\d+, (-?[\d.]+), (-?[\d.]+)\)", line)
                if m and surface:
                    place = (surface, round(px - float(m.group(1))), round(py - float(m.group(2))))
                if "wl_pointer@" in line and ".leave(" in line:
                    surface = place = None
            return place

        for px, py in ((0, 0), (x, y)):
            seen = count_lines(log_path)
            if (px, py) == (0, 0):
                self.session.NotifyPointerMotionRelative(-5000.0, -5000.0)
            else:
                self.session.NotifyPointerMotionRelative(float(px), float(py))
            # A point on no window of the program brings no event: wait a while for one (the
            # program may be busy for a few seconds while the web view's engine starts).
            wait_for(lambda: any("wl_pointer@" in line for line in read_lines(log_path)[seen:]), 4, 0.1)
            time.sleep(0.3)
            place = heard(read_lines(log_path)[seen:], px, py)
            if place:
                found.append(place)
        return found

    def click(self, x, y, log_path):
        """A left click at (x, y): the pointer is first pushed into the top left corner. The
        virtual pointer now and then drops an event: tried again until the program's protocol log
        shows the press, at most four times."""
        for _ in range(4):
            seen = count_lines(log_path)
            self.session.NotifyPointerMotionRelative(-5000.0, -5000.0)
            time.sleep(0.3)
            self.session.NotifyPointerMotionRelative(float(x), float(y))
            time.sleep(0.5)
            self.session.NotifyPointerButton(BTN_LEFT, True)
            time.sleep(0.1)
            self.session.NotifyPointerButton(BTN_LEFT, False)
            if wait_for(lambda: any(".button(" in line and "wl_pointer@" in line
                                    for line in read_lines(log_path)[seen:]), 3, 0.1):
                time.sleep(0.5)
                return True
        return False


def pointer_surface(lines):
    """The wl_surface the pointer is on after lines, from its enter and leave events; or None."""
    surface = None
    for line in lines:
        m = re.search(r"wl_pointer@\d+\.(enter|leave)\(\d+, (wl_surface@\d+|nil)", line)
        if m:
            surface = m.group(2) if m.group(1) == "enter" else None
    return surface


def window_geometry(log_path, surface):
    """The window geometry (x, y, width, height) within surface that the program last gave its
    xdg_surface (set_window_geometry), or None."""
    xdg_of = {}
    geometry = None
    for line in read_lines(log_path):
        m = re.search(r"get_xdg_surface\(new id (xdg_surface@\d+), (wl_surface@\d+)\)", line)
        if m:
            xdg_of[m.group(1)] = m.group(2)
        m = re.search(r"-> (xdg_surface@\d+)\.set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\)", line)
        if m and xdg_of.get(m.group(1)) == surface:
            geometry = tuple(int(m.group(i)) for i in range(2, 6))
    return geometry


def attached_sizes(log_path, surface):
    """The (width, height) of every buffer the program attached to surface, in order. A compositor
    knows a window by the buffer it shows."""
    size_of = {}
    sizes = []
    for line in read_lines(log_path):
        m = re.search(r"create_buffer\(new id (wl_buffer@\d+), \d+, (\d+), (\d+),", line)
        if m:
            size_of[m.group(1)] = (int(m.group(2)), int(m.group(3)))
        m = re.search(r"-> %s\.attach\((wl_buffer@\d+)" % re.escape(surface), line)
        if m and m.group(1) in size_of:
            sizes.append(size_of[m.group(1)])
    return sizes


def configured_sizes(log_path, toplevel):
    """The sizes (width, height) the compositor asked of toplevel in its configure events, in
    order, leaving out (0, 0) (the client's own choice)."""
    lines = read_lines(log_path)
    made = max((i for i, line in enumerate(lines) if "get_toplevel(new id %s)" % toplevel.name in line), default=None)
    if made is None:
        return []
    sizes = []
    for line in lines[made:]:
        if re.search(r"-> %s\.destroy\(" % re.escape(toplevel.name), line):
            break
        m = re.search(r"%s\.configure\((\d+), (\d+)," % re.escape(toplevel.name), line)
        if m and "->" not in line and (int(m.group(1)), int(m.group(2))) != (0, 0):
            sizes.append((int(m.group(1)), int(m.group(2))))
    return sizes


def screen_rect(place, log_path):
    """The window's rectangle on the screen (left, top, width, height), its frame included as the
    program draws it, from a place found with RemoteInput.place_of."""
    surface, left, top = place
    geometry = window_geometry(log_path, surface)
    if geometry is None:
        return None
    return (left + geometry[0], top + geometry[1], geometry[2], geometry[3])


def centred_over(box, owner):
    """Whether rectangle box stands centred over owner as GNOME centres a dialog on its parent:
    across to within a few pixels, and wholly within it from top to bottom."""
    dx = abs((box[0] + box[2] / 2) - (owner[0] + owner[2] / 2))
    return dx <= 8 and box[1] >= owner[1] and box[1] + box[3] <= owner[1] + owner[3]


def activations(log_path):
    """The input serial of each activation token the program asked for (xdg_activation_v1), in
    order; None for a token without one."""
    serials = []
    current = {}  # object ids are reused: each names the newest token that holds it
    for line in read_lines(log_path):
        m = re.search(r"-> xdg_activation_v1@\d+\.get_activation_token\(new id (xdg_activation_token_v1@\d+)\)",
                      line)
        if m:
            current[m.group(1)] = len(serials)
            serials.append(None)
        m = re.search(r"-> (xdg_activation_token_v1@\d+)\.set_serial\((\d+),", line)
        if m and m.group(1) in current:
            serials[current[m.group(1)]] = int(m.group(2))
    return serials


def clicks(log_path):
    """The serials of the pointer's button presses the program was told of."""
    return {int(m.group(1)) for m in (re.search(r"wl_pointer@\d+\.button\((\d+), \d+, \d+, 1\)", line)
                                      for line in read_lines(log_path)) if m}


def read_lines(path):
    with open(path, errors="replace") as f:
        return f.read().splitlines()


def count_lines(path):
    return len(read_lines(path))


def expect(cond, message):
    if not cond:
        raise CaseFailed(message)


def wait_toplevel(log_path, what, predicate, timeout=e2e.START_TIMEOUT):
    got = wait_for(lambda: predicate(toplevels(log_path)), timeout, 0.2)
    if not got:
        raise CaseFailed("%s never came (toplevels: %s)" % (what, toplevels(log_path)))
    return got


# Where the cases look for a window on the 1280x800 screen, the middle first.
PROBES = [(640, 400)] + [(x, y) for y in (80, 250, 400, 560, 720) for x in (80, 360, 640, 920, 1200)]


def places(keys, log_path, *surfaces):
    """The rectangle on the screen of each of surfaces (None for one not found), looked up with the
    pointer at PROBES until every one was under it."""
    found = {}
    for x, y in PROBES:
        if all(s in found for s in surfaces):
            break
        for place in keys.places_at(x, y, log_path):
            if place[0] in surfaces and place[0] not in found:
                found[place[0]] = screen_rect(place, log_path)
    return [found.get(s) for s in surfaces]


def expect_main_maximized(log_path, main_rect, main_surface):
    """That the main window, shown maximized, stands on the whole screen: where the pointer finds
    it, and the buffer it last showed (mutter takes a maximized window's size from its frames: one
    at the restored size, shown first, keeps it at that size)."""
    shown = attached_sizes(log_path, main_surface)
    expect(shown and shown[-1] == SCREEN, "the main window, maximized, last showed a frame of %s, not the whole "
           "screen %s (its frames: %s)" % (shown[-1:], SCREEN, shown))
    expect(main_rect == (0, 0) + SCREEN, "the main window, maximized, stands at %s, not on the whole screen %s"
           % (main_rect, SCREEN))


def expect_centred_on_main(keys, log_path, surface, main_surface, what):
    """That the main window stands maximized and the window on surface centred on it. mutter places
    a dialog once, as it maps it, on its parent as mutter has it then; the program cannot move a
    window on Wayland."""
    rect, main_rect = places(keys, log_path, surface, main_surface)
    expect(rect and main_rect, "%s (%s) or the main window (%s) not found on the screen" % (what, rect, main_rect))
    expect_main_maximized(log_path, main_rect, main_surface)
    expect(centred_over(rect, main_rect), "%s stands at %s, not centred on the main window at %s"
           % (what, rect, main_rect))


def main_window(made):
    """The main window: the newest live toplevel with the program's title (and the page's after it)
    and no parent."""
    return next((t for t in reversed(made) if t.title.startswith(MAIN_TITLE) and t.parent is None and t.alive),
                None)


def check_dialog(t, name, main, fixed=True):
    expect(t.app_id == APP_ID, "%s has app id %r, want %r" % (name, t.app_id, APP_ID))
    expect(t.parent is not None and t.parent.title == main.title and t.parent.parent is None,
           "%s has parent %r, want the main window" % (name, t.parent))
    if fixed:
        expect(t.fixed(), "%s is not fixed in size: min %s, max %s" % (name, t.min_size, t.max_size))


def case_mutter_first_run(run):
    bus = run.start_mutter(xwayland=False)
    if bus is None:
        raise CaseSkipped("mutter did not start: " + tail(run.logs["mutter.log"]))
    keys = RemoteInput(bus)
    proc, log_path = run.start_tarvik("tarvik-mutter", with_account=False, native=True)

    main = wait_toplevel(log_path, "the main window", main_window)
    expect(main.app_id == APP_ID, "the main window has app id %r, want %r" % (main.app_id, APP_ID))
    expect(not main.fixed(), "the main window is fixed in size")
    welcome = wait_toplevel(log_path, "the welcome message", lambda m: find(m, MAIN_TITLE, parent_title=MAIN_TITLE))
    check_dialog(welcome, "the welcome message", main, fixed=False)
    time.sleep(1)
    # Where mutter put the box: centred on the main window, as it centres a dialog on its parent.
    expect_centred_on_main(keys, log_path, surface_of(log_path, welcome),
                           surface_of(log_path, main_window(toplevels(log_path))), "the welcome message")
    keys.key(KEY_RETURN)

    start = wait_toplevel(log_path, "the start screen after OK", lambda m: find(m, "Start Screen"))
    made = toplevels(log_path)
    main = main_window(made)
    start = find(made, "Start Screen")
    settings = find(made, "Settings")
    expect(settings is not None, "no settings dialog after the welcome message")
    expect(not find(toplevels(log_path), MAIN_TITLE, parent_title=MAIN_TITLE),
           "the welcome message is still up after OK")
    expect(settings.seq < start.seq, "the start screen came before the settings dialog, so it lies beneath")
    expect(start.parent is main, "the start screen's parent is not the main window")
    check_dialog(settings, "the settings dialog", main)
    check_dialog(start, "the start screen", main)
    expect((start.min_size or (0, 0))[0] >= 600, "the start screen's size is %s" % (start.min_size,))
    # The start screen centred on the main window too, though it is not modal (the settings dialog,
    # as centred, lies wholly beneath it: looked at once the start screen is closed).
    time.sleep(1)
    expect_centred_on_main(keys, log_path, surface_of(log_path, start), surface_of(log_path, main), "the start screen")

    # A click into the main window beside the start screen (where mutter put it is looked up
    # with the pointer), then Help > About... from the keyboard.
    time.sleep(1)
    main_surface = surface_of(log_path, main_window(toplevels(log_path)))
    spot = None
    for x, y in ((20, 150), (700, 150), (1000, 150), (20, 470), (700, 470), (300, 470), (1000, 600)):
        if keys.surface_at(x, y, log_path) == main_surface:
            spot = (x, y)
            break
    expect(spot, "no spot of the main window (%s) beside the start screen" % main_surface)
    expect(keys.click(spot[0], spot[1], log_path), "the click into the main window never reached the program")
    keys.key(KEY_ALT, KEY_H)
    keys.key(KEY_RETURN)
    about = wait_toplevel(log_path, "the About box", lambda m: find(m, MAIN_TITLE, parent_title="Start Screen"),
                          timeout=e2e.CASE_TIMEOUT)
    expect(about.parent is not None and about.parent.title == "Start Screen" and about.parent.alive,
           "the About box stands on %r, not on the start screen" % (about.parent,))
    expect(about.app_id == APP_ID, "the About box has app id %r" % about.app_id)
    time.sleep(0.5)
    keys.key(KEY_RETURN)
    wait_for(lambda: not about.alive or not find(toplevels(log_path), MAIN_TITLE, parent_title="Start Screen"),
             e2e.CASE_TIMEOUT, 0.2)
    expect(not find(toplevels(log_path), MAIN_TITLE, parent_title="Start Screen"), "the About box stayed up")
    # The start screen has the keyboard again: Escape closes it.
    time.sleep(0.5)
    keys.key(KEY_ESCAPE)
    closed = wait_for(lambda: not find(toplevels(log_path), "Start Screen"), 10, 0.2)
    expect(proc.poll() is None, "tarvik ended")
    # No window asked to be activated but on a click into it: every window was newly shown,
    # which mutter activates by itself, and a request that no user's action stands behind it
    # answers with a notice ("... is ready"). (Qt itself still asks when a click into a window
    # comes before it has heard that the window has the keyboard.)
    asked = activations(log_path)
    unasked = [serial for serial in asked if serial not in clicks(log_path)]
    expect(not unasked, "the program asked mutter to activate its windows %d times, %d of them for no click "
           "(serials %s)" % (len(asked), len(unasked), unasked[:6]))
    if closed:
        expect_centred_on_main(keys, log_path, surface_of(log_path, settings),
                               surface_of(log_path, main_window(toplevels(log_path))), "the settings dialog")
    return ("app id %s on every window; main window maximized on the whole screen; welcome message centred on "
            "it; settings dialog and start "
            "screen children of the main window, fixed (%s), centred on it; About box a child of the start screen; "
            "activation asked for only on a click (%d times); "
            "start screen %s" % (APP_ID, start.min_size, len(asked), "closed by Escape afterwards" if closed
                                 else "(Escape did not reach it; the settings dialog's place not looked at)"))


def case_mutter_xwayland(run):
    bus = run.start_mutter(xwayland=True)
    if bus is None:
        raise CaseSkipped("mutter with Xwayland did not start: " + tail(run.logs["mutter.log"]))
    sockets = wait_for(lambda: glob.glob("/tmp/.X11-unix/X*"), 20, 0.2)
    if not sockets:
        raise CaseSkipped("mutter made no X11 display for Xwayland")
    display = ":" + os.path.basename(sorted(sockets)[0])[1:]
    run.display = display
    # mutter lets its clients into Xwayland with a cookie in the runtime folder.
    auth = wait_for(lambda: glob.glob(os.path.join(run.runtime, ".mutter-Xwaylandauth*")), 10, 0.2)
    if not auth:
        raise CaseSkipped("mutter left no Xwayland cookie in %s" % os.listdir(run.runtime))
    os.environ["XAUTHORITY"] = auth[0]
    proc, log_path = run.start_tarvik("tarvik-xwayland", with_account=True, native=False,
                                      extra_env={"DISPLAY": display, "XAUTHORITY": auth[0]})

    def main_window():
        # Its caption gains the page's title ("... - [Welcome to Tarvik]") once the start page
        # has loaded, which may come before the first look: either caption is the main window's.
        for wid in e2e.stacking(run):
            name = e2e.window_name(run, wid)
            if name == MAIN_TITLE or name.startswith(MAIN_TITLE + " - ["):
                return wid
        return None
    wid = wait_for(main_window, e2e.START_TIMEOUT, 0.3)
    expect(wid, "no main window on Xwayland's display (%s)" % tail(log_path))
    wm_class = xprop(run, ["-id", str(wid), "WM_CLASS"])
    want = e2e.STARTUP_WM_CLASS
    classes = re.findall(r'"([^"]*)"', wm_class)
    expect(len(classes) == 2 and classes[1] == want, "WM_CLASS is %r, the desktop entry says %r" % (wm_class, want))
    expect(not toplevels(log_path), "the program also made Wayland windows although X11 was there")
    start = wait_for(lambda: e2e.managed_window(run, "Start Screen"), e2e.CASE_TIMEOUT, 0.3)
    expect(start, "no start screen on Xwayland's display")
    transient = xprop_window(run, start, "WM_TRANSIENT_FOR")
    expect(transient and int(transient[0], 16) == wid, "the start screen is transient for %s, not the main window"
           % transient)
    expect(proc.poll() is None, "tarvik ended")
    return "X11 through Xwayland chosen; WM_CLASS class %r; start screen transient for the main window" % want


def case_weston(run):
    if not run.start_weston():
        raise CaseSkipped("weston did not start: " + tail(run.logs["weston.log"]))
    proc, log_path = run.start_tarvik("tarvik-weston", with_account=True, native=True)
    start = wait_toplevel(log_path, "the start screen", lambda m: find(m, "Start Screen"))
    main = main_window(toplevels(log_path))
    expect(main is not None, "no main window before the start screen")
    expect(main.app_id == APP_ID, "the main window has app id %r" % main.app_id)
    check_dialog(start, "the start screen", main)
    time.sleep(4)  # the web view joins and paints the about page
    # The main window, shown maximized, shows the size weston gave it from its first frame on.
    configured = configured_sizes(log_path, main)
    shown = attached_sizes(log_path, surface_of(log_path, main))
    expect(configured and shown and shown[0] == configured[0] and shown[-1] == configured[-1],
           "the main window showed frames of %s, weston configured it at %s" % (shown, configured))
    shot = screenshot_weston(run)
    expect(proc.poll() is None, "tarvik ended")
    return "main window's frames at the configured %s; start screen a fixed child of it, app id %s; screenshot %s" % (
        configured[-1], APP_ID, shot or "not taken")


def screenshot_weston(run):
    env = run.compositor_env()
    env["WAYLAND_DISPLAY"] = SOCKET
    folder = os.path.join(run.work, "shots")
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["weston-screenshooter"], env=env, cwd=folder, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30)
    shots = sorted(glob.glob(os.path.join(folder, "*.png")))
    if not shots:
        return None
    shutil.copy(shots[-1], run.out_path("first-run-weston.png"))
    return os.path.join(run.out_dir, "first-run-weston.png")


MUTTER = ("mutter", "dbus-daemon")

CASES = [
    Case("mutter, natively: first run, About over the start screen", case_mutter_first_run, shot=False,
         needs=MUTTER + (python_modules(["dbus"], "python3-dbus"), wayland_plugin)),
    Case("mutter with Xwayland: the program's own choice", case_mutter_xwayland, shot=False,
         needs=MUTTER + ("Xwayland", "xprop")),
    Case("weston: start screen on the main window, screenshot", case_weston, shot=False,
         needs=("weston", wayland_plugin)),
]


def prepare(run):
    e2e.check_program_dir(run)
    run.prepare()


def save_and_stop(run, case, passed):
    """Each case has the compositor to itself: its logs saved, every process of it ended."""
    run.save_logs()
    run.stop_all()


def inner(args):
    return run_suite(WaylandRun(os.path.abspath(args.program_dir), os.path.abspath(args.out)), CASES,
                     setup=prepare, after=save_and_stop)


def main():
    script_main(__doc__.split("\n")[0], "e2e-wayland-output", inner, lambda argv: enter_namespace(argv, __file__))


if __name__ == "__main__":
    main()
