#!/usr/bin/env python3
"""Checks the Debian package's file list: the program folder, the links, the menu entries, the
icon at every rendered size, the documents, and nothing else (no config.ini or reply file, no test
program); and that it depends on what the programs start or load at run time.

Usage: check_files.py PACKAGE.deb [--dock]   (--dock: the tray launcher is built too)
"""

import argparse
import re
import subprocess
import sys

ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def entries(deb):
    """{path: (mode string, owner, link target or None)} from dpkg-deb --contents."""
    out = subprocess.run(["dpkg-deb", "--contents", deb], check=True, stdout=subprocess.PIPE,
                         universal_newlines=True).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r"^(\S+) (\S+)\s+\d+ \S+ \S+ \./(.*?)(?: -> (.*))?$", line)
        if not m:
            raise SystemExit("unreadable line: %r" % line)
        mode, owner, path, target = m.groups()
        found[path.rstrip("/")] = (mode, owner, target)
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("deb")
    ap.add_argument("--dock", action="store_true")
    args = ap.parse_args()

    files = {
        "usr/lib/tarvik/tarvik": "-rwxr-xr-x",
        "usr/lib/tarvik/tarvik_webview.so": "-rw-r--r--",
        "usr/lib/tarvik/about.htm": "-rw-r--r--",
        "usr/lib/tarvik/cpmanual.pdf": "-rw-r--r--",
        "usr/share/applications/example.brellic.Tarvik.desktop": "-rw-r--r--",
        "usr/share/metainfo/example.brellic.Tarvik.metainfo.xml": "-rw-r--r--",
        "usr/share/icons/hicolor/scalable/apps/tarvik.svg": "-rw-r--r--",
        "usr/share/doc/tarvik/copyright": "-rw-r--r--",
        "usr/share/doc/tarvik/changelog.gz": "-rw-r--r--",
        "usr/share/man/man1/tarvik.1.gz": "-rw-r--r--",
    }
    links = {"usr/bin/tarvik": "../lib/tarvik/tarvik"}
    if args.dock:
        files.update({
            "usr/lib/tarvik/tarvikdock": "-rwxr-xr-x",
            "usr/share/applications/example.brellic.TarvikDock.desktop": "-rw-r--r--",
            "etc/xdg/autostart/example.brellic.TarvikDock.desktop": "-rw-r--r--",
            "usr/share/man/man1/tarvikdock.1.gz": "-rw-r--r--",
        })
        links["usr/bin/tarvikdock"] = "../lib/tarvik/tarvikdock"
    files.update({"usr/share/icons/hicolor/%dx%d/apps/tarvik.png" % (n, n): "-rw-r--r--" for n in ICON_SIZES})

    found = entries(args.deb)
    problems = []
    for path, (mode, owner, target) in sorted(found.items()):
        if owner != "root/root":
            problems.append("%s is owned by %s" % (path, owner))
        if mode.startswith("d"):
            if mode != "drwxr-xr-x":
                problems.append("folder %s has mode %s" % (path, mode))
        elif path in files:
            if mode != files[path]:
                problems.append("%s has mode %s, expected %s" % (path, mode, files[path]))
        elif path in links:
            if target != links[path]:
                problems.append("%s links to %r, expected %r" % (path, target, links[path]))
        else:
            problems.append("unexpected entry %s" % path)
    for path in sorted(set(files) | set(links)):
        if path not in found:
            problems.append("missing %s" % path)
        elif path in links and not found[path][0].startswith("l"):
            problems.append("%s is not a link" % path)
    # Every folder holds something the package installs: no empty ones left behind.
    for path, (mode, _, _) in found.items():
        if mode.startswith("d") and not any(p.startswith(path + "/") for p in found):
            problems.append("empty folder %s" % path)

    conffiles = subprocess.run(["dpkg-deb", "--info", args.deb, "conffiles"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, universal_newlines=True).stdout.split()
    expected_conffiles = [("/" + p) for p in sorted(files) if p.startswith("etc/")]
    if sorted(conffiles) != expected_conffiles:
        problems.append("conffiles %r, expected %r" % (conffiles, expected_conffiles))

    # Started or loaded at run time, unseen by dpkg-shlibdeps: the opener and the platform plugins;
    # and the exact Qt the programs were built against, whose private interface they use on Wayland.
    depends = subprocess.run(["dpkg-deb", "--field", args.deb, "Depends"], check=True, stdout=subprocess.PIPE,
                             universal_newlines=True).stdout
    named = {d.strip().split(" ")[0] for part in depends.split(",") for d in part.split("|")}
    for needed in ("xdg-utils", "qt6-qpa-plugins", "qt6-wayland", "qt6-base-abi"):
        if needed not in named:
            problems.append("the package does not depend on %s (Depends: %s)" % (needed, depends.strip()))

    for p in problems:
        print("FAIL: " + p)
    icons = sorted(p for p in found if p.startswith("usr/share/icons/hicolor/") and p.endswith(".png"))
    print("%d entries, %d icon sizes%s" % (len(found), len(icons), "" if problems else ", all as expected"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
