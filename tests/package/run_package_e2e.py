#!/usr/bin/env python3
"""End-to-end test of the installed programs, from the Debian package's own files.

Usage: run_package_e2e.py PACKAGE.deb [--dock] [--out DIR]

Inside private mount, network and PID namespaces the package is unpacked with dpkg-deb -x and
laid over /usr (an overlay, so the system's libraries stay visible); the control center is then
started through /usr/bin/tarvik as a new user would, with a fresh home of its own:
- the first run asks for the account; the account typed into the settings dialog is saved in
  $XDG_CONFIG_HOME/tarvik/config.ini, and nothing is written into the program folder;
- "Access Control Panel" opens the panel page with that account (the provider simulator checks
  the credentials);
- a lost-key request's reply page is kept in $XDG_CACHE_HOME/tarvik/r.htm;
- with --dock, the tray launcher starts through /usr/bin/tarvikdock, keeps running and makes its
  icon's window (in a tray host, trayer, where installed).
Needs root, unshare, ip, Xvfb and xdotool; without them it exits 77 (skipped).
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import run_e2e as e2e  # noqa: E402  the namespace, Xvfb, simulator and keyboard helpers
from e2e_cases import Case, CaseFailed, run_suite  # noqa: E402

INNER_MARK = "TARVIK_PACKAGE_E2E_INSIDE"
PROGRAM_FOLDER = "/usr/lib/tarvik"
ACCOUNT_USER = "alice"
ACCOUNT_PASSWORD = "s3cret:pw"

log = e2e.log


def enter_namespace(argv):
    e2e.enter_namespace(argv, script=__file__, mark=INNER_MARK)


def folder_listing(root):
    """Every path below root with its size and modification time."""
    listing = {}
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            listing[os.path.relpath(path, root)] = (st.st_size, st.st_mtime_ns)
    return listing


class PackageRun(e2e.Run):
    def __init__(self, program_dir, out_dir):
        super().__init__(program_dir, out_dir)
        self.env = None
        self.listing = None
        self.failed_cases = 0

    def install(self, deb_fd):
        """Unpacks the package and lays its /usr over the system's, inside this namespace only."""
        root = os.path.join(self.work, "package")
        subprocess.run(["dpkg-deb", "-x", "/proc/self/fd/%d" % deb_fd, root], check=True, pass_fds=(deb_fd,))
        upper = os.path.join(root, "usr")
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o", "lowerdir=%s:/usr" % upper, "/usr"],
                       check=True)

    def user_env(self):
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(home, exist_ok=True)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if not k.lower().endswith("_proxy") and k not in (INNER_MARK, e2e.INNER_MARK)
               and not k.startswith("QT_") and not k.startswith("XDG_")}
        env.update({
            "DISPLAY": self.display,
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(self.work, "xdg-config"),
            "XDG_CACHE_HOME": os.path.join(self.work, "xdg-cache"),
            "XDG_RUNTIME_DIR": runtime,
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-background-networking",
        })
        return env

    def start_installed(self, name, env):
        out_path = os.path.join(self.work, name + ".log")
        with open(out_path, "wb") as out:
            self.start(name, ["/usr/bin/" + name], env=env, cwd=env["HOME"],
                       stdout=out, stderr=subprocess.STDOUT)
        if name == "tarvik":
            self.tarvik_out = out_path
        return out_path

    def alive(self, name):
        return any(n == name and p.poll() is None for n, p in self.procs)

    def close(self):
        super().close()
        if self.failed_cases:
            output = e2e.tail(self.tarvik_out, 3000)
            if output.strip():
                log("tarvik output (tail):\n" + output)


def small_boxes(run, title):
    """Visible windows titled exactly `title` that are narrower than a main window (message boxes)."""
    found = []
    for w in run.xdo("search", "--onlyvisible", "--name", "^%s$" % title.replace(".", "\\."), check=False).split():
        geometry = run.xdo("getwindowgeometry", w, check=False)
        for line in geometry.splitlines():
            if "Geometry:" in line:
                width = int(line.split(":")[1].strip().split("x")[0])
                if width < 700:
                    found.append(w)
    return found


def answer_box(run, title=e2e.MAIN_TITLE):
    boxes = e2e.wait_for(lambda: small_boxes(run, title), e2e.CASE_TIMEOUT, 0.25)
    if not boxes:
        raise CaseFailed("no message box titled %r appeared" % title)
    run.xdo("windowfocus", "--sync", boxes[-1], check=False)
    time.sleep(0.3)
    e2e.press(run, "Return")
    if not e2e.wait_for(lambda: boxes[-1] not in run.visible_windows(), 10, 0.2):
        raise CaseFailed("the message box did not close on Return")


