#!/usr/bin/env python3
"""End-to-end run of both programs in real desktop sessions, headless: GNOME Shell 43 with Debian's
AppIndicator extension, and KDE Plasma 5.27 (kwin_wayland with Xwayland, kded5's StatusNotifierWatcher,
plasmashell). Each shell gets its own session bus (GNOME also a system bus), its own /tmp/.X11-unix
and runtime folder, in private mount, network and process namespaces; the programs run there as
nobody, on X11 through Xwayland (their own choice), against the provider simulator on loopback.

What is checked is what the session publishes, not what the programs think of themselves:
- the tray icon: the item registered with org.kde.StatusNotifierWatcher, its com.canonical.dbusmenu
  layout, an Event that opens a page through the desktop's opener (a recording stand-in), the
  launcher's About and settings boxes (no minimize or maximize offered, the program's icon, no
  transient-for an unmapped window), the menu open on screen (screenshot);
- the first run (no config.ini): the welcome box centred on the maximized main window as it is on
  screen, then the settings dialog with the start screen above it (_NET_CLIENT_LIST_STACKING), no
  maximize on the fixed-size windows, nor minimize but on KWin, which offers it on every dialog
  (_NET_WM_ALLOWED_ACTIONS), _NET_WM_ICON on every
  window, no two windows with one caption at once (screenshots);
- About over the start screen; "Start Manager" and "Start" after the start screen was minimized
  (back, in front, with the keyboard); the web view closed, then a task: the view back as it was (maximized,
  the page where it was, read from a screenshot); Exit of both programs (status 0, nothing on
  standard error).

Usage: run_e2e_shells.py PROGRAM_DIR [--out DIR] [--shell gnome|kde]

Needs root (private namespaces), unshare, setpriv, dbus-daemon, xdotool, ImageMagick, python3-dbus,
python3-xlib, and for each shell its packages (gnome-shell, gnome-shell-extension-appindicator;
kwin-wayland, kded5, plasma-workspace, plasma-desktop-data, kactivitymanagerd). A shell that
cannot start here has its cases skipped with the reason; the run exits 77 when every case was
skipped.
"""

import argparse
import glob
import os
import pwd
import shutil
import subprocess
import threading
import time
import types

import provider_sim
import run_e2e as e2e
# Imported here, before the run's private /tmp can hide this folder (a clone under /tmp).
from run_e2e_wayland import RemoteInput
from e2e_cases import Case, CaseFailed, CaseSkipped, run_cases, run_counted
from e2e_common import (CUSTOMER_DOMAIN, WEBENGINE_ENV, Session, TrayItem, enter_namespace, log, run_in_namespace,
                        skip, tail, wait_for, write_account)

PYTHON = "/usr/bin/python3"
MAIN_TITLE = "Tarvik XP Client r1.00"
USER = "nobody"
SCREEN = (1280, 800)  # both shells' virtual monitor
ACCOUNT_USER, ACCOUNT_PASSWORD = "ann", "s3cret"
TOOLS = ("unshare", "ip", "mount", "setpriv", "dbus-daemon", "xdotool", "xhost", "convert")
START_TIMEOUT = 60
TIMEOUT = 20
# How far the centre of a box's frame may lie from the centre of its owner's: the window managers'
# own rounding of a centred place (mutter's lies a title bar higher), not a misplaced box.
CENTRE_SLACK = 48

TRAY_MENU = ["Tarvik\u2122 XP r1.00", "-", "_Launch Control Center", "Submit New _Support Ticket",
             "_Check for Live Support", "-", "_Visit Support Center/FAQs", "_Network Status Page",
             "Access _Online Control Panel", "Access _Webmail", "-", "_My Website Statistics",
             "_File Manager (upload/download files)", "_Telnet/SSH Access", "-",
             "_Account Settings...", "A_bout...", "E_xit"]

