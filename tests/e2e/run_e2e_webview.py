#!/usr/bin/env python3
"""End-to-end run of the web view as a user's browser: the real control center, driven by keyboard
and mouse under Xvfb against the provider simulator.

- Backup download: it opens the control panel, follows its link to the backup page and downloads
  the site's backup zip through its save dialog; the saved file must be the served bytes.
- Reply page: after a lost key request, the provider's reply is shown as the page of the script's
  address, so its picture on the provider's site is asked for; r.htm is still saved.
- Panel form: the control panel's form with target="_blank", sent from the keyboard, reaches the
  panel whole (a POST with its body) and its answer shows in a new window of the program.
- Account change: config.ini is given another account while the program runs (as the tray
  launcher's settings dialog would save it); from then on no request carries the old login: the
  page on screen comes back with the new one, and so do F5 and the next command.

Usage: run_e2e_webview.py PROGRAM_DIR [--out DIR]

It shares the set-up of run_e2e.py (namespaces, Xvfb, simulator, program folder): needs root,
unshare, ip, Xvfb and xdotool, else it exits 77 (skipped).
"""

import os
import re
import time
import urllib.parse

import provider_sim
import run_e2e as e2e
from e2e_cases import Case, CaseFailed, run_suite
from e2e_common import script_main, wait_for, write_account

BACKUP_TITLE = "Backup Website"
# The account the customer changes to mid-session; the panel takes it too.
NEW_USER = "new-owner"
NEW_PASSWORD = "n3w:pa ss"


def focus_page(run, wid):
    """Clicks an empty spot near the bottom right of the page (the web view fills the lower part of
    the window, above its status bar; these pages are short, and the panel's form button holds the
    lower left), so that the keyboard works in it."""
    run.xdo("windowfocus", "--sync", wid)
    time.sleep(0.3)
    geometry = run.xdo("getwindowgeometry", "--shell", wid)
    width = int(re.search(r"WIDTH=(\d+)", geometry).group(1))
    height = int(re.search(r"HEIGHT=(\d+)", geometry).group(1))
    run.xdo("mousemove", "--window", wid, str(width - 40), str(height - 40))
    run.xdo("click", "1")
    time.sleep(0.3)


def follow_first_link(run, wid):
    # As in a browser: Shift+Tab from below the page's content leaves the page for the control
    # before it (the toolbar's last button), and Tab from there enters the page at its first link.
    focus_page(run, wid)
    e2e.press(run, "shift+Tab")
    time.sleep(0.2)
    e2e.press(run, "Tab")
    time.sleep(0.2)
    e2e.press(run, "Return")


def case_backup_download(run, wid, before):
    # The control panel (Tools > Access Control Panel), then its "Backup Website" link.
    e2e.menu_command(run, wid, 1)
    e2e.expect_title(run, wid, "Control Panel - " + provider_sim.PANEL_INDEX_PATH)
    follow_first_link(run, wid)
    e2e.expect_title(run, wid, BACKUP_TITLE)

    # Its only link is the zip: the save dialog comes up with the server's name.
    target_dir = os.path.join(run.work, "saved")
    os.makedirs(target_dir)
    target = os.path.join(target_dir, provider_sim.BACKUP_ZIP_NAME)
    follow_first_link(run, wid)
    dialog = e2e.wait_window(run, "Save As")
    run.xdo("windowfocus", "--sync", dialog, check=False)
    time.sleep(0.5)
    e2e.press(run, "ctrl+a")
    e2e.type_text(run, target)
    e2e.press(run, "Return")

    expected = provider_sim.backup_zip()

    def saved():
        try:
            with open(target, "rb") as f:
                return len(f.read()) == len(expected)
        except FileNotFoundError:
            return False
    if not wait_for(saved, e2e.CASE_TIMEOUT, 0.2):
        leftovers = sorted(os.listdir(target_dir))
        raise CaseFailed("no %s saved (folder holds %s)" % (target, leftovers or "nothing"))
    with open(target, "rb") as f:
        got = f.read()
    if got != expected:
        raise CaseFailed("the saved zip differs from the served one (%d bytes, %d expected)"
                         % (len(got), len(expected)))
    leftovers = sorted(set(os.listdir(target_dir)) - {provider_sim.BACKUP_ZIP_NAME})
    if leftovers:
        raise CaseFailed("files left beside the download: %s" % leftovers)
    e2e.wait_window(run, "Downloads")

    zips = [r for r in run.requests()[before:] if r["path"] == provider_sim.BACKUP_ZIP_PATH]
    if len(zips) != 1 or zips[0]["status"] != 200:
        raise CaseFailed("the zip was asked for %d time(s): %s" % (len(zips), [r["status"] for r in zips]))
    if zips[0]["auth"] != e2e.ACCOUNT_USER + ":" + e2e.ACCOUNT_PASSWORD:
        raise CaseFailed("the zip was asked for with Authorization %r" % zips[0]["auth"])
    return "%d bytes saved byte for byte as %s; the downloads window shows it" % (len(got), target)


