"""What the end-to-end scripts set up alike: private namespaces, the run's folders and processes, the X
server and window manager, a session bus, the program's folder, environment and account, and the
simulator's request log. How they run their cases: e2e_cases.py."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import xsession

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
INNER_MARK = "TARVIK_E2E_INSIDE_NAMESPACE"

CUSTOMER_DOMAIN = "cp.customer.example"
# Pointed at loopback inside the run's network namespace.
HOSTS = ["www.brellic.example", "secure.brellic.example", "brellic.example", CUSTOMER_DOMAIN]
# The web engine as the tests run it: as root (no sandbox), without a GPU or requests of its own.
WEBENGINE_ENV = {
    "QTWEBENGINE_DISABLE_SANDBOX": "1",
    "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-background-networking",
}


def log(msg):
    print(msg, flush=True)


def skip(reason):
    log("SKIP: " + reason)
    sys.exit(SKIP)


def wait_for(predicate, timeout, interval=0.1):
    """predicate's first true value within timeout seconds, else its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def tail(path, n=1500):
    """The last n bytes of the file at path as text, "(no log)" when there is none."""
    try:
        with open(path, "rb") as f:
            return f.read()[-n:].decode(errors="replace")
    except (FileNotFoundError, TypeError):
        return "(no log)"


# --- outside the namespace ------------------------------------------------------------------

# What making the namespaces takes.
NAMESPACE_TOOLS = ("unshare", "ip", "mount")