# Our own buses: anyone may connect (the shell runs as root, the programs as nobody), nothing is
# started on demand.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%s</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
"""


def expect(cond, message):
    if not cond:
        raise CaseFailed(message)


class Checks:
    """Checks of one case that all run, their failures said together at the end (a first run, or a
    box opened from the tray, cannot be repeated inside the case to look at the next check)."""

    def __init__(self):
        self.failures = []

    def __call__(self, check, *args):
        try:
            check(*args)
        except CaseFailed as e:
            self.failures.append(str(e))

    def done(self):
        expect(not self.failures, "; ".join(self.failures))


def need(what, value):
    """value if true, else CaseFailed saying what never came."""
    if not value:
        raise CaseFailed(what + " never came")
    return value


# --- the X display, read through Xlib ----------------------------------------------------------

class X:
    """What the window manager publishes on the Xwayland display, read as root with the shell's
    cookie."""

    def __init__(self, display, xauthority):
        os.environ["XAUTHORITY"] = xauthority or ""
        from Xlib import X as XC, Xatom, display as xdisplay
        self.XC, self.Xatom = XC, Xatom
        self.d = xdisplay.Display(display)
        self.root = self.d.screen().root
        self.name = display

    def atom(self, name):
        return self.d.intern_atom(name)

    def atom_name(self, a):
        return self.d.get_atom_name(a)

    def prop(self, wid, name, kind=None):
        try:
            w = self.d.create_resource_object("window", wid)
            p = w.get_full_property(self.atom(name), kind if kind is not None else self.XC.AnyPropertyType)
        except Exception:
            return None
        return p.value if p is not None else None

    def stacking(self):
        return list(self.prop(self.root.id, "_NET_CLIENT_LIST_STACKING") or [])

    def active(self):
        v = self.prop(self.root.id, "_NET_ACTIVE_WINDOW")
        return v[0] if v is not None and len(v) else 0

    def caption(self, wid):
        v = self.prop(wid, "_NET_WM_NAME")
        return v.decode("utf-8", errors="replace") if isinstance(v, bytes) else ""

    def pid(self, wid):
        v = self.prop(wid, "_NET_WM_PID")
        return v[0] if v is not None and len(v) else None

    def atoms(self, wid, name):
        return [self.atom_name(a) for a in (self.prop(wid, name) or [])]

    def has_icon(self, wid):
        v = self.prop(wid, "_NET_WM_ICON")
        return v is not None and len(v) > 2

    def transient_for(self, wid):
        v = self.prop(wid, "WM_TRANSIENT_FOR")
        return v[0] if v is not None and len(v) else None

    def viewable(self, wid):
        try:
            return self.d.create_resource_object("window", wid).get_attributes().map_state == self.XC.IsViewable
        except Exception:
            return False

    def rect(self, wid):
        """The window's client area on screen: (x, y, width, height)."""
        w = self.d.create_resource_object("window", wid)
        g = w.get_geometry()
        at = w.translate_coords(self.root, 0, 0)
        return (-at.x, -at.y, g.width, g.height)

    def frame(self, wid):
        """The window as on screen, its frame included (_NET_FRAME_EXTENTS)."""
        x, y, w, h = self.rect(wid)
        left, right, top, bottom = list(self.prop(wid, "_NET_FRAME_EXTENTS") or [0, 0, 0, 0])[:4]
        return (x - left, y - top, w + left + right, h + top + bottom)

    def windows_of(self, pids):
        """The managed windows of the given processes, bottom to top, that are on screen."""
        return [w for w in self.stacking() if self.pid(w) in pids and self.viewable(w)]

    def close(self):
        self.d.close()


def centre(r):
    return (r[0] + r[2] / 2.0, r[1] + r[3] / 2.0)


def check_centred(x, box, owner, what, owner_what):
    (bx, by), (ox, oy) = centre(x.frame(box)), centre(x.frame(owner))
    expect(abs(bx - ox) <= CENTRE_SLACK and abs(by - oy) <= CENTRE_SLACK,
           "%s is centred at (%d, %d), %s at (%d, %d) (frames %s and %s on screen)"
           % (what, bx, by, owner_what, ox, oy, x.frame(box), x.frame(owner)))


def check_fixed_window(x, wid, what):
    """A window the programs give no minimize or maximize box: the window manager offers neither
    (minimize aside where its policy offers it on every dialog, see Bed), and it carries the
    program's icon."""
    actions = x.atoms(wid, "_NET_WM_ALLOWED_ACTIONS")
    refused = ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT")
    if not getattr(x, "minimizes_every_dialog", False):
        refused = ("_NET_WM_ACTION_MINIMIZE",) + refused
    offered = [a for a in refused if a in actions]
    checks = Checks()
    checks(expect, not offered, "%s: the window manager offers %s" % (what, ", ".join(offered)))
    checks(expect, x.has_icon(wid), "%s carries no _NET_WM_ICON" % what)
    checks.done()


def check_distinct_captions(x, wins):
    captions = [x.caption(w) for w in wins]
    twice = sorted(set(c for c in captions if captions.count(c) > 1))
    expect(not twice, "two windows on screen at once with the caption %s" % ", ".join(repr(c) for c in twice))


# --- the run -----------------------------------------------------------------------------------

