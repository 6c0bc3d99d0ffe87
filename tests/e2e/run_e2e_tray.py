#!/usr/bin/env python3
"""End-to-end test of the tray launcher: the real tarvikdock under Xvfb, once with an XEmbed
notification area (trayer) and once with a StatusNotifierItem host on a private session bus,
against the provider simulator, with the provider's host names pointed at loopback in private
namespaces.

Usage: run_e2e_tray.py PROGRAM_DIR [--out DIR]

Checks: the icon appears and no window is mapped; a second launcher ends at once; the menu opens
on the right button's press (XEmbed) or is published over D-Bus with its eighteen entries (SNI);
"&Network Status Page" reaches the desktop's opener (a recording script first on PATH);
"&File Manager (upload/download files)" logs the opener into the simulator's control panel
through the loopback redirector; no process's command line or environment holds the password;
with the About box up the menu still opens and acts; Exit ends the launcher, also with the About
box and a ticket dialog open; with no opener at all (no xdg-open, no browser) a page brings an
error box; with no notification area at all the
launcher waits, then says so and ends with status 1. Needs root, unshare, Xvfb, xdotool and
python3-xlib; without them it exits 77 (skipped). Each case needs dbus-daemon; the XEmbed case
trayer, the others python3-dbus and python3-gi: without them those cases are skipped. The open
menu's screenshot, those of failed cases and the logs go to DIR (default ./e2e-tray-output).
"""

import os
import re
import select
import shutil
import subprocess
import threading
import time
import types
import urllib.parse

import e2e_common
import provider_sim
from e2e_cases import Case, CaseFailed, python_modules, run_suite
from e2e_common import CUSTOMER_DOMAIN, Session, TrayItem, enter_namespace, log, program_env, script_main, write_account

PYTHON = "/usr/bin/python3"

# Held only in this process's memory: never on a command line, in an environment or a file.
ACCOUNT_USER = "ad@m:x/1%"
ACCOUNT_PASSWORD = "Pw@:/%sEcret-" + "7f3a"
FILES_PATH = "/frontend/corporate/tarvik/files/index.html"
TIMEOUT = 30


def wait_for(what, test, timeout=TIMEOUT, step=0.1):
    """test's first true value within timeout seconds; AssertionError naming what otherwise."""
    value = e2e_common.wait_for(test, timeout, step)
    if not value:
        raise AssertionError("timed out waiting for " + what)
    return value


class StatusNotifierItem(TrayItem):
    """The item a launcher registered with the host (sni_host.py), read over the session bus."""

    def __init__(self, bus_address, host):
        import dbus
        assert select.select([host.stdout], [], [], TIMEOUT)[0], "no StatusNotifierItem registered"
        _, sender, service = host.stdout.readline().split()
        item_name = service if not service.startswith("/") else sender
        super().__init__(dbus.bus.BusConnection(bus_address), item_name)