def first_run(run):
    """The welcome box, then the account typed into the settings dialog and saved."""
    env = run.env
    answer_box(run)
    dialog = e2e.wait_window(run, "Settings")
    run.xdo("windowfocus", "--sync", dialog, check=False)
    time.sleep(0.5)
    e2e.type_text(run, e2e.CUSTOMER_DOMAIN)
    e2e.press(run, "Tab")
    e2e.type_text(run, ACCOUNT_USER)
    e2e.press(run, "Tab")
    e2e.type_text(run, ACCOUNT_PASSWORD)
    e2e.press(run, "alt+s")  # "&Save Settings"
    answer_box(run)  # "Thank you.. Settings have been saved."
    ini_path = os.path.join(env["XDG_CONFIG_HOME"], "tarvik", "config.ini")
    if not os.path.isfile(ini_path):
        raise CaseFailed("no config.ini in %s after saving the settings" % os.path.dirname(ini_path))
    with open(ini_path, "rb") as f:
        ini = f.read().decode("utf-8", errors="replace")
    lines = ini.split("\r\n")
    for line in ("domain=" + e2e.CUSTOMER_DOMAIN, "username=" + ACCOUNT_USER):
        if line not in lines:
            raise CaseFailed("config.ini lacks %r: %r" % (line, ini))
    if ACCOUNT_PASSWORD in ini:
        raise CaseFailed("the password was stored in the clear")
    mode = os.stat(os.path.dirname(ini_path)).st_mode & 0o777
    if mode != 0o700:
        raise CaseFailed("%s has mode %o, expected 700" % (os.path.dirname(ini_path), mode))
    return "account saved in %s (folder mode 700)" % ini_path


def main_window(run):
    def found():
        for w in run.main_windows():
            if e2e.shows_page(run.title(w)):
                return w
        return None
    wid = e2e.wait_for(found, e2e.START_TIMEOUT, 0.25)
    if not wid:
        raise CaseFailed("no main window showing a page")
    return wid


def control_panel(run):
    wid = main_window(run)
    return e2e.case_control_panel(run, wid, len(run.requests()))


def reply_per_user(run):
    wid = main_window(run)
    detail = e2e.case_lost_key(run, wid, len(run.requests()))
    reply = os.path.join(run.env["XDG_CACHE_HOME"], "tarvik", "r.htm")
    if not os.path.isfile(reply):
        raise CaseFailed("no r.htm in %s after the reply was shown" % os.path.dirname(reply))
    mode = os.stat(os.path.dirname(reply)).st_mode & 0o777
    if mode != 0o700:
        raise CaseFailed("%s has mode %o, expected 700" % (os.path.dirname(reply), mode))
    return detail + "; reply saved in %s (folder mode 700)" % reply


def program_folder_untouched(run):
    after = folder_listing(PROGRAM_FOLDER)
    if after != run.listing:
        changed = sorted(set(after.items()) ^ set(run.listing.items()))
        raise CaseFailed("the program folder changed: %r" % changed)
    if os.path.exists(os.path.join(PROGRAM_FOLDER, "config.ini")):
        raise CaseFailed("config.ini in the program folder")
    return "%d files, unchanged" % len(after)


def dock(run):
    # A tray host to show the icon, where one is installed.
    host = shutil.which("trayer")
    if host:
        run.start("trayer", [host, "--edge", "top", "--align", "right"],
                  env=dict(run.env), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
    run.start_installed("tarvikdock", run.env)

    def icon():
        return run.xdo("search", "--class", "tarvikdock", check=False).split()
    windows = e2e.wait_for(icon, 20, 0.25) if host else []
    time.sleep(2)
    if not run.alive("tarvikdock"):
        raise CaseFailed("tarvikdock exited at start")
    if host and not windows:
        raise CaseFailed("tarvikdock made no window for its tray icon")
    return "running, %d window(s)%s" % (len(windows), "" if host else " (no tray host installed)")


def installed_case(name, check):
    """A case of the installed control center, which must still be running when it begins."""
    return Case(name, check, setup=e2e.expect_running)


CASES = [
    installed_case("first run saves the account per user", first_run),
    installed_case("the control center opens the control panel with the account", control_panel),
    installed_case("a lost-key request's reply is kept per user", reply_per_user),
    installed_case("nothing written into the program folder", program_folder_untouched),
]
DOCK_CASE = installed_case("the tray launcher starts", dock)


def note_failure(run, case, passed):
    run.failed_cases += 0 if passed else 1


def inner(args):
    # The simulator and the control panel case check the account this test types in.
    e2e.ACCOUNT_USER = ACCOUNT_USER
    e2e.ACCOUNT_PASSWORD = ACCOUNT_PASSWORD
    deb_fd = os.open(os.path.abspath(args.deb), os.O_RDONLY)

    def start(run):
        run.setup_system()
        run.install(deb_fd)
        run.start_xvfb()
        run.start_simulator()
        run.env = run.user_env()
        run.listing = folder_listing(PROGRAM_FOLDER)
        run.start_installed("tarvik", run.env)
    return run_suite(PackageRun(HERE, os.path.abspath(args.out)), CASES + ([DOCK_CASE] if args.dock else []),
                     setup=start, needs=("Xvfb", "xdotool", "dpkg-deb"), after=note_failure)


def main():
    ap = argparse.ArgumentParser(description="End-to-end test of the installed package")
    ap.add_argument("deb")
    ap.add_argument("--dock", action="store_true", help="the package holds the tray launcher")
    ap.add_argument("--out", default=os.path.join(os.getcwd(), "e2e-output"))
    e2e.run_in_namespace(ap, inner, enter=enter_namespace, mark=INNER_MARK)


if __name__ == "__main__":
    main()