class ShellRun(Session):
    """The run's folders, the simulator and the programs as nobody; one desktop session at a time."""

    def prepare(self):
        self.setup_system("tarvik-e2e-shells-")
        os.chmod(self.work, 0o755)
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        os.chmod("/tmp/.X11-unix", 0o1777)
        self.user = pwd.getpwnam(USER)
        self.runtime = self.make_runtime("shell-runtime")
        self.logs = {}
        # The opener: a recording stand-in first on the programs' PATH, as xdg-open.
        self.bin = os.path.join(self.work, "bin")
        os.makedirs(self.bin, mode=0o755)
        shutil.copy2(self.here_path("browser_recorder.py"), os.path.join(self.bin, "xdg-open"))
        os.chmod(os.path.join(self.bin, "xdg-open"), 0o755)
        self.opened_log = os.path.join(self.work, "opened.log")
        self.start_simulator()

    def start_simulator(self):
        # In this process (the module was imported before the private /tmp hid its folder).
        cfg = types.SimpleNamespace(user=ACCOUNT_USER, password=ACCOUNT_PASSWORD, fail=None, huge_bytes=0,
                                    reply_bytes=None, piece_bytes=256, pause_ms=0)
        self.sim_log = os.path.join(self.work, "requests.jsonl")
        recorder = provider_sim.Recorder(self.sim_log)
        for role, address in (("site", ("127.0.0.1", 80)), ("panel", ("127.0.0.1", 2082))):
            srv = provider_sim.Server(address, role, cfg, recorder)
            threading.Thread(target=srv.serve_forever, daemon=True).start()

    def user_dir(self, path, mode=0o755):
        os.makedirs(path, mode=mode, exist_ok=True)
        os.chmod(path, mode)
        os.chown(path, self.user.pw_uid, self.user.pw_gid)
        return path

    def start_bus(self, kind="session"):
        """A bus of our own (kind session or system) that any user may join; its address."""
        sock = os.path.join(self.work, "%s-bus-%d" % (kind, len(self.procs)))
        conf = sock + ".conf"
        with open(conf, "w") as f:
            f.write(BUS_CONFIG % (kind, sock))
        self.start("dbus-daemon-" + kind, ["dbus-daemon", "--config-file=" + conf, "--nofork"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(sock), 10, 0.05):
            raise RuntimeError("dbus-daemon (%s) did not start" % kind)
        return "unix:path=" + sock

    def save_log(self, name, path):
        self.logs[name] = path

    def save_logs(self):
        for name, path in self.logs.items():
            if os.path.exists(path):
                shutil.copy(path, self.out_path(name))

    # -- the programs, as nobody --

    def program_folder_for(self, tag, with_account):
        """A program folder of nobody's own with both programs (and config.ini when with_account)."""
        folder = self.user_dir(os.path.join(self.work, "program-" + tag))
        for name in e2e.PROGRAM_FILES + ["tarvikdock"]:
            dest = os.path.join(folder, name)
            shutil.copy2(os.path.join("/proc/self/fd/%d" % self.program_fd, name), dest)
            os.chown(dest, self.user.pw_uid, self.user.pw_gid)
        if with_account:
            write_account(folder, ACCOUNT_USER, ACCOUNT_PASSWORD, CUSTOMER_DOMAIN)
            os.chown(os.path.join(folder, "config.ini"), self.user.pw_uid, self.user.pw_gid)
        return folder

    def user_env(self, bed, tag):
        home = self.user_dir(os.path.join(self.work, "home-" + tag))
        self.user_dir(os.path.join(home, ".config"))
        runtime = self.user_dir(os.path.join(self.work, "runtime-" + tag), 0o700)
        if not os.path.exists(self.opened_log):
            open(self.opened_log, "w").close()
            os.chmod(self.opened_log, 0o666)
        env = {"HOME": home, "USER": USER, "LOGNAME": USER, "LANG": "C.UTF-8",
               "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
               "XDG_RUNTIME_DIR": runtime, "PATH": self.bin + ":/usr/bin:/bin",
               "DISPLAY": bed.display, "WAYLAND_DISPLAY": bed.wayland_socket,
               "DBUS_SESSION_BUS_ADDRESS": bed.bus, "XDG_SESSION_TYPE": "wayland",
               "XDG_CURRENT_DESKTOP": bed.desktop, "TARVIK_OPENED_LOG": self.opened_log, "no_proxy": "*"}
        if bed.xauthority:
            cookie = os.path.join(runtime, "Xauthority")
            shutil.copy(bed.xauthority, cookie)
            os.chown(cookie, self.user.pw_uid, self.user.pw_gid)
            env["XAUTHORITY"] = cookie
        # The web engine as a customer runs it, in its sandbox (nobody may make the namespaces it
        # needs), without a GPU or requests of its own.
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = WEBENGINE_ENV["QTWEBENGINE_CHROMIUM_FLAGS"]
        return env

    def start_as_user(self, name, folder, program, env):
        """program from folder as nobody; its standard output and error go to logs of their own."""
        out_path, err_path = (os.path.join(self.work, "%s.%s" % (name, s)) for s in ("out", "err"))
        self.save_log(name + ".out", out_path)
        self.save_log(name + ".err", err_path)
        drop = ["setpriv", "--reuid", str(self.user.pw_uid), "--regid", str(self.user.pw_gid), "--clear-groups",
                "--inh-caps=-all", "--"]
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            p = self.start(name, drop + [os.path.join(folder, program)], env=env, cwd=folder, stdout=out, stderr=err)
        p.err_path, p.out_path = err_path, out_path
        return p

    def opened(self):
        with open(self.opened_log) as f:
            return f.read().splitlines()


# --- the desktop sessions ------------------------------------------------------------------------

class Bed:
    """A desktop session on the run: its session bus, X display (Xwayland) and cookie, and its
    screenshots. start() returns None, or why the session cannot start here."""
    name = desktop = ""
    # KWin offers to minimize every normal window and dialog that takes the keyboard, whatever its
    # hints say (it ignores the Motif minimize function): only window types that also leave the
    # task switcher and hide while the program is inactive are spared. There the start screen and
    # the boxes get a minimize button, and Start must bring the start screen back.
    minimizes_every_dialog = False

    def __init__(self, run):
        self.run = run
        self.bus = self.display = self.xauthority = None
        self.wayland_socket = ""
        self.x = None
        self.fixtures = {}

    def dbus(self):
        import dbus
        return dbus.bus.BusConnection(self.bus)

    def wait_name(self, conn, name, timeout=START_TIMEOUT):
        return wait_for(lambda: conn.name_has_owner(name), timeout, 0.2)

    def x_display(self):
        sockets = sorted(glob.glob("/tmp/.X11-unix/X*"))
        return ":" + os.path.basename(sockets[0])[1:] if sockets else None

    def open_x(self):
        self.x = X(self.display, self.xauthority)
        self.x.minimizes_every_dialog = self.minimizes_every_dialog

    def screenshot(self, name):
        """The screen as name in the output folder (through the shell's own screenshot interface)."""
        path = os.path.join(self.run.work, name)
        if self.take_screenshot(path) and os.path.exists(path):
            shutil.copy(path, self.run.out_path(name))
            log("screenshot %s" % os.path.join(self.run.out_dir, name))
            return os.path.join(self.run.out_dir, name)
        log("no screenshot %s" % name)
        return None

    def icon_in_bar(self):
        """Where the program's icon (a blue square with a white T) shows in the shell's bar, from
        a screenshot: the middle of the bar's blue pixels; CaseFailed when there are none."""
        top, bottom = self.BAR
        path = os.path.join(self.run.work, "bar.png")

        def blue():
            if not self.take_screenshot(path):
                return None
            rgb = subprocess.run(["convert", path, "-crop", "1280x%d+0+%d" % (bottom - top, top), "-depth", "8",
                                  "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
            found = [(i // 3 % 1280, top + i // 3 // 1280) for i in range(0, len(rgb) - 2, 3)
                     if rgb[i + 2] > 150 and rgb[i + 2] - rgb[i] > 80 and rgb[i + 2] - rgb[i + 1] > 20]
            return found if len(found) > 20 else None
        found = need("the program's icon in the shell's bar", wait_for(blue, TIMEOUT, 0.5))
        return (sum(p[0] for p in found) // len(found), sum(p[1] for p in found) // len(found))

    def xdo(self, *args):
        env = dict(os.environ, DISPLAY=self.display, XAUTHORITY=self.xauthority or "")
        r = subprocess.run(["xdotool"] + list(args), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=20)
        return r.stdout.decode(errors="replace")

    def stop(self):
        if self.x:
            self.x.close()
        self.run.stop_all()
        for leftover in glob.glob("/tmp/.X11-unix/*") + glob.glob("/tmp/.X*-lock"):
            try:
                os.unlink(leftover)
            except OSError:
                pass
        for leftover in glob.glob(os.path.join(self.run.runtime, "*")) + glob.glob(
                os.path.join(self.run.runtime, ".*")):
            if os.path.isdir(leftover) and not os.path.islink(leftover):
                shutil.rmtree(leftover, ignore_errors=True)
            else:
                os.unlink(leftover)


class GnomeBed(Bed):
    name, desktop = "gnome", "GNOME"
    EXTENSION = "ubuntu-appindicators@ubuntu.com"

    def start(self):
        run = self.run
        if shutil.which("gnome-shell") is None:
            return "gnome-shell is not installed"
        if not os.path.isdir("/usr/share/gnome-shell/extensions/" + self.EXTENSION):
            return "the AppIndicator extension is not installed (gnome-shell-extension-appindicator)"
        home = run.make_home("gnome-home")
        # The extension enabled as a user would, through settings (a keyfile, with no dconf here).
        settings = os.path.join(home, ".config", "glib-2.0", "settings")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/gnome/shell]\nenabled-extensions=['%s']\ndisable-user-extensions=false\n"
                    "welcome-dialog-last-shown-version='999'\n" % self.EXTENSION)
        system = run.start_bus("system")  # the shell's login manager proxy demands one
        self.bus = run.start_bus("session")
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_RUNTIME_DIR": run.runtime,
               "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin", "GSETTINGS_BACKEND": "keyfile",
               "DBUS_SESSION_BUS_ADDRESS": self.bus, "DBUS_SYSTEM_BUS_ADDRESS": system}
        log_path = os.path.join(run.work, "gnome-shell.log")
        run.save_log("gnome-shell.log", log_path)
        with open(log_path, "wb") as out:
            shell = run.start("gnome-shell", ["gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                                              "1280x800"], env=env, stdout=out, stderr=subprocess.STDOUT)
        conn = self.dbus()
        ready = wait_for(lambda: shell.poll() is not None or (
            conn.name_has_owner("org.kde.StatusNotifierWatcher") and conn.name_has_owner("org.gnome.Shell.Screenshot")
            and self.x_display() and glob.glob(os.path.join(run.runtime, ".mutter-Xwaylandauth*"))), START_TIMEOUT, 0.2)
        if shell.poll() is not None or not ready:
            return "GNOME Shell did not come up with its StatusNotifierWatcher and Xwayland: " + tail(log_path, 800)
        self.display = self.x_display()
        self.xauthority = glob.glob(os.path.join(run.runtime, ".mutter-Xwaylandauth*"))[0]
        self.wayland_socket = "wayland-0"
        self.conn = conn
        # The shell hands its screenshot interface only to the desktop's own screenshot tools: this
        # connection stands in as one.
        conn.request_name("org.gnome.Screenshot")
        # The shell starts in its overview, as after a login: left for the desktop. The overview may
        # open only after the shell has taken its names (its start-up animation): left again until
        # it has stayed closed for a while.
        shell_props = conn.get_object("org.gnome.Shell", "/org/gnome/Shell")
        props = "org.freedesktop.DBus.Properties"

        def overview_closed():
            shell_props.Set("org.gnome.Shell", "OverviewActive", False, dbus_interface=props)
            time.sleep(1.5)
            return not shell_props.Get("org.gnome.Shell", "OverviewActive", dbus_interface=props)

        if not wait_for(overview_closed, START_TIMEOUT, 0.2):
            return "GNOME Shell's overview does not close"
        # Clicks in the top bar go through mutter's remote-desktop input, its session made now: one
        # made later, after screenshots, was refused here ("Object does not exist").
        self.fixtures["input"] = RemoteInput(self.bus)
        self.open_x()
        return None

    def take_screenshot(self, path):
        shot = self.conn.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot")
        ok, _ = shot.Screenshot(False, False, path, dbus_interface="org.gnome.Shell.Screenshot", timeout=30)
        return bool(ok)

    BAR = (0, 32)  # the top bar

    def open_tray_menu(self):
        """The indicator's menu opened with a click in the top bar (mutter's remote-desktop input)."""
        spot = self.icon_in_bar()
        pointer = self.fixtures["input"].session
        # From the bottom left corner: the top left one is the shell's hot corner, which opens the
        # overview.
        pointer.NotifyPointerMotionRelative(-5000.0, 5000.0)
        time.sleep(0.2)
        pointer.NotifyPointerMotionRelative(float(spot[0]), float(spot[1] - (SCREEN[1] - 1)))
        time.sleep(0.3)
        pointer.NotifyPointerButton(0x110, True)
        time.sleep(0.1)
        pointer.NotifyPointerButton(0x110, False)
        time.sleep(1)


class KdeBed(Bed):
    name, desktop = "kde", "KDE"
    minimizes_every_dialog = True
    SOCKET = "kwin-tarvik"

    def kwin_binary(self):
        """kwin_wayland, or when its file capability is refused here (a container's bounding set),
        a copy without it."""
        try:
            subprocess.run(["kwin_wayland", "--version"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return "kwin_wayland"
        except PermissionError:  # execve refused: the capability is not in our bounding set
            pass
        copy = os.path.join(self.run.work, "kwin-bin", "kwin_wayland")
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copy(shutil.which("kwin_wayland"), copy)
        os.chmod(copy, 0o755)
        return copy

    def start(self):
        run = self.run
        for tool in ("kwin_wayland", "kded5", "plasmashell"):
            if shutil.which(tool) is None:
                return "%s is not installed" % tool
        if not os.path.isdir("/usr/share/plasma/shells/org.kde.plasma.desktop"):
            return "Plasma's desktop shell package is not installed (plasma-desktop-data)"
        kam = "/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd"
        if not os.path.exists(kam):
            return "kactivitymanagerd is not installed"
        home = run.make_home("kde-home")
        self.bus = run.start_bus("session")
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_RUNTIME_DIR": run.runtime,
               "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS": self.bus,
               "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1", "XDG_CURRENT_DESKTOP": "KDE"}
        kwin_log = os.path.join(run.work, "kwin.log")
        run.save_log("kwin.log", kwin_log)
        with open(kwin_log, "wb") as out:
            kwin = run.start("kwin_wayland", [self.kwin_binary(), "--virtual", "--xwayland", "--width", "1280",
                                              "--height", "800", "--socket", self.SOCKET],
                             env=env, stdout=out, stderr=subprocess.STDOUT)
        conn = self.dbus()
        if not wait_for(lambda: kwin.poll() is not None or (self.x_display() and conn.name_has_owner("org.kde.KWin")),
                        START_TIMEOUT, 0.2) or kwin.poll() is not None:
            return "kwin_wayland did not come up with Xwayland: " + tail(kwin_log, 800)
        self.display = self.x_display()
        self.wayland_socket = self.SOCKET
        self.conn = conn
        # KWin lets only its own user into Xwayland (a session's programs are that user's): the
        # programs' user is let in by name.
        subprocess.run(["xhost", "+si:localuser:" + USER], env=dict(os.environ, DISPLAY=self.display),
                       stdout=subprocess.DEVNULL, check=True)
        env.update(DISPLAY=self.display, WAYLAND_DISPLAY=self.SOCKET)
        for name, argv in (("kded5", ["kded5"]), ("kactivitymanagerd", [kam]), ("plasmashell", ["plasmashell"])):
            path = os.path.join(run.work, name + ".log")
            run.save_log(name + ".log", path)
            with open(path, "wb") as out:
                run.start(name, argv, env=env, stdout=out, stderr=subprocess.STDOUT)
            if name == "kded5" and not self.wait_name(conn, "org.kde.kded5"):
                return "kded5 did not start: " + tail(path, 800)
        # kded5 loads its modules in phases that a session manager starts: the watcher is asked for
        # as Plasma's own start-up does (kded5 answers once it has built its service cache).
        conn.get_object("org.kde.kded5", "/kded", introspect=False).loadModule(
            "statusnotifierwatcher", dbus_interface="org.kde.kded5", ignore_reply=True)
        if not wait_for(lambda: self.host_registered(), START_TIMEOUT, 0.3):
            return "plasmashell registered no StatusNotifierItem host: " + tail(os.path.join(run.work, "plasmashell.log"))
        self.open_x()
        return None

    def host_registered(self):
        try:
            watcher = self.conn.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
            return bool(watcher.Get("org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered",
                                    dbus_interface="org.freedesktop.DBus.Properties"))
        except Exception:
            return False

    def take_screenshot(self, path):
        import dbus
        shot = self.conn.get_object("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2")
        r, w = os.pipe()
        try:
            meta = shot.CaptureScreen("Virtual-0", {"native-resolution": True}, dbus.types.UnixFd(w),
                                      dbus_interface="org.kde.KWin.ScreenShot2", timeout=30)
        finally:
            os.close(w)
        data = b""
        with os.fdopen(r, "rb") as f:
            data = f.read()
        raw = path + ".bgra"
        with open(raw, "wb") as f:
            f.write(data)
        # QImage's 32-bit formats, as KWin hands them, lie in memory as B, G, R, A.
        return subprocess.run(["convert", "-size", "%dx%d" % (meta["width"], meta["height"]), "-depth", "8",
                               "bgra:" + raw, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    BAR = (756, 800)  # the panel

    def open_tray_menu(self):
        """The item's menu opened with a right click on its icon in the panel (plasmashell runs on
        X11 here, so the click goes in through Xwayland)."""
        spot = self.icon_in_bar()
        self.xdo("mousemove", str(spot[0]), str(spot[1]), "click", "3")
        time.sleep(1)


# --- the tray launcher's item, read over the session bus --------------------------------------------

def registered_item(bed):
    """The item the launcher registered with the shell's own watcher."""
    watcher = bed.conn.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")

    def registered():
        return [str(s) for s in watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                                            dbus_interface="org.freedesktop.DBus.Properties")]
    service = need("a StatusNotifierItem registered with the watcher", wait_for(registered, TIMEOUT, 0.2))[-1]
    # "NAME/PATH" as KDE's watcher keeps it, "NAME@/PATH" as GNOME's extension does.
    name, _, path = service.replace("@/", "/").partition("/")
    item = TrayItem(bed.conn, name, "/" + path if path else "/StatusNotifierItem")
    item.service = service
    return item


# --- the cases ----------------------------------------------------------------------------------------

def start_dock(run, bed, tag):
    folder = run.program_folder_for(tag, with_account=True)
    return run.start_as_user("tarvikdock-" + bed.name, folder, "tarvikdock", run.user_env(bed, tag))


def expect_clean_end(proc, what):
    try:
        proc.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        raise CaseFailed("%s did not end" % what)
    with open(proc.err_path, errors="replace") as f:
        err = f.read()
    expect(proc.returncode == 0, "%s ended with status %s" % (what, proc.returncode))
    expect(not err.strip(), "%s wrote on standard error: %s" % (what, err.strip()[-600:]))


def box_of(x, pids, before):
    """The one window of pids on screen that was not in before."""
    return wait_for(lambda: [w for w in x.windows_of(pids) if w not in before], TIMEOUT, 0.2)


def check_tray_box(x, wid, what):
    """A box of the launcher: fixed as every box, and transient for nothing, or for a window on
    screen (never for a window that is not there)."""
    checks = Checks()
    checks(check_fixed_window, x, wid, what)
    owner = x.transient_for(wid)
    checks(expect, not owner or (owner != x.root.id and x.viewable(owner)),
           "%s is transient for 0x%x, a window that is not on screen" % (what, owner or 0))
    checks.done()


def case_tray(run, bed):
    dock = start_dock(run, bed, "tray")
    item = registered_item(bed)
    labels = [e[1] for e in item.entries]
    expect(labels == TRAY_MENU, "the menu's layout is %r" % labels)
    expect(not item.entries[0][2], "the title line is enabled")
    before = len(run.opened())
    item.click("_Network Status Page")
    need("the opener reaching the network status page",
         wait_for(lambda: "REACHED 200 http://www.brellic.example:80/netstatus/" in run.opened()[before:], TIMEOUT))

    bed.open_tray_menu()
    bed.screenshot("tray-menu-%s.png" % bed.name)
    bed.xdo("key", "Escape")
    bed.xdo("mousemove", "640", "400")  # no tool tip of the bar left in later screenshots

    x, pids = bed.x, [dock.pid]
    checks = Checks()
    for label, what in (("A_bout...", "the launcher's About box"), ("_Account Settings...", "the launcher's settings dialog")):
        before = x.windows_of(pids)
        item.click(label)
        box = need(what, box_of(x, pids, before))[0]
        time.sleep(0.5)
        checks(check_tray_box, x, box, what)
    item.click("E_xit")
    checks(expect_clean_end, dock, "tarvikdock")
    checks.done()
    return "item %s, %d menu entries, the network status page opened, About and settings boxes fixed with " \
           "icons" % (item.service, len(labels))


def start_tarvik(run, bed, tag, with_account):
    folder = run.program_folder_for(tag, with_account)
    return run.start_as_user("tarvik-%s-%s" % (tag, bed.name), folder, "tarvik", run.user_env(bed, tag))


def named(x, pids, caption):
    found = [w for w in x.windows_of(pids) if x.caption(w) == caption]
    return found[-1] if found else None


def main_window(x, pids):
    found = [w for w in x.windows_of(pids) if x.caption(w).startswith(MAIN_TITLE) and not x.transient_for(w)]
    return found[0] if found else None


def case_first_run(run, bed):
    proc = start_tarvik(run, bed, "first", with_account=False)
    x, pids = bed.x, [proc.pid]
    main = need("the main window", wait_for(lambda: main_window(x, pids), START_TIMEOUT, 0.3))
    welcome = need("the welcome box", wait_for(
        lambda: [w for w in x.windows_of(pids) if w != main and x.transient_for(w) == main], START_TIMEOUT, 0.3))[0]
    time.sleep(1.5)  # the main window maximized, the box placed
    bed.screenshot("first-run-welcome-%s.png" % bed.name)
    state = x.atoms(main, "_NET_WM_STATE")
    expect("_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state,
           "the main window is not maximized: %s" % state)
    soft = Checks()
    soft(check_distinct_captions, x, x.windows_of(pids))
    soft(check_centred, x, welcome, main, "the welcome box", "the main window")
    soft(check_fixed_window, x, welcome, "the welcome box")
    soft(lambda: expect(x.has_icon(main), "the main window carries no _NET_WM_ICON"))
    bed.xdo("windowactivate", "--sync", str(welcome))
    time.sleep(0.3)
    bed.xdo("key", "Return")
    start = need("the start screen after OK", wait_for(lambda: named(x, pids, "Start Screen"), START_TIMEOUT, 0.3))
    settings = need("the settings dialog", wait_for(lambda: named(x, pids, "Settings"), TIMEOUT, 0.3))
    time.sleep(1.5)
    bed.screenshot("first-run-%s.png" % bed.name)
    order = x.windows_of(pids)
    expect(order.index(start) > order.index(settings) > order.index(main),
           "stacking from the bottom: %s" % [x.caption(w) for w in order])
    soft(check_distinct_captions, x, order)
    for wid, what in ((settings, "the settings dialog"), (start, "the start screen")):
        soft(check_fixed_window, x, wid, what)
        soft(check_centred, x, wid, main, what, "the main window")
    # Ended here: the cases after this one act on a control center of their own, alone on screen.
    run.stop(proc)
    soft.done()
    return "welcome box, then the settings dialog under the start screen, all centred and fixed, with icons"


def started_with_account(run, bed):
    """tarvik with an account on file, its main window and start screen up (one per session: the
    cases after it go on with it)."""
    if "tarvik" not in bed.fixtures:
        proc = start_tarvik(run, bed, "account", with_account=True)
        pids = [proc.pid]
        main = need("the main window", wait_for(lambda: main_window(bed.x, pids), START_TIMEOUT, 0.3))
        start = need("the start screen", wait_for(lambda: named(bed.x, pids, "Start Screen"), START_TIMEOUT, 0.3))
        time.sleep(1)
        bed.fixtures["tarvik"] = (proc, pids, main, start)
    proc, pids, main, start = bed.fixtures["tarvik"]
    expect(proc.poll() is None, "tarvik ended")
    return proc, pids, main, start


def keys_to(bed, wid, *keys):
    bed.xdo("windowactivate", "--sync", str(wid))
    time.sleep(0.4)
    for k in keys:
        bed.xdo("key", "--clearmodifiers", k)
        time.sleep(0.3)


def case_about(run, bed):
    proc, pids, main, start = started_with_account(run, bed)
    x = bed.x
    before = x.windows_of(pids)
    keys_to(bed, main, "alt+h", "Return")
    about = need("the About box", box_of(x, pids, before))[0]
    time.sleep(1)
    bed.screenshot("about-%s.png" % bed.name)
    order = x.windows_of(pids)
    expect(order.index(about) > order.index(start), "the About box lies beneath the start screen: %s"
           % [x.caption(w) for w in order])
    check_fixed_window(x, about, "the About box")
    check_centred(x, about, start, "the About box", "the start screen")
    keys_to(bed, about, "Return")
    need("the About box gone", wait_for(lambda: about not in x.windows_of(pids), TIMEOUT, 0.2))
    return "About box above the start screen, centred on it"


def case_start_after_minimize(run, bed):
    proc, pids, main, start = started_with_account(run, bed)
    x = bed.x
    left, top, _, _ = x.rect(main)

    def start_manager():
        keys_to(bed, main, "alt+f", "Return")  # File > Start Manager

    def start_button():
        # The toolbar's first button, below the task list (where the form puts it).
        bed.xdo("windowactivate", "--sync", str(main))
        bed.xdo("mousemove", str(left + 25), str(top + 172), "click", "1")

    def brought_back(what, command):
        bed.xdo("windowminimize", str(start))
        minimized = wait_for(lambda: "_NET_WM_STATE_HIDDEN" in x.atoms(start, "_NET_WM_STATE")
                             or not x.viewable(start), 5, 0.2)
        # A window manager that offers no minimize may keep it on screen: then the main window takes
        # the keyboard, and the start screen must come back to the front all the same.
        command()
        back = wait_for(lambda: x.viewable(start) and "_NET_WM_STATE_HIDDEN" not in x.atoms(start, "_NET_WM_STATE"),
                        5, 0.2)
        expect(back, "%s: the start screen stayed minimized (state %s)" % (what, x.atoms(start, "_NET_WM_STATE")))
        time.sleep(0.5)
        order = x.windows_of(pids)
        expect(order and order[-1] == start, "%s: the start screen is not in front: %s"
               % (what, [x.caption(w) for w in order]))
        expect(wait_for(lambda: x.active() == start, 3, 0.2), "%s: the keyboard went to 0x%x (%r), not the start "
               "screen" % (what, x.active(), x.caption(x.active())))
        notes.append("%s: %s" % (what, "it had been minimized" if minimized else "the window manager kept it"))

    notes = []
    checks = Checks()
    checks(brought_back, "Start Manager", start_manager)
    checks(brought_back, "Start", start_button)
    checks.done()
    return "the start screen back, in front, with the keyboard (%s)" % "; ".join(notes)


def pixel(bed, x, y):
    """The colour at (x, y) on the screen, as (r, g, b)."""
    path = os.path.join(bed.run.work, "pixel.png")
    need("a screenshot", bed.take_screenshot(path))
    rgb = subprocess.run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                         stdout=subprocess.PIPE, check=True).stdout
    return tuple(rgb[:3])


def case_view_back_as_it_was(run, bed):
    proc, pids, main, start = started_with_account(run, bed)
    x = bed.x
    keys_to(bed, start, "Escape")  # the start screen closed: the main window as a customer then sees it
    need("the start screen closed", wait_for(lambda: start not in x.windows_of(pids), TIMEOUT, 0.2))
    bed.fixtures.pop("tarvik")
    bed.fixtures["tarvik"] = (proc, pids, main, None)
    left, top, width, height = x.rect(main)
    # The web view fills the main window below its toolbars, maximized in it; its close box sits at
    # the right end of the menu bar. A spot near the bottom right corner shows the page while the
    # view is maximized, the workspace's background once the view has gone or is smaller.
    spot = (left + width - 60, top + height - 60)
    page = pixel(bed, *spot)
    bed.xdo("mousemove", str(left + width - 10), str(top + 8), "click", "1")
    background = need("the web view closed", wait_for(lambda: pixel(bed, *spot) != page and pixel(bed, *spot), 10, 0.5))
    before = len(run.requests())
    keys_to(bed, main, "alt+t", "Down", "Down", "Down", "Down", "Return")  # Tools > Network Status Page
    need("the network status page requested", wait_for(
        lambda: [r for r in run.requests()[before:] if r["path"] == "/netstatus/"], TIMEOUT, 0.2))
    time.sleep(2)
    shot = bed.screenshot("view-back-%s.png" % bed.name)
    expect(pixel(bed, *spot) != background, "the web view came back smaller than it was: the workspace's "
           "background %s shows at %s, where the maximized view was (screenshot %s)" % (background, spot, shot))
    return "the web view back maximized, as it was before it was closed"


def case_exit(run, bed):
    proc, pids, main, _ = started_with_account(run, bed)
    dock = start_dock(run, bed, "exit")
    item = registered_item(bed)
    keys_to(bed, main, "alt+f", "x")  # File > Exit
    expect_clean_end(proc, "tarvik")
    item.click("E_xit")
    expect_clean_end(dock, "tarvikdock")
    bed.fixtures.pop("tarvik")
    return "both ended with status 0, nothing on standard error"


# Each case: its name, and what it does on a session that is up (set-up, checks and screenshots).
CASES = [
    ("tray icon and its menu", case_tray),
    ("first run", case_first_run),
    ("About over the start screen", case_about),
    ("Start Manager and Start after the start screen was minimized", case_start_after_minimize),
    ("the web view closed, then a task", case_view_back_as_it_was),
    ("Exit", case_exit),
]
BEDS = {"gnome": GnomeBed, "kde": KdeBed}


def shell_cases(run, tally, shells):
    missing = [n for n in e2e.PROGRAM_FILES + ["tarvikdock"] if not os.path.isfile(os.path.join(run.program_dir, n))]
    if missing:
        raise CaseFailed("missing in %s: %s" % (run.program_dir, ", ".join(missing)))
    run.prepare()
    for shell in shells:
        bed = BEDS[shell](run)
        started = time.monotonic()
        try:
            reason = bed.start()
        except Exception as e:  # a session that breaks on the way up is a failure, said plainly
            bed.stop()
            reason, broke = None, "the session did not start: %s: %s" % (type(e).__name__, e)
        else:
            broke = None
        if not broke and not reason:
            log("%s up in %.1f s (display %s)" % (shell, time.monotonic() - started, bed.display))
        # A failure's screenshot is of this session's screen.
        run.screenshot = bed.screenshot

        def check(case):
            def run_it(run):
                if broke:
                    raise CaseFailed(broke)
                if reason:
                    raise CaseSkipped(reason)
                return case(run, bed)
            return run_it

        def after(run, case, passed):
            if not passed:
                # A case that failed half-way leaves no program for the next one.
                for p in [p for n, p in run.procs if n.startswith("tarvik")]:
                    run.stop(p)
                bed.fixtures.pop("tarvik", None)

        run_cases(run, [Case("%s: %s" % (shell, name), check(case), shot=not (broke or reason))
                        for name, case in CASES], tally, after)
        if not broke and not reason:
            run.save_logs()
            bed.stop()
            log("%s done in %.1f s" % (shell, time.monotonic() - started))


def inner(args):
    shells = [args.shell] if args.shell else list(BEDS)
    return run_counted(ShellRun(os.path.abspath(args.program_dir), os.path.abspath(args.out)),
                       lambda run, tally: shell_cases(run, tally, shells))


def check_requirements():
    probe = subprocess.run([PYTHON, "-c", "import dbus, Xlib"], capture_output=True)
    if probe.returncode != 0:
        skip("python3-dbus or python3-xlib is missing")
    try:
        pwd.getpwnam(USER)
    except KeyError:
        skip("there is no user %s to run the programs as" % USER)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("program_dir", help="folder with the built programs")
    ap.add_argument("--out", default=os.path.join(os.getcwd(), "e2e-shells-output"), help="folder for screenshots and logs")
    ap.add_argument("--shell", choices=sorted(BEDS), help="only this desktop session")
    run_in_namespace(ap, inner, lambda argv: enter_namespace(argv, __file__, TOOLS, python=PYTHON,
                                                              check=check_requirements))


if __name__ == "__main__":
    main()