def enter_namespace(args, script, tools=(), mark=INNER_MARK, python=None, check=None):
    """Re-runs script with args under python (this interpreter unless given) in private mount,
    network and process namespaces, with mark set to 1 in its environment; skips the run when not
    root, a tool the namespaces or the run need (tools) is missing, check() (if given) skips it, or
    the namespaces cannot be made. What only some cases need is theirs to check (e2e_cases.Case)."""
    if os.geteuid() != 0:
        skip("needs root (private mount and network namespaces, a listener on port 80)")
    for tool in NAMESPACE_TOOLS + tuple(tools):
        if shutil.which(tool) is None:
            skip("%s is not installed" % tool)
    if check:
        check()
    ns = ["unshare", "--mount", "--net", "--pid", "--fork", "--mount-proc", "--kill-child"]
    probe = subprocess.run(ns + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if probe.returncode != 0:
        skip("cannot create private namespaces: " + probe.stderr.decode(errors="replace").strip())
    env = dict(os.environ)
    env[mark] = "1"
    os.execvpe(ns[0], ns + [python or sys.executable, os.path.abspath(script)] + args, env)


def run_in_namespace(ap, inner, enter, mark=INNER_MARK):
    """Parses the command line with ap; outside the namespaces re-runs this process inside them
    (enter), inside runs inner(args) and exits with its result."""
    args = ap.parse_args()
    if os.environ.get(mark) != "1":
        enter(sys.argv[1:])
    sys.exit(inner(args))


def script_main(description, out_name, inner, enter, program_help="folder with the built programs"):
    """The command line every script takes, PROGRAM_DIR [--out DIR] (DIR by default out_name in
    the current folder), run through run_in_namespace."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("program_dir", help=program_help)
    ap.add_argument("--out", default=os.path.join(os.getcwd(), out_name), help="folder for screenshots and logs")
    run_in_namespace(ap, inner, enter)


# --- inside the namespace -------------------------------------------------------------------

def program_env(home, runtime, **extra):
    """The environment a program of the run gets: its own home, configuration and runtime
    folders and a UTF-8 locale, with extra on top."""
    env = {
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_RUNTIME_DIR": runtime,
        "LANG": "C.UTF-8",
    }
    env.update(extra)
    return env


def write_account(folder, user, password, domain=CUSTOMER_DOMAIN):
    """config.ini in folder as the settings dialog would save it, but with the password in the
    clear (as UTF-8 bytes, which the programs read as the password too), written whole at once:
    the programs read it afresh at each use."""
    ini = "[Account Information]\r\ndomain=%s\r\nusername=%s\r\np=%s\r\n" % (domain, user, password)
    path = os.path.join(folder, "config.ini")
    with open(path + ".new", "wb") as f:
        f.write(ini.encode("utf-8"))
    os.replace(path + ".new", path)


def xprop(run, args):
    r = subprocess.run(["xprop", "-display", run.display] + args, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=10)
    return r.stdout.decode("utf-8", errors="replace") if r.returncode == 0 else ""


def _values(text):
    """The values of one xprop line "NAME(TYPE) = a, b" or "NAME(WINDOW): window id # a, b"."""
    if "not found" in text or "no such atom" in text or not text.strip():
        return []
    for sep in (" = ", "# "):
        if sep in text:
            return [v.strip() for v in text.split(sep, 1)[1].split(",") if v.strip()]
    return []


def xprop_root(run, prop):
    return _values(xprop(run, ["-root", prop]))


def xprop_window(run, wid, prop):
    return _values(xprop(run, ["-id", str(wid), prop]))


class TrayItem:
    """A StatusNotifierItem as a panel reads it over the session bus conn: its properties, and its
    menu's entries (id, label, enabled; "-" for a separator) as the menu lays them out when about to
    show; click(label) sends the entry's "clicked" event."""

    def __init__(self, conn, name, path="/StatusNotifierItem"):
        import dbus
        self.dbus = dbus
        self.props = dbus.Interface(conn.get_object(name, path), dbus.PROPERTIES_IFACE)
        self.menu = dbus.Interface(conn.get_object(name, self.props.Get("org.kde.StatusNotifierItem", "Menu")),
                                   "com.canonical.dbusmenu")
        self.menu.AboutToShow(0)
        _, layout = self.menu.GetLayout(0, -1, [])
        self.entries = []
        for child in layout[2]:
            cid, cprops = int(child[0]), child[1]
            label = "-" if cprops.get("type") == "separator" else str(cprops.get("label", ""))
            self.entries.append((cid, label, bool(cprops.get("enabled", True))))

    def click(self, label):
        cid = [e[0] for e in self.entries if e[1] == label][0]
        self.menu.Event(cid, "clicked", self.dbus.Int32(0, variant_level=1), self.dbus.UInt32(0))


class Session:
    """Owns the processes and the work folder of one run in the namespaces; close() ends them."""

    def __init__(self, program_dir, out_dir):
        self.program_dir = program_dir
        self.out_dir = out_dir
        self.procs = []  # (name, Popen), each the leader of its own process group
        self.display = None
        self.work = None
        self.out_fd = None
        self.sim_log = None

    def setup_system(self, prefix="tarvik-e2e-"):
        """Hides /tmp behind a private one (Xvfb finds no other server's lock there, and the work
        folder, made there, vanishes with the namespace), brings up loopback and points HOSTS at it.
        The program, script and output folders are reached through descriptors opened before, in
        case they live below /tmp themselves."""
        self.program_fd = os.open(self.program_dir, os.O_RDONLY | os.O_DIRECTORY)
        self.here_fd = os.open(HERE, os.O_RDONLY | os.O_DIRECTORY)
        os.makedirs(self.out_dir, exist_ok=True)
        for old in os.listdir(self.out_dir):  # screenshots of an earlier run
            if old.endswith(".png"):
                os.unlink(os.path.join(self.out_dir, old))
        self.out_fd = os.open(self.out_dir, os.O_RDONLY | os.O_DIRECTORY)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp"], check=True)
        self.work = tempfile.mkdtemp(prefix=prefix, dir="/tmp")
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        hosts = os.path.join(self.work, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost\n::1 localhost\n")
            for h in HOSTS:
                f.write("127.0.0.1 %s\n" % h)
        subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)

    def here_path(self, name):
        return "/proc/self/fd/%d/%s" % (self.here_fd, name)

    def out_path(self, name):
        return "/proc/self/fd/%d/%s" % (self.out_fd, name)

    def make_runtime(self, name="runtime"):
        """A runtime folder (XDG_RUNTIME_DIR) in the work folder, for its owner only."""
        path = os.path.join(self.work, name)
        os.makedirs(path, mode=0o700)
        os.chmod(path, 0o700)
        return path

    def make_home(self, name="home"):
        home = os.path.join(self.work, name)
        os.makedirs(os.path.join(home, ".config"), exist_ok=True)
        return home

    def program_folder(self, names, fresh=False):
        """The work folder's program folder with names copied in from the program folder as built
        (emptied first when fresh)."""
        prog = os.path.join(self.work, "program")
        if fresh:
            shutil.rmtree(prog, ignore_errors=True)
        os.makedirs(prog, exist_ok=True)
        for name in names:
            shutil.copy2(os.path.join("/proc/self/fd/%d" % self.program_fd, name), os.path.join(prog, name))
        return prog

    # -- processes --

    def start(self, name, argv, env=None, **kw):
        p = subprocess.Popen(argv, env=env, start_new_session=True, **kw)
        self.procs.append((name, p))
        return p

    def launch(self, name, path, env, log_path, cwd=None):
        """Starts the program at path as name, its output going to log_path, in cwd (by default
        the program's folder)."""
        with open(log_path, "wb") as out:
            return self.start(name, [path], env=env, cwd=cwd or os.path.dirname(path),
                              stdout=out, stderr=subprocess.STDOUT)

    def stop(self, *procs):
        """Ends procs (every process of the run when none are given) with their process groups:
        SIGTERM, up to 5 s in all, then SIGKILL for what is left (e.g. QtWebEngineProcess)."""
        procs = list(procs) or [p for _, p in self.procs]
        for p in reversed(procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 5
        for p in reversed(procs):
            try:
                p.wait(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            if p.poll() is None:
                p.wait()

    def stop_all(self):
        self.stop()
        self.procs = []

    def close(self):
        self.stop()

    def start_xvfb(self, screen="1280x800x24", black_background=True):
        p, self.display = xsession.start_xvfb(screen, black_background=black_background, start_new_session=True)
        self.procs.append(("Xvfb", p))

    def start_window_manager(self):
        """openbox, as on a desktop; ready once it has claimed the screen (_NET_SUPPORTING_WM_CHECK)."""
        env = dict(os.environ, DISPLAY=self.display, HOME=self.make_home("wm-home"))
        self.start("openbox", ["openbox", "--sm-disable"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: xprop_root(self, "_NET_SUPPORTING_WM_CHECK"), 20, 0.1):
            raise RuntimeError("openbox did not start")

    def start_bus(self):
        """A private session bus; returns its address."""
        r, w = os.pipe()
        self.start("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--print-address=%d" % w],
                   pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        address = xsession.read_line(r, 10)
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        return address

    # -- the X display --

    def xdo(self, *args, check=True):
        r = subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=self.display),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        if check and r.returncode != 0:
            raise RuntimeError("xdotool %s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace").strip()))
        return r.stdout.decode("utf-8", errors="replace")

    def screenshot(self, name):
        """The screen saved as name in the output folder; its path there, or None."""
        if shutil.which("import") is None:
            return None
        path = os.path.join(self.work, name)
        r = subprocess.run(["import", "-display", self.display, "-window", "root", path],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        if r.returncode != 0:
            return None
        shutil.copy(path, self.out_path(name))
        return os.path.join(self.out_dir, name)

    # -- the simulator's log --

    def requests(self):
        """The requests the provider simulator logged, oldest first."""
        try:
            with open(self.sim_log, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
