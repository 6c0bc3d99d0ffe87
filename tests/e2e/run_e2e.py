#!/usr/bin/env python3
"""End-to-end test of the control center: the real tarvik, driven by keyboard and mouse under Xvfb
with the openbox window manager, against the provider simulator, with the provider's host names
pointed at loopback in private namespaces.

The run starts as a first run (no config.ini): it answers the welcome message, checks what the
window manager publishes about the windows (maximized main window, stacking, allowed actions,
icons, the class in WM_CLASS, read with xprop), watches the main window's X window stay the same and mapped from its
first map until about.htm is painted, and saves a screenshot (first-run.png). Then it writes the
account into config.ini (read afresh at each use) and runs the cases.

Usage: run_e2e.py PROGRAM_DIR [--out DIR]

PROGRAM_DIR holds the built tarvik with about.htm and cpmanual.pdf. The run copies them into a
folder of its own. Needs root, unshare, ip, Xvfb, openbox, xprop and xdotool; without them it
prints why and exits 77 (skipped); the first run, which every case builds on, also needs import
(ImageMagick) and xwininfo. Screenshots of failed cases, the program's output and the
simulator's request log go to DIR (default: ./e2e-output).
"""

import os
import re
import shutil
import subprocess
import sys
import time

from e2e_cases import Case, CaseFailed, run_suite
# Also the names the other scripts reach through this module (e2e.wait_for, e2e.run_in_namespace...).
from e2e_common import (CUSTOMER_DOMAIN, HERE, INNER_MARK, WEBENGINE_ENV, Session, enter_namespace,  # noqa: F401
                        log, program_env, run_in_namespace, script_main, tail, wait_for, write_account, xprop,
                        xprop_root, xprop_window)

MAIN_TITLE = "Tarvik XP Client r1.00"


def shows_page(title):
    """Whether a main window's caption names a page: the web view's first caption, "Accessing Web",
    which the main window shows from its first showing on, is not one yet."""
    return title.startswith(MAIN_TITLE + " - [") and title != MAIN_TITLE + " - [Accessing Web]"
# Characters that must survive the account URL: @ : / % in the user name, @ : / %25, a blank and
# a non-ASCII letter in the password.
ACCOUNT_USER = "ad@m:x/1%"
ACCOUNT_PASSWORD = "p@ss:w/rd%25 \u00e9"
PROGRAM_FILES = ["tarvik", "tarvik_webview.so", "about.htm", "cpmanual.pdf"]
# What every case builds on (the namespaces aside, which enter_namespace checks).
TOOLS = ("Xvfb", "xdotool", "openbox", "xprop")

START_TIMEOUT = 60
CASE_TIMEOUT = 30


def desktop_entry_value(entry, key):
    """key's value in the desktop entry packaging/<entry>, or None."""
    with open(os.path.join(HERE, "..", "..", "packaging", entry), encoding="utf-8") as f:
        for line in f:
            if line.startswith(key + "="):
                return line.split("=", 1)[1].strip()
    return None


# Read at once: the run hides /tmp, where a checkout may lie, behind a private one.
STARTUP_WM_CLASS = desktop_entry_value("example.brellic.Tarvik.desktop", "StartupWMClass")


class Run(Session):
    """One run of the control center under Xvfb against the provider simulator."""

    def __init__(self, program_dir, out_dir):
        super().__init__(program_dir, out_dir)
        self.sim_out = None
        self.tarvik_out = None
        self.shot_first_run = None

    # -- set-up --

    def write_account(self):
        """The account on file (the program reads config.ini afresh at each use)."""
        write_account(self.program_folder([]), ACCOUNT_USER, ACCOUNT_PASSWORD)

    def start_simulator(self, extra=()):
        self.sim_log = os.path.join(self.work, "requests.jsonl")
        self.sim_out = os.path.join(self.work, "provider_sim.log")
        sim = os.path.join(self.work, "provider_sim.py")
        shutil.copy(self.here_path("provider_sim.py"), sim)
        with open(self.sim_out, "wb") as out:
            p = self.start("provider_sim",
                           [sys.executable, sim,
                            "--site", "127.0.0.1:80", "--panel", "127.0.0.1:2082",
                            "--user", ACCOUNT_USER, "--password", ACCOUNT_PASSWORD,
                            "--log", self.sim_log,
                            # each form-mail reply named by its number: see expect_reply_page
                            "--number-replies"] + list(extra),
                           stdout=out, stderr=subprocess.STDOUT)

        def ready():
            with open(self.sim_out, "rb") as f:
                return f.read().startswith(b"READY") or p.poll() is not None
        wait_for(ready, 20, 0.05)
        with open(self.sim_out, "rb") as f:
            text = f.read().decode(errors="replace")
        if not text.startswith("READY"):
            raise RuntimeError("provider simulator did not start: " + text[-2000:])

    def start_tarvik(self):
        # No config.ini, unless the account was written first: a first run.
        prog = self.program_folder(PROGRAM_FILES)
        env = {k: v for k, v in os.environ.items()
               if not k.lower().endswith("_proxy") and k != INNER_MARK and not k.startswith("QT_")}
        env.update(program_env(self.make_home(), self.make_runtime(), DISPLAY=self.display,
                               QT_QPA_PLATFORM="xcb", **WEBENGINE_ENV))
        self.tarvik_out = os.path.join(self.work, "tarvik.log")
        self.launch("tarvik", os.path.join(prog, "tarvik"), env, self.tarvik_out)

    # -- X helpers --

    def main_windows(self):
        pattern = "^Tarvik XP Client r1\\.00( - \\[.*\\])?$"
        out = self.xdo("search", "--onlyvisible", "--name", pattern, check=False)
        return [w for w in out.split()]

    def visible_windows(self):
        return self.xdo("search", "--onlyvisible", "--class", ".", check=False).split()

    def title(self, wid):
        return self.xdo("getwindowname", wid, check=False).rstrip("\n")

    def tarvik_alive(self):
        for name, p in self.procs:
            if name == "tarvik":
                return p.poll() is None
        return False

    # -- tear-down --

    def close(self):
        self.stop()
        for src, name in ((self.tarvik_out, "tarvik.log"), (self.sim_log, "requests.jsonl"),
                          (self.sim_out, "provider_sim.log")):
            if src and self.out_fd is not None and os.path.exists(src):
                shutil.copy(src, self.out_path(name))