def case_reply_page(run, wid, before):
    detail = e2e.case_lost_key(run, wid, before)

    def logo_requests():
        return [r for r in run.requests()[before:] if r["path"] == provider_sim.LOGO_PATH]
    logos = wait_for(logo_requests, e2e.CASE_TIMEOUT)
    if not logos:
        raise CaseFailed("the reply page's picture %s was never asked for" % provider_sim.LOGO_PATH)
    if logos[0]["host"] != "secure.brellic.example" or logos[0]["status"] != 200:
        raise CaseFailed("the picture was asked for with Host %r (status %s)" % (logos[0]["host"], logos[0]["status"]))
    reply = os.path.join(run.work, "program", "r.htm")
    try:
        with open(reply, "rb") as f:
            saved = f.read()
    except FileNotFoundError:
        raise CaseFailed("no r.htm beside the program")
    if b"<title>Thank You #" not in saved:
        raise CaseFailed("r.htm does not hold the reply")
    return detail + "; its picture came from http://secure.brellic.example%s; r.htm saved" % provider_sim.LOGO_PATH


def case_panel_form(run, wid, before):
    e2e.menu_command(run, wid, 1)
    e2e.expect_title(run, wid, "Control Panel - " + provider_sim.PANEL_INDEX_PATH)
    # The form's button fills the lower left quarter of the page, which fills the window's lower part.
    geometry = dict(line.split("=", 1) for line in
                    run.xdo("getwindowgeometry", "--shell", wid).split() if "=" in line)
    width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
    run.xdo("windowfocus", "--sync", wid)
    time.sleep(0.3)
    run.xdo("mousemove", "--window", wid, str(width // 4), str(height - 60))
    run.xdo("click", "1")
    e2e.expect_title(run, wid, provider_sim.ADD_DOMAIN_TITLE)

    sent = [r for r in run.requests()[before:] if r["path"] == provider_sim.ADD_DOMAIN_PATH]
    if len(sent) != 1:
        raise CaseFailed("the form's address was asked for %d time(s): %s"
                         % (len(sent), [(r["method"], r["status"]) for r in sent]))
    post = sent[0]
    expected_body = urllib.parse.urlencode(provider_sim.ADD_DOMAIN_FIELDS)
    if post["method"] != "POST" or post.get("body") != expected_body or post["status"] != 200:
        raise CaseFailed("the form arrived as %s with body %r (status %s), expected POST %r"
                         % (post["method"], post.get("body"), post["status"], expected_body))
    ctype = [v for k, v in post["headers"] if k.lower() == "content-type"]
    if ctype != ["application/x-www-form-urlencoded"]:
        raise CaseFailed("the form arrived with Content-Type %r" % ctype)
    if post["auth"] != e2e.ACCOUNT_USER + ":" + e2e.ACCOUNT_PASSWORD:
        raise CaseFailed("the form arrived with Authorization %r" % post["auth"])
    return "POST %s with %r; its answer shows in a new window" % (provider_sim.ADD_DOMAIN_PATH, expected_body)


def case_account_change(run, wid, before):
    old = e2e.ACCOUNT_USER + ":" + e2e.ACCOUNT_PASSWORD
    new = NEW_USER + ":" + NEW_PASSWORD
    write_account(os.path.join(run.work, "program"), NEW_USER, NEW_PASSWORD)

    def with_new_login(first):
        return [r for r in run.requests()[first:] if r["auth"] == new and r["status"] == 200]
    # The page on screen (the panel; the form's window belonged to the old session) comes back.
    if not wait_for(lambda: with_new_login(before), e2e.CASE_TIMEOUT, 0.2):
        raise CaseFailed("the page on screen was not loaded again with the new login")
    e2e.expect_title(run, wid, "Control Panel - " + provider_sim.PANEL_INDEX_PATH)
    # F5 in the page, then the command again.
    mark = len(run.requests())
    focus_page(run, wid)
    e2e.press(run, "F5")
    if not wait_for(lambda: with_new_login(mark), e2e.CASE_TIMEOUT, 0.2):
        raise CaseFailed("F5 in the page sent no request with the new login")
    mark = len(run.requests())
    e2e.menu_command(run, wid, 1)
    if not wait_for(lambda: with_new_login(mark), e2e.CASE_TIMEOUT, 0.2):
        raise CaseFailed("Access Control Panel sent no request with the new login")
    e2e.expect_title(run, wid, "Control Panel - " + provider_sim.PANEL_INDEX_PATH)
    olds = [r["path"] for r in run.requests()[before:] if r["auth"] == old]
    if olds:
        raise CaseFailed("the old login was still sent for %s" % olds)
    return "the page on screen, F5 and the next command all carried the new login; the old one never"


def case_start_page(run):
    # The main window's X window may be replaced while it starts: look it up until it shows
    # the start page (e2e.shows_page: the web view's first caption comes before the start screen).
    def start_page_window():
        for w in run.main_windows():
            if e2e.shows_page(run.title(w)):
                return w
        return None
    run.wid = wait_for(start_page_window, e2e.START_TIMEOUT, 0.25)
    if not run.wid:
        raise CaseFailed("no main window showing a page")
    # The start screen greets every start and stays on top: put it away (Esc hides it).
    for start_screen in run.xdo("search", "--onlyvisible", "--name", "^Start Screen$", check=False).split():
        run.xdo("windowfocus", "--sync", start_screen, check=False)
        time.sleep(0.3)
        run.xdo("key", "Escape", check=False)
    if not wait_for(lambda: e2e.start_screen_hidden(run), e2e.CASE_TIMEOUT, 0.2):
        raise CaseFailed("the start screen did not go away")
    return "the main window shows the start page; the start screen put away"


CASES = [
    Case("start page", case_start_page, vital=True),
    e2e.window_case("backup download", case_backup_download),
    e2e.window_case("reply page", case_reply_page),
    e2e.window_case("panel form", case_panel_form),
    e2e.window_case("account change", case_account_change),
]


def start(run):
    # An account on file, so the start shows no welcome message: this run is about the pages.
    e2e.start(run, window_manager=False, simulator_args=["--also-account", NEW_USER + ":" + NEW_PASSWORD],
              account=True)


def inner(args):
    return run_suite(e2e.Run(os.path.abspath(args.program_dir), os.path.abspath(args.out)), CASES, setup=start,
                     needs=("Xvfb", "xdotool"), after=e2e.escape_after_failure)


def main():
    script_main("End-to-end run of the control center's web view", "e2e-webview-output", inner,
                lambda argv: e2e.enter_namespace(argv, __file__),
                program_help="folder with tarvik, about.htm and cpmanual.pdf")


if __name__ == "__main__":
    main()