class Run(Session):
    def __init__(self, program_dir, out_dir):
        super().__init__(program_dir, out_dir)
        self.case_procs = 0

    # -- set-up ----------------------------------------------------------------------------

    def setup(self):
        self.setup_system("tarvik-e2e-tray-")
        self.folder = self.program_folder(["tarvikdock"])
        self.home = self.make_home()
        self.runtime = self.make_runtime()
        # The opener: a recording script first on PATH, as xdg-open.
        self.bin = os.path.join(self.work, "bin")
        os.makedirs(self.bin)
        shutil.copy2(self.here_path("browser_recorder.py"), os.path.join(self.bin, "xdg-open"))
        self.sni_host = os.path.join(self.work, "sni_host.py")
        shutil.copy2(self.here_path("sni_host.py"), self.sni_host)
        self.opened_log = os.path.join(self.work, "opened.log")

    def write_account(self):
        # The password goes in as the settings dialog would leave it: sealed for this user.
        # A clear value is read as the password too; the launcher seals nothing itself.
        write_account(self.folder, ACCOUNT_USER, ACCOUNT_PASSWORD)

    def start_xvfb(self):
        super().start_xvfb("1024x600x24", black_background=False)
        from Xlib import display as xdisplay
        self.x = xdisplay.Display(self.display)

    def start_simulator(self):
        # In this process, so that the panel's password is on no command line (the module was
        # imported before the private /tmp could hide it).
        cfg = types.SimpleNamespace(user=ACCOUNT_USER, password=ACCOUNT_PASSWORD, fail=None,
                                    huge_bytes=0, reply_bytes=None, piece_bytes=256, pause_ms=0)
        self.sim_log = os.path.join(self.work, "requests.jsonl")
        recorder = provider_sim.Recorder(self.sim_log)
        for role, address in (("site", ("127.0.0.1", 80)), ("panel", ("127.0.0.1", 2082))):
            srv = provider_sim.Server(address, role, cfg, recorder)
            threading.Thread(target=srv.serve_forever, daemon=True).start()

    def env(self, bus):
        return program_env(self.home, self.runtime, PATH=self.bin + ":/usr/bin:/bin", DISPLAY=self.display,
                           DBUS_SESSION_BUS_ADDRESS=bus, QT_QPA_PLATFORM="xcb",
                           TARVIK_OPENED_LOG=self.opened_log, no_proxy="*")

    def start_launcher(self, name, bus, env=None):
        return self.launch(name, os.path.join(self.folder, "tarvikdock"), env or self.env(bus),
                           self.out_path(name + ".log"), cwd=self.work)

    # -- looking at the screen ---------------------------------------------------------------

    def windows(self):
        """(window, wm_class, viewable, parent is root, geometry) of every window."""
        found = []

        def walk(w, top):
            try:
                attrs = w.get_attributes()
                cls = w.get_wm_class()
                geo = w.get_geometry()
                children = w.query_tree().children
            except Exception:
                return
            found.append((w, cls, attrs.map_state == 2, top, geo, attrs.override_redirect))
            for c in children:
                walk(c, False)

        for c in self.x.screen().root.query_tree().children:
            walk(c, True)
        return found

    def in_tray(self, w):
        """Whether the window sits inside the XEmbed notification area (trayer's panel)."""
        try:
            while True:
                parent = w.query_tree().parent
                if parent is None or parent.id == self.x.screen().root.id:
                    return False
                cls = parent.get_wm_class()
                if cls and cls[1] == "trayer":
                    return True
                w = parent
        except Exception:
            return False

    def launcher_windows(self):
        """The launcher's mapped windows, its icon in the notification area aside (with a window
        manager they sit inside its frames)."""
        return [w for w in self.windows()
                if w[1] and w[1][0] == "tarvikdock" and w[2] and not self.in_tray(w[0])]

    def embedded_icon(self):
        for w, cls, viewable, top, geo, _ in self.windows():
            if cls and cls[0] == "tarvikdock" and viewable and self.in_tray(w):
                pos = w.translate_coords(self.x.screen().root, 0, 0)
                return (-pos.x + geo.width // 2, -pos.y + geo.height // 2)
        return None

    # -- what the opener and the simulator saw --------------------------------------------------

    def opened(self):
        try:
            with open(self.opened_log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def check_no_password_exposed(self):
        secrets = {ACCOUNT_PASSWORD.encode(), urllib.parse.quote(ACCOUNT_PASSWORD, safe="").encode()}
        exposed = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or int(pid) == os.getpid():
                continue
            for part in ("cmdline", "environ"):
                try:
                    with open("/proc/%s/%s" % (pid, part), "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                if any(s in data for s in secrets):
                    exposed.append("%s/%s" % (pid, part))
        # The program's folder, home and runtime folders: config.ini aside, no file holds it.
        for top in (self.folder, self.home, self.runtime):
            for dirpath, _, files in os.walk(top):
                for name in files:
                    path = os.path.join(dirpath, name)
                    if path == os.path.join(self.folder, "config.ini"):
                        continue
                    with open(path, "rb") as f:
                        if any(s in f.read() for s in secrets):
                            exposed.append(path)
        if exposed:
            raise AssertionError("the password is readable in " + ", ".join(exposed))

    # -- the cases -----------------------------------------------------------------------------

    def expect_pages(self, trigger_netstatus, trigger_files):
        before = len(self.opened())
        trigger_netstatus()
        wait_for("the opener to reach the network status page",
                 lambda: "REACHED 200 http://www.brellic.example:80/netstatus/" in self.opened()[before:])
        assert "OPEN http://www.brellic.example/netstatus/" in self.opened()[before:], self.opened()
        before = len(self.opened())
        trigger_files()
        lines = wait_for("the opener to log into the control panel",
                         lambda: [l for l in self.opened()[before:] if l.startswith("REACHED")])
        assert lines == ["REACHED 200 http://%s:2082%s" % (CUSTOMER_DOMAIN, FILES_PATH)], self.opened()
        handed = [l for l in self.opened()[before:] if l.startswith("OPEN")]
        assert len(handed) == 1 and re.fullmatch(r"OPEN http://127\.0\.0\.1:\d+/[0-9a-f]{64}", handed[0]), handed
        panel = [r for r in self.requests() if r.get("path") == FILES_PATH]
        assert panel and panel[-1].get("status") == 200, panel
        self.check_no_password_exposed()

    def expect_ticket_reply(self, open_ticket_dialog):
        # A ticket typed and sent: the reply reaches the browser from the loopback redirector,
        # once, with the form-mail script's address as its base; r.htm is saved beside the program.
        before = len(self.opened())
        open_ticket_dialog()
        dialog = wait_for("the ticket dialog", lambda: [w for w in self.launcher_windows() if not w[5]])[0]
        self.xdo("windowfocus", "--sync", str(dialog[0].id))
        time.sleep(0.5)
        for text in ("Ann Tray", "ann@mail.example", "backup@mail.example", "shop.example", "ann", "s3cret"):
            self.xdo("type", "--delay", "20", text)
            self.xdo("key", "Tab")
        # Past the other buttons to the subject; Return there submits the ticket.
        for _ in range(5):
            self.xdo("key", "Tab")
        self.xdo("type", "--delay", "20", "Tray ticket")
        self.xdo("key", "Return")
        lines = wait_for("the opener to get the reply",
                         lambda: [l for l in self.opened()[before:] if l.startswith("BASE")] and self.opened()[before:])
        handed = [l for l in lines if l.startswith("OPEN")]
        assert len(handed) == 1 and re.fullmatch(r"OPEN http://127\.0\.0\.1:\d+/[0-9a-f]{64}", handed[0]), lines
        assert [l for l in lines if l.startswith("REACHED")] == ["REACHED 200 " + handed[0][len("OPEN "):]], lines
        assert [l for l in lines if l.startswith("BASE")] == ["BASE http://secure.brellic.example/z33orove.pl"], lines
        with open(os.path.join(self.folder, "r.htm"), "rb") as f:
            assert b"<title>Thank You</title>" in f.read()
        posts = [r for r in self.requests() if r.get("path") == "/z33orove.pl"]
        assert len(posts) == 1 and posts[0].get("method") == "POST", posts

    def case_xembed(self):
        bus = self.start_bus()
        # A desktop as users have it: a window manager and a panel with the notification area.
        if shutil.which("openbox") and shutil.which("xprop"):
            self.start_window_manager()
        with open(self.out_path("trayer.log"), "wb") as out:
            trayer = self.start("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                           "--width", "120", "--height", "24", "--SetDockType", "true",
                                           "--transparent", "false"],
                                env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"},
                                stdout=out, stderr=subprocess.STDOUT)
        if not e2e_common.wait_for(lambda: any(w[1] and w[1][1] == "trayer" and w[2] for w in self.windows()),
                                   TIMEOUT, 0.1):
            raise AssertionError("trayer's panel did not show within %d s: trayer %s (its output in trayer.log)"
                                 % (TIMEOUT, "still running" if trayer.poll() is None
                                    else "ended with status %s" % trayer.returncode))
        dock = self.start_launcher("tarvikdock-xembed", bus)
        icon = wait_for("the icon in the XEmbed notification area", self.embedded_icon)
        time.sleep(0.5)
        assert not self.launcher_windows(), "a window of the launcher is mapped"

        second = self.start_launcher("tarvikdock-second", bus)
        second.wait(10)
        assert second.returncode == 0 and dock.poll() is None, "the second launcher did not end at once"

        def open_menu():
            # A window that has just been mapped may still hold the pointer for a moment: press
            # again after a pause (a user would too), at most three times.
            for attempt in range(3):
                self.xdo("mousemove", str(icon[0]), str(icon[1]), "mousedown", "3")
                try:
                    menu = wait_for("the menu on the right button's press",
                                    lambda: [w for w in self.launcher_windows() if w[5]], timeout=5)
                    self.xdo("mouseup", "3")
                    return menu
                except AssertionError:
                    self.xdo("mouseup", "3")
                    log("no menu after right press %d" % (attempt + 1))
                    time.sleep(1)
            raise AssertionError("the menu did not open on the right button's press")

        def choose(key):
            open_menu()
            self.xdo("key", key)

        open_menu()
        self.screenshot("tray-menu.png")
        self.xdo("key", "Escape")
        self.expect_pages(lambda: choose("n"), lambda: choose("f"))

        self.expect_ticket_reply(lambda: choose("s"))

        # The menu stays usable with the launcher's boxes up: About, then a right press opens the
        # menu again and a ticket dialog comes beside the box; Exit with both up: the icon goes
        # and the program ends.
        choose("b")
        wait_for("the About box", lambda: [w for w in self.launcher_windows() if not w[5]])
        time.sleep(0.5)
        self.screenshot("tray-about-box.png")
        choose("s")
        wait_for("a ticket dialog beside the About box",
                 lambda: len([w for w in self.launcher_windows() if not w[5]]) >= 2)
        choose("x")
        dock.wait(TIMEOUT)
        assert dock.returncode == 0, dock.returncode
        assert self.embedded_icon() is None, "the icon stayed in the notification area"
        self.stop(trayer)

    def start_on_sni_host(self, name, path=None):
        """A session bus with a StatusNotifierItem host on it, then the launcher as name (with path as
        its PATH, if given). Returns the launcher and the item it registered."""
        bus_address = self.start_bus()
        host = self.start("sni-host", [PYTHON, self.sni_host],
                          env={"DBUS_SESSION_BUS_ADDRESS": bus_address, "PATH": "/usr/bin:/bin"},
                          stdout=subprocess.PIPE, text=True)
        assert host.stdout.readline().strip() == "READY"
        env = self.env(bus_address)
        if path:
            env["PATH"] = path
        dock = self.start_launcher(name, bus_address, env)
        return dock, StatusNotifierItem(bus_address, host)

    def case_sni(self):
        dock, item = self.start_on_sni_host("tarvikdock-sni")
        time.sleep(0.5)
        assert not self.launcher_windows(), "a window of the launcher is mapped"

        tooltip = item.props.Get("org.kde.StatusNotifierItem", "ToolTip")
        assert str(tooltip[2]).count("\n") + str(tooltip[3]).count("\n") + (1 if str(tooltip[3]) else 0) >= 1, tooltip
        labels = [e[1] for e in item.entries]
        expected = ["Tarvik\u2122 XP r1.00", "-", "_Launch Control Center", "Submit New _Support Ticket",
                    "_Check for Live Support", "-", "_Visit Support Center/FAQs", "_Network Status Page",
                    "Access _Online Control Panel", "Access _Webmail", "-", "_My Website Statistics",
                    "_File Manager (upload/download files)", "_Telnet/SSH Access", "-",
                    "_Account Settings...", "A_bout...", "E_xit"]
        assert labels == expected, labels
        assert not item.entries[0][2], "the title line is enabled"

        self.expect_pages(lambda: item.click("_Network Status Page"),
                          lambda: item.click("_File Manager (upload/download files)"))
        # The About box up: the menu still acts, and Exit ends the program with the box.
        item.click("A_bout...")
        wait_for("the About box", lambda: [w for w in self.launcher_windows() if not w[5]])
        before = len(self.opened())
        item.click("_Network Status Page")
        wait_for("the network status page with the About box up",
                 lambda: "OPEN http://www.brellic.example/netstatus/" in self.opened()[before:])
        item.click("E_xit")
        dock.wait(TIMEOUT)
        assert dock.returncode == 0, dock.returncode

    def case_no_opener(self):
        # A minimal install: no xdg-open and no browser on PATH, $BROWSER unset. A page of the menu
        # then brings an error box instead of nothing.
        bare = os.path.join(self.work, "bare-bin")
        os.makedirs(bare, exist_ok=True)
        dock, item = self.start_on_sni_host("tarvikdock-no-opener", path=bare)
        before = len(self.opened())
        item.click("_Network Status Page")
        box = wait_for("the box saying no opener is there", lambda: [w for w in self.launcher_windows() if not w[5]])
        self.screenshot("tray-no-opener.png")
        assert len(self.opened()) == before, self.opened()
        self.xdo("windowfocus", "--sync", str(box[0][0].id))
        self.xdo("key", "Return")
        wait_for("the box to close", lambda: not [w for w in self.launcher_windows() if not w[5]])
        item.click("E_xit")
        dock.wait(TIMEOUT)
        assert dock.returncode == 0, dock.returncode

    def case_no_notification_area(self):
        # No tray host and no watcher: waited for, then an error box; after OK the end with 1.
        bus = self.start_bus()
        dock = self.start_launcher("tarvikdock-notray", bus)
        time.sleep(5)
        assert dock.poll() is None, "the launcher did not wait for a notification area"
        box = wait_for("the error box", lambda: [w for w in self.launcher_windows() if not w[5]], timeout=40)
        assert dock.poll() is None
        self.xdo("windowfocus", "--sync", str(box[0][0].id))
        self.xdo("key", "Return")
        dock.wait(TIMEOUT)
        assert dock.returncode == 1, dock.returncode

    def begin_case(self):
        self.case_procs = len(self.procs)

    def end_case(self, case, passed):
        # What a case started ends with it (a launcher left running would refuse the next one).
        self.stop(*[p for _, p in self.procs[self.case_procs:]])


def tray_case(name, method, needs):
    return Case(name, method, setup=Run.begin_case, needs=needs)


# The status notifier host and the item read over the bus.
SNI = ("dbus-daemon", python_modules(["dbus", "gi"], "python3-dbus or python3-gi", PYTHON))

CASES = [
    tray_case("xembed", Run.case_xembed, needs=("trayer", "dbus-daemon")),
    tray_case("status-notifier-item", Run.case_sni, needs=SNI),
    tray_case("no-opener", Run.case_no_opener, needs=SNI),
    tray_case("no-notification-area", Run.case_no_notification_area, needs=("dbus-daemon",)),
]


def start(run):
    if not os.path.exists(os.path.join(run.program_dir, "tarvikdock")):
        raise CaseFailed("%s/tarvikdock is not built" % run.program_dir)
    run.setup()
    run.write_account()
    run.start_simulator()
    run.start_xvfb()


def inner(args):
    return run_suite(Run(os.path.abspath(args.program_dir), os.path.abspath(args.out)), CASES, setup=start,
                     needs=("Xvfb", "xdotool", python_modules(["Xlib"], "python3-xlib", PYTHON)),
                     after=Run.end_case)


def main():
    script_main("End-to-end test of the tray launcher", "e2e-tray-output", inner,
                lambda argv: enter_namespace(argv, __file__, python=PYTHON),
                program_help="folder with tarvikdock")


if __name__ == "__main__":
    main()