# --- what the window manager publishes, read with xprop ---------------------------------------

# Motif hint bits: which functions a window offers to the window manager.
MWM_HINTS_FUNCTIONS = 1
MWM_FUNC_ALL, MWM_FUNC_RESIZE, MWM_FUNC_MOVE, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = 1, 2, 4, 8, 16, 32


def stacking(run):
    """Managed windows from bottom to top, as integers."""
    return [int(v, 16) for v in xprop_root(run, "_NET_CLIENT_LIST_STACKING")]


def window_name(run, wid):
    out = xprop(run, ["-id", str(wid), "_NET_WM_NAME"])
    if " = " in out:
        return out.split(" = ", 1)[1].strip().strip('"')
    return ""


def managed_window(run, name):
    """The managed window named exactly `name` (the last one stacked), or None."""
    found = [w for w in stacking(run) if window_name(run, w) == name]
    return found[-1] if found else None


def window_facts(run, wid):
    state = xprop_window(run, wid, "_NET_WM_STATE")
    actions = xprop_window(run, wid, "_NET_WM_ALLOWED_ACTIONS")
    hints = [int(v, 16) for v in xprop_window(run, wid, "_MOTIF_WM_HINTS")]
    functions = hints[1] if len(hints) > 1 and hints[0] & MWM_HINTS_FUNCTIONS else MWM_FUNC_ALL
    icon = xprop(run, ["-id", str(wid), "-notype", "_NET_WM_ICON"])
    return {"state": state, "actions": actions, "functions": functions,
            "icon": "Icon (16 x 16)" in icon or "16, 16," in icon.replace("\n", " ")}


def check_dialog_border(facts, name, resizable=False):
    """A dialog border offers the window manager neither minimize nor maximize, only close; fixed
    size also means no resizing. openbox keeps a minimize action for every dialog whatever the
    hints say (and maximize for a resizable one), so those are checked in the hints the window
    gives, the rest in what openbox publishes."""
    f = facts["functions"]
    if f & MWM_FUNC_ALL or f & (MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE) or not f & MWM_FUNC_CLOSE:
        raise CaseFailed("%s offers Motif functions 0x%x (want close and move, no minimize/maximize)" % (name, f))
    if not resizable:
        bad = [a for a in facts["actions"] if a in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                                      "_NET_WM_ACTION_RESIZE")]
        if bad:
            raise CaseFailed("%s: the window manager allows %s" % (name, ", ".join(bad)))
    if "_NET_WM_ACTION_CLOSE" not in facts["actions"]:
        raise CaseFailed("%s: the window manager offers no close" % name)
    if not facts["icon"]:
        raise CaseFailed("%s carries no 16 x 16 window icon" % name)


def band_painted(run, x=100, band=0x1F4E79, at_least=100):
    """Whether column x of the screen shows about.htm's top band (#1f4e79) over at least
    `at_least` pixels."""
    path = os.path.join(run.work, "column.rgb")
    r = subprocess.run(["import", "-display", run.display, "-window", "root", "-crop", "1x800+%d+0" % x,
                        "-depth", "8", "rgb:" + path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=20)
    if r.returncode != 0:
        return False
    with open(path, "rb") as f:
        data = f.read()
    want = bytes(((band >> 16) & 255, (band >> 8) & 255, band & 255))
    return sum(1 for i in range(0, len(data) - 2, 3) if data[i:i + 3] == want) >= at_least


def menu_command(run, wid, downs):
    """Opens the Tools menu with Alt+T from the keyboard, moves down `downs` items from the first
    one (which the keyboard route highlights) and presses Return."""
    run.xdo("windowfocus", "--sync", wid)
    time.sleep(0.3)
    before = set(run.visible_windows())
    run.xdo("key", "--clearmodifiers", "alt+t")
    if not wait_for(lambda: set(run.visible_windows()) - before, 5, 0.1):
        raise CaseFailed("no menu opened on Alt+T")
    time.sleep(0.2)
    for _ in range(downs):
        run.xdo("key", "Down")
        time.sleep(0.15)
    run.xdo("key", "Return")


def expect_title(run, wid, page_title):
    """Waits for the main window's caption to show page_title. One read a look: a caption that
    changes between two reads (a page on its way) is never taken for another."""
    want = "%s - [%s]" % (MAIN_TITLE, page_title)
    seen = []

    def shows():
        seen.append(run.title(wid))
        return seen[-1] == want

    if not wait_for(shows, CASE_TIMEOUT, 0.2):
        raise CaseFailed("main window title is %r, expected %r" % (seen[-1] if seen else None, want))


def case_control_panel(run, wid, before):
    menu_command(run, wid, 1)  # "Access Control Panel"
    return expect_control_panel(run, wid, before)


def expect_control_panel(run, wid, before):
    path = "/frontend/corporate/tarvik/index.html"
    expected_auth = ACCOUNT_USER + ":" + ACCOUNT_PASSWORD

    def page_served():
        return [r for r in run.requests()[before:]
                if r["port"] == 2082 and r["path"] == path and r["status"] == 200]
    served = wait_for(page_served, CASE_TIMEOUT)
    panel = [r for r in run.requests()[before:] if r["port"] == 2082]
    if not served:
        seen = ["%s %s %s auth=%r" % (r["method"], r["path"], r["status"], r["auth"]) for r in panel]
        raise CaseFailed("no authorized GET %s on port 2082; panel saw %s" % (path, seen or "nothing"))
    expect_title(run, wid, "Control Panel - " + path)
    time.sleep(2)  # room for a retry storm to show
    panel = [r for r in run.requests()[before:] if r["port"] == 2082]
    r = served[0]
    if r["method"] != "GET" or r["host"] != CUSTOMER_DOMAIN + ":2082":
        raise CaseFailed("page request was %s with Host %r" % (r["method"], r["host"]))
    if r["auth"] != expected_auth:
        raise CaseFailed("Authorization decodes to %r, expected %r" % (r["auth"], expected_auth))
    credentialed = [x for x in panel if x["authorization"] is not None]
    if len(credentialed) > 2:
        raise CaseFailed("%d requests carried credentials (at most 2 expected)" % len(credentialed))
    wrong = [x["auth"] for x in credentialed if x["auth"] != expected_auth]
    if wrong:
        raise CaseFailed("requests carried other credentials: %r" % wrong)
    return "Authorization %r, %d credentialed request(s)" % (r["auth"], len(credentialed))


def case_network_status(run, wid, before):
    menu_command(run, wid, 4)  # "Network Status Page"
    return expect_network_status(run, wid, before)


def expect_network_status(run, wid, before):

    def served():
        return [r for r in run.requests()[before:]
                if r["port"] == 80 and r["path"] == "/netstatus/" and r["method"] == "GET"]
    got = wait_for(served, CASE_TIMEOUT)
    if not got:
        raise CaseFailed("no GET /netstatus/ on port 80")
    if got[0]["host"] != "www.brellic.example":
        raise CaseFailed("GET /netstatus/ with Host %r, expected 'www.brellic.example'" % got[0]["host"])
    expect_title(run, wid, "Brellic Network Status")
    return "GET /netstatus/ Host www.brellic.example"


def case_webmail(run, wid, before):
    menu_command(run, wid, 0)  # "Access Webmail"

    def served():
        return [r for r in run.requests()[before:] if r["port"] == 80 and r["path"] == "/webmail/"]
    got = wait_for(served, CASE_TIMEOUT)
    if not got:
        raise CaseFailed("no GET /webmail/ on port 80")
    r = got[0]
    if r["host"] != CUSTOMER_DOMAIN or r["authorization"] is not None:
        raise CaseFailed("GET /webmail/ with Host %r and Authorization %r" % (r["host"], r["auth"]))
    expect_title(run, wid, "Webmail Login")
    return "GET /webmail/ Host %s, no credentials" % CUSTOMER_DOMAIN


def wait_window(run, name, timeout=CASE_TIMEOUT):
    """The id of the visible window titled exactly `name`, or CaseFailed."""
    pattern = "^%s$" % name.replace(".", "\\.")
    got = wait_for(lambda: run.xdo("search", "--onlyvisible", "--name", pattern, check=False).split(),
                   timeout, 0.2)
    if not got:
        raise CaseFailed("no window %r appeared" % name)
    return got[0]


def type_text(run, text):
    """Types text; a letter outside the keyboard map is typed on its own with time around it, since
    xdotool maps it to a spare key first and the program must see the new map before the key."""
    run_start = 0
    for i, ch in enumerate(text + "\0"):
        if ch == "\0" or ord(ch) > 127:
            if text[run_start:i]:
                run.xdo("type", "--delay", "30", "--", text[run_start:i])
            if ch != "\0":
                time.sleep(0.3)
                run.xdo("type", "--delay", "200", "--", ch)
                time.sleep(0.3)
            run_start = i + 1
    time.sleep(0.2)


def press(run, *keys):
    for key in keys:
        run.xdo("key", "--clearmodifiers", key)
        time.sleep(0.12)


def form_mail_posts(run, before):
    return [r for r in run.requests()[before:]
            if r["port"] == 80 and r["method"] == "POST" and r["path"] == "/z33orove.pl"]


def expect_reply_page(run, wid, before):
    posts = wait_for(lambda: form_mail_posts(run, before), CASE_TIMEOUT)
    if len(posts) != 1:
        raise CaseFailed("%d posts reached the form-mail script, expected 1" % len(posts))
    post = posts[0]
    if post["host"] != "secure.brellic.example":
        raise CaseFailed("form mail posted with Host %r" % post["host"])
    headers = {k.lower(): v for k, v in post["headers"]}
    if headers.get("user-agent") != "TWebPost":
        raise CaseFailed("User-Agent %r, expected 'TWebPost'" % headers.get("user-agent"))
    if headers.get("content-type") != "application/x-www-form-urlencoded":
        raise CaseFailed("Content-Type %r" % headers.get("content-type"))
    # The simulator numbers its replies: the caption names this one, not the page before it.
    expect_title(run, wid, "Thank You #%d" % len(form_mail_posts(run, 0)))
    return post


def expect_pairs(post, expected):
    got = [tuple(pair) for pair in post["form"]]
    if got != expected:
        raise CaseFailed("form pairs were %r, expected %r" % (got, expected))


# Typed into the dialogs: characters that the form encoding must carry (+ & = % and non-ASCII).
TICKET_NAME = "Zo\u00eb Lindstr\u00f6m"  # xdotool types non-ASCII capitals in lower case
TICKET_EMAIL = "zoe+t&x=1%@mail.example"
TICKET_SECONDARY = "backup@mail.example"
TICKET_SUBJECT = "Site down & 50% slow"
INITIAL_QUESTION = ("Please use this space to include any specific error \r\nmessages you are receiving or "
                    "any additional comments \r\nor question you may have.\r\n\r\nBe sure to include all "
                    "relevant URL's and filenames.")


def case_support_ticket(run, wid, before):
    menu_command(run, wid, 2)  # "Open a Support Ticket"
    dialog = wait_window(run, "New Support Ticket")
    run.xdo("windowfocus", "--sync", dialog, check=False)
    time.sleep(0.5)
    # No ticket remembered yet: the focus starts in the name edit, then the tab order.
    type_text(run, TICKET_NAME)
    press(run, "Tab")
    type_text(run, TICKET_EMAIL)
    press(run, "Tab")
    type_text(run, TICKET_SECONDARY)
    press(run, "Tab")
    type_text(run, "shop.example")
    press(run, "Tab")
    type_text(run, "zoe")
    press(run, "Tab")
    type_text(run, "s3cret")
    # Past the five buttons to the subject; Return there submits the ticket.
    press(run, "Tab", "Tab", "Tab", "Tab", "Tab", "Tab")
    type_text(run, TICKET_SUBJECT)
    press(run, "Return")
    post = expect_reply_page(run, wid, before)
    message = ("Problem: General Question\r\nDomain: shop.example\r\nUsername: zoe\r\nP/W: s3cret\r\n"
               "Name: %s\r\nEmail: %s\r\nSecondary: %s\r\n--------------\r\n%s\r\n"
               % (TICKET_NAME, TICKET_EMAIL, TICKET_SECONDARY, INITIAL_QUESTION))
    expect_pairs(post, [("name", TICKET_NAME), ("from", TICKET_EMAIL), ("to", "support@brellic.example"),
                        ("subject", TICKET_SUBJECT), ("message", message)])
    with open(os.path.join(run.work, "program", "config.ini"), "rb") as f:
        ini = f.read().decode("utf-8", errors="replace")
    for line in ("name=" + TICKET_NAME, "email=" + TICKET_EMAIL, "domain=shop.example"):
        if line not in ini.split("\r\n"):
            raise CaseFailed("config.ini lacks %r after the ticket" % line)
    if "s3cret" in ini:
        raise CaseFailed("the ticket's password was stored in the clear")
    return "five pairs decoded as typed; reply page shown; contact fields remembered"


def case_reply_file_private(run, wid, before):
    # The reply to the ticket echoes its password: the reply file is for its owner only.
    path = os.path.join(run.work, "program", "r.htm")
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        raise CaseFailed("no r.htm after the ticket")
    if (st.st_mode & 0o170000) != 0o100000:
        raise CaseFailed("r.htm is not a regular file")
    if st.st_mode & 0o777 != 0o600:
        raise CaseFailed("r.htm has mode %o, expected 600" % (st.st_mode & 0o777))
    with open(path, "rb") as f:
        if b"s3cret" not in f.read():
            raise CaseFailed("r.htm does not hold the echoed ticket")
    return "r.htm holds the echoed ticket with mode 600"


def case_quiet_output(run, wid, before):
    # Nobody asked for logging: the web engine's set-up report stays off stderr.
    with open(run.tarvik_out, "rb") as f:
        lines = f.read().decode(errors="replace").splitlines()
    noisy = [line for line in lines if "qt.webengine" in line or "GL Type" in line or "Init Parameters" in line]
    if noisy:
        raise CaseFailed("%d lines of the web engine's report on stderr, first %r" % (len(noisy), noisy[0]))
    return "no web engine report among %d lines of output" % len(lines)


def open_lost_key(run, wid):
    """Edit > Account Settings, then Alt+L ("&Lost Key"): the lost key dialog, with the keyboard."""
    run.xdo("windowfocus", "--sync", wid)
    time.sleep(0.3)
    press(run, "alt+e")
    time.sleep(0.3)
    press(run, "Down", "Down", "Down", "Return")  # Edit > Account Settings
    settings = wait_window(run, "Settings")
    run.xdo("windowfocus", "--sync", settings, check=False)
    time.sleep(0.3)
    press(run, "alt+l")  # "&Lost Key"
    dialog = wait_window(run, "Lost Key")
    run.xdo("windowfocus", "--sync", dialog, check=False)
    time.sleep(0.5)


def case_lost_key(run, wid, before):
    open_lost_key(run, wid)
    type_text(run, "Ann O'Neil")
    press(run, "Tab")
    type_text(run, "ann@old.example")
    press(run, "Tab")
    type_text(run, "ann@new.example")
    press(run, "Tab")
    type_text(run, "Lost it all.")
    press(run, "Return")  # a line break in the comments
    type_text(run, "Twice = 100%")
    press(run, "alt+s")  # "&Send"
    post = expect_reply_page(run, wid, before)
    expect_pairs(post, [("name", "Ann O'Neil"), ("from", "ann@old.example"), ("to", "billing@brellic.example"),
                        ("subject", "Re-send Customer Account Details!!"),
                        ("message", "Lost it all.\r\nTwice = 100% ..ann@new.example")])
    close_settings(run)
    return "five pairs decoded as typed; reply page shown"


# --- the first run and the start screen under openbox -----------------------------------------

def is_normal_window(run, wid):
    return xprop_window(run, wid, "_NET_WM_WINDOW_TYPE") == ["_NET_WM_WINDOW_TYPE_NORMAL"]


def map_state(run, wid):
    r = subprocess.run(["xwininfo", "-display", run.display, "-id", str(wid)], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=10)
    for line in r.stdout.decode(errors="replace").splitlines():
        if "Map State:" in line:
            return line.split(":", 1)[1].strip()
    return "gone"


def first_run(run):
    """Start without config.ini: answers the welcome message and watches the main window's X window
    from its first map until about.htm is painted; it must be one window, mapped throughout. Then
    checks the windows as openbox publishes them. Returns the main window's id."""
    main_id = None
    others = set()
    gaps = []
    answered = False
    deadline = time.monotonic() + START_TIMEOUT
    while True:
        if not run.tarvik_alive():
            raise CaseFailed("tarvik exited")
        if time.monotonic() > deadline:
            raise CaseFailed("about.htm not painted within %d s (welcome message %s)"
                             % (START_TIMEOUT, "answered" if answered else "never seen"))
        visible = [int(w) for w in run.main_windows()]
        mains = [w for w in visible if is_normal_window(run, w)]
        if main_id is None and mains:
            main_id = mains[0]
        elif main_id is not None:
            state = map_state(run, main_id)
            if state != "IsViewable":
                gaps.append("%s (%s)" % (state, run.title(str(main_id))))
            others.update(w for w in mains if w != main_id)
        boxes = [w for w in visible if w not in mains and run.title(str(w)) == MAIN_TITLE]
        if boxes and not answered:
            run.xdo("windowfocus", "--sync", str(boxes[0]), check=False)
            time.sleep(0.3)
            run.xdo("key", "Return")
            answered = True
        if main_id is not None and "- [Welcome to Tarvik]" in run.title(str(main_id)) and band_painted(run):
            break
        time.sleep(0.02)
    if not answered:
        raise CaseFailed("no welcome message on the first run")
    if others:
        raise CaseFailed("the main window's X window was replaced: also saw %s" % sorted(hex(w) for w in others))
    if gaps:
        raise CaseFailed("the main window was not mapped at %d look(s) while it started: %s"
                         % (len(gaps), "; ".join(gaps[:5])))

    settings = wait_for(lambda: managed_window(run, "Settings"), CASE_TIMEOUT, 0.2)
    start = wait_for(lambda: managed_window(run, "Start Screen"), CASE_TIMEOUT, 0.2)
    if not settings or not start:
        raise CaseFailed("after the welcome message: settings dialog %s, start screen %s"
                         % ("up" if settings else "missing", "up" if start else "missing"))
    time.sleep(0.5)
    main = window_facts(run, main_id)
    if not {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= set(main["state"]):
        raise CaseFailed("the main window is not maximized on the first run: state %s" % main["state"])
    if not main["icon"]:
        raise CaseFailed("the main window carries no 16 x 16 icon")
    order = stacking(run)
    if not order.index(main_id) < order.index(settings) < order.index(start):
        raise CaseFailed("stacking bottom to top is %s; want main, settings, start screen"
                         % [window_name(run, w) for w in order])
    # Both are kept above the main window as its transient children, not by a keep-above state,
    # which would put them above the program's own boxes too.
    for wid, name in ((settings, "Settings"), (start, "Start Screen")):
        facts = window_facts(run, wid)
        transient = xprop_window(run, wid, "WM_TRANSIENT_FOR")
        if not transient or int(transient[0], 16) != main_id:
            raise CaseFailed("%s is not a transient child of the main window (WM_TRANSIENT_FOR %s)" % (name, transient))
        if "_NET_WM_STATE_ABOVE" in facts["state"]:
            raise CaseFailed("%s stays above every window, the program's boxes included" % name)
        check_dialog_border(facts, name)
    # The dock ties the windows to the desktop entry through WM_CLASS.
    classes = re.findall(r'"([^"]*)"', xprop(run, ["-id", str(main_id), "WM_CLASS"]))
    if len(classes) != 2 or classes[1] != STARTUP_WM_CLASS:
        raise CaseFailed("WM_CLASS is %s; the desktop entry's StartupWMClass is %r" % (classes, STARTUP_WM_CLASS))
    run.shot_first_run = run.screenshot("first-run.png")
    return main_id


def start_manager(run, wid):
    """File > Start Manager from the keyboard; the start screen must come up on top of everything."""
    run.xdo("windowfocus", "--sync", str(wid), check=False)
    time.sleep(0.3)
    press(run, "alt+f")
    time.sleep(0.3)
    press(run, "Return")  # the first item, "Start Manager"
    start = wait_for(lambda: managed_window(run, "Start Screen") if run.xdo(
        "search", "--onlyvisible", "--name", "^Start Screen$", check=False).split() else None, CASE_TIMEOUT, 0.2)
    if not start:
        raise CaseFailed("Start Manager did not show the start screen")
    time.sleep(0.3)
    if stacking(run)[-1] != start:
        raise CaseFailed("the start screen is not on top after Start Manager")
    return start


def click_in(run, wid, x, y):
    run.xdo("mousemove", "--window", str(wid), str(x), str(y))
    time.sleep(0.15)
    run.xdo("click", "1")


def start_screen_hidden(run):
    return not run.xdo("search", "--onlyvisible", "--name", "^Start Screen$", check=False).split()


def case_stays_on_top(run, wid, before):
    start = managed_window(run, "Start Screen")
    click_in(run, wid, 100, 100)  # into the task list, beside the start screen
    time.sleep(0.8)
    active = [int(v, 16) for v in xprop_root(run, "_NET_ACTIVE_WINDOW")]
    order = stacking(run)
    if active != [int(wid)]:
        raise CaseFailed("the click did not activate the main window (active %s)" % active)
    if order.index(start) < order.index(int(wid)):
        raise CaseFailed("clicking into the main window raised it above the start screen")
    # Closing hides it; Start Manager brings it back in front.
    run.xdo("windowfocus", "--sync", str(start), check=False)
    time.sleep(0.3)
    press(run, "Escape")
    if not wait_for(lambda: start_screen_hidden(run), 5, 0.1):
        raise CaseFailed("the start screen did not close")
    settings = managed_window(run, "Settings")
    if settings:  # the first run's settings dialog, not needed for the cases
        run.screenshot("first-run-settings.png")  # the dialog the start screen covered
        run.xdo("windowfocus", "--sync", str(settings), check=False)
        time.sleep(0.3)
        press(run, "Escape")
    start_manager(run, wid)
    return "start screen above the active main window; closed and shown again in front"


def start_screen_shortcut(run, wid, x, y):
    start = start_manager(run, wid)
    click_in(run, start, x, y)
    if not wait_for(lambda: start_screen_hidden(run), 5, 0.1):
        raise CaseFailed("the shortcut left the start screen up")


def case_start_status(run, wid, before):
    start_screen_shortcut(run, wid, 320 + 85, 272 + 20)  # ".net Status"
    return "start screen hidden; " + expect_network_status(run, wid, before)


def case_start_control_panel(run, wid, before):
    start_screen_shortcut(run, wid, 107 + 85, 224 + 20)  # "Control Panel"
    return "start screen hidden; " + expect_control_panel(run, wid, before)


def case_start_ticket(run, wid, before):
    start_screen_shortcut(run, wid, 108 + 85, 272 + 20)  # "New Ticket"
    dialog = int(wait_window(run, "New Support Ticket"))
    time.sleep(0.5)
    if not start_screen_hidden(run):
        raise CaseFailed("the start screen is up while the ticket dialog runs")
    check_dialog_border(window_facts(run, dialog), "New Support Ticket", resizable=True)
    run.xdo("windowfocus", "--sync", str(dialog), check=False)
    time.sleep(0.3)
    press(run, "Escape")
    if not wait_for(lambda: not run.xdo("search", "--onlyvisible", "--name", "^New Support Ticket$",
                                        check=False).split(), 5, 0.1):
        raise CaseFailed("the ticket dialog did not close")
    return "start screen hidden, ticket dialog offers only close and move (and resize)"


def managed_boxes(run, main_wid):
    """The managed windows titled as the program's boxes, the main window aside, bottom to top."""
    return [w for w in stacking(run) if w != int(main_wid) and window_name(run, w) == MAIN_TITLE]


def case_about_over_start_screen(run, wid, before):
    # The start screen up, the main window active beside it; Help > About... from the keyboard.
    start = start_manager(run, wid)
    click_in(run, wid, 100, 100)
    time.sleep(0.5)
    run.xdo("windowfocus", "--sync", str(wid), check=False)
    press(run, "alt+h")
    time.sleep(0.3)
    press(run, "Return")
    boxes = wait_for(lambda: managed_boxes(run, wid), CASE_TIMEOUT, 0.2)
    if not boxes:
        raise CaseFailed("no About box came up")
    box = boxes[-1]
    time.sleep(0.5)

    def check_on_top(when):
        order = stacking(run)
        if order.index(box) < order.index(start):
            raise CaseFailed("%s the About box lies beneath the start screen: %s"
                             % (when, [window_name(run, w) for w in order]))
        transient = xprop_window(run, box, "WM_TRANSIENT_FOR")
        if not transient or int(transient[0], 16) != start:
            raise CaseFailed("the About box is not a child of the start screen (WM_TRANSIENT_FOR %s)" % transient)
    check_on_top("at once,")
    active = [int(v, 16) for v in xprop_root(run, "_NET_ACTIVE_WINDOW")]
    if active != [box]:
        raise CaseFailed("the About box does not have the keyboard (active window %s)" % active)
    # A click on the start screen does not bury the box.
    click_in(run, start, 20, 20)
    time.sleep(0.5)
    check_on_top("after a click on the start screen")
    run.screenshot("about-over-start-screen.png")
    run.xdo("windowfocus", "--sync", str(box), check=False)
    time.sleep(0.2)
    press(run, "Return")
    if not wait_for(lambda: not managed_boxes(run, wid), 5, 0.1):
        raise CaseFailed("the About box did not close on Return")
    time.sleep(0.5)
    order = stacking(run)
    if start_screen_hidden(run) or order.index(start) < order.index(int(wid)):
        raise CaseFailed("the start screen is not in front after the box: %s" % [window_name(run, w) for w in order])
    return "About box above the start screen, its child, with the keyboard; start screen in front after OK"


def close_settings(run):
    press(run, "Escape")  # the settings dialog the lost key dialog was opened from
    time.sleep(0.5)


# Replies in a row after the first ticket and lost key: a ticket again (its fields remembered, so
# only a new subject is typed) and a lost key again, each with its own text, each reply named on
# screen by its own number. E2E_REPLY_ROUNDS (default 1) repeats the pair, to run it many times.
REPLY_ROUNDS = int(os.environ.get("E2E_REPLY_ROUNDS", "1"))

def ticket_again(i):
    def case(run, wid, before):
        menu_command(run, wid, 2)  # "Open a Support Ticket"
        dialog = wait_window(run, "New Support Ticket")
        run.xdo("windowfocus", "--sync", dialog, check=False)
        time.sleep(0.5)
        subject = "Ticket number %d" % i
        type_text(run, subject)  # remembered fields: the focus starts in the subject
        press(run, "Return")
        post = expect_reply_page(run, wid, before)
        got = dict(post["form"])
        if got.get("subject") != subject:
            raise CaseFailed("subject %r, expected %r" % (got.get("subject"), subject))
        return "ticket %d: its reply on screen" % i
    return case


def lost_key_again(i):
    def case(run, wid, before):
        open_lost_key(run, wid)
        type_text(run, "Ann")
        press(run, "Tab")
        type_text(run, "ann@old.example")
        press(run, "Tab")
        type_text(run, "ann@new.example")
        press(run, "Tab")
        comment = "Lost key number %d" % i
        type_text(run, comment)
        press(run, "alt+s")
        post = expect_reply_page(run, wid, before)
        got = dict(post["form"])
        if not got.get("message", "").startswith(comment):
            raise CaseFailed("message %r, expected %r first" % (got.get("message"), comment))
        close_settings(run)
        return "lost key %d: its reply on screen" % i
    return case


def window_case(name, fn):
    """A case against the main window: fn(run, wid, before), before being the number of requests the
    simulator had logged when it began."""
    return Case(name, lambda run: fn(run, run.wid, len(run.requests())), setup=expect_running)


def expect_running(run):
    if not run.tarvik_alive():
        raise CaseFailed("tarvik is no longer running")


def case_first_run(run):
    try:
        run.wid = str(first_run(run))
    except (CaseFailed, RuntimeError, subprocess.TimeoutExpired) as e:
        output = tail(run.tarvik_out, 3000)
        raise CaseFailed("%s%s" % (e, "\ntarvik output (tail):\n" + output if output.strip() else ""))
    run.write_account()
    return ("one main window, mapped throughout, maximized, about.htm painted; settings dialog and start screen "
            "kept above it as its children, the start screen topmost; WM_CLASS as the desktop entry says "
            "(screenshot %s)" % run.shot_first_run)


CASES = [
    # The run starts without config.ini; the cases after it have the account on file.
    Case("first run", case_first_run, needs=("import", "xwininfo"), vital=True),
    window_case("F start screen stays above the main window; Escape, then Start Manager", case_stays_on_top),
    window_case("J About over the start screen (Help > About... with the start screen up)",
                case_about_over_start_screen),
    window_case("G start screen .net Status", case_start_status),
    window_case("H start screen Control Panel", case_start_control_panel),
    window_case("I start screen New Ticket", case_start_ticket),
    window_case("A control panel from the keyboard (Alt+T, Access Control Panel)", case_control_panel),
    window_case("B network status page (Alt+T, Network Status Page)", case_network_status),
    window_case("C webmail (Alt+T, Access Webmail)", case_webmail),
    window_case("D support ticket (Alt+T, Open a Support Ticket)", case_support_ticket),
    window_case("D2 reply file of the ticket readable by its owner only", case_reply_file_private),
    window_case("E lost key (Edit > Account Settings, Alt+L)", case_lost_key),
] + [case for i in range(REPLY_ROUNDS)
     for case in (window_case("K%d ticket again, its own reply on screen" % i, ticket_again(i)),
                  window_case("L%d lost key again, its own reply on screen" % i, lost_key_again(i)))] + [
    window_case("F quiet output (no web engine report on stderr)", case_quiet_output),
]


def escape_after_failure(run, case, passed):
    """A failed case may leave a box or dialog up: Escape closes it before the next case."""
    if not passed:
        run.xdo("key", "Escape", check=False)
        time.sleep(0.3)


def check_program_dir(run):
    missing = [n for n in PROGRAM_FILES if not os.path.isfile(os.path.join(run.program_dir, n))]
    if missing:
        raise CaseFailed("missing in %s: %s" % (run.program_dir, ", ".join(missing)))


def start(run, window_manager=True, simulator_args=(), account=False):
    """What the cases build on: the system in the namespaces, Xvfb (with openbox), the simulator
    and tarvik, with the account on file when asked (else a first run)."""
    check_program_dir(run)
    run.setup_system()
    run.start_xvfb()
    if window_manager:
        run.start_window_manager()
    run.start_simulator(simulator_args)
    if account:
        run.write_account()
    run.start_tarvik()


def inner(args):
    return run_suite(Run(os.path.abspath(args.program_dir), os.path.abspath(args.out)), CASES, setup=start,
                     needs=TOOLS, after=escape_after_failure)


def main():
    script_main("End-to-end test of the control center", "e2e-output", inner,
                lambda argv: enter_namespace(argv, __file__),
                program_help="folder with tarvik, about.htm and cpmanual.pdf")


if __name__ == "__main__":
    main()
