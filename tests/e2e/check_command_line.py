#!/usr/bin/env python3
"""The terminal's conventions of both programs: --help and --version print a usage line or the
version and end with status 0, with a display and without one; with no display and no option, one
line "<program>: no display: ..." on standard error and status 1, never an abort; any other
argument is ignored. A display that is named but refuses the connection (no X server there, a wrong
XAUTHORITY) is one line "<program>: cannot open the display ..." and status 1, unless a Wayland
compositor answers at WAYLAND_DISPLAY: then the program starts there (checked with weston, where
it is installed).

Usage: check_command_line.py PROGRAM_DIR VERSION
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time


RUNTIME = tempfile.TemporaryDirectory(prefix="tarvik-no-display-")


def run(program, args, display, platform=None, extra=None):
    # An empty runtime folder: no Wayland compositor's socket in it.
    env = {"PATH": "/usr/bin:/bin", "HOME": RUNTIME.name, "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": RUNTIME.name}
    if platform:
        env["QT_QPA_PLATFORM"] = platform
    if display:
        # A display that answers nobody: the options must be answered before any connection.
        env["DISPLAY"] = ":97"
        env["WAYLAND_DISPLAY"] = "tarvik-test-nowhere"
    env.update(extra or {})
    p = subprocess.run([program] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def wayland_fallback(program, name):
    """X refuses, a Wayland compositor answers: the program starts on Wayland (its protocol log shows
    it asking the compositor what it offers) and runs on."""
    if not shutil.which("weston"):
        print("SKIP: weston is not installed: the fall-back to Wayland is not checked")
        return []
    runtime = tempfile.TemporaryDirectory(prefix="tarvik-wayland-fallback-")
    os.chmod(runtime.name, 0o700)
    env = {"PATH": "/usr/bin:/bin", "HOME": runtime.name, "XDG_RUNTIME_DIR": runtime.name}
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=tarvik-fallback",
                               "--idle-time=0"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        socket = os.path.join(runtime.name, "tarvik-fallback")
        deadline = time.monotonic() + 20
        while not os.path.exists(socket) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not os.path.exists(socket):
            print("SKIP: weston did not start: the fall-back to Wayland is not checked")
            return []
        env = dict(env, LANG="C.UTF-8", DISPLAY=":97", WAYLAND_DISPLAY="tarvik-fallback", WAYLAND_DEBUG="1",
                   XDG_CONFIG_HOME=os.path.join(runtime.name, "config"))
        p = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(4)
        running = p.poll() is None
        p.terminate()
        try:
            _, err = p.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            _, err = p.communicate()
        err = err.decode(errors="replace")
        if not running or "wl_display@1.get_registry" not in err or "cannot open the display" in err:
            return ["%s with X refusing and weston answering did not start on Wayland: running %s, err %r"
                    % (name, running, err[-2000:])]
        return []
    finally:
        weston.terminate()
        weston.wait(timeout=20)


def main():
    program_dir, version = sys.argv[1], sys.argv[2]
    problems = []
    for name in ("tarvik", "tarvikdock"):
        program = os.path.join(program_dir, name)
        if not os.path.exists(program):
            problems.append("%s is not built" % program)
            continue
        for display in (False, True):
            where = "with a display" if display else "without a display"
            for args in (["--help"], ["-h"], ["unknown", "--help"]):
                status, out, err = run(program, args, display)
                if status != 0 or not out.startswith("Usage: %s [--help] [--version]\n" % name) or err:
                    problems.append("%s %s %s: status %d, out %r, err %r" % (name, " ".join(args), where, status,
                                                                            out, err))
                elif "--version" not in out or "--help" not in out:
                    problems.append("%s --help %s does not list the options: %r" % (name, where, out))
            status, out, err = run(program, ["--version"], display)
            if status != 0 or out != "%s %s\n" % (name, version) or err:
                problems.append("%s --version %s: status %d, out %r, err %r" % (name, where, status, out, err))
        for args, platform in (([], None), (["some-argument"], None), ([], "xcb"), ([], "wayland")):
            status, out, err = run(program, args, False, platform)
            lines = err.splitlines()
            if status != 1 or out or len(lines) != 1 or not lines[0].startswith(name + ": no display: "):
                problems.append("%s %s without a display (QT_QPA_PLATFORM %s): status %d, out %r, err %r"
                                % (name, " ".join(args), platform, status, out, err))
        for platform in (None, "xcb"):
            status, out, err = run(program, [], True, platform)
            lines = err.splitlines()
            if status != 1 or out or len(lines) != 1 or not lines[0].startswith(name + ": cannot open the display :97"):
                problems.append("%s with a display that refuses (QT_QPA_PLATFORM %s): status %d, out %r, err %r"
                                % (name, platform, status, out, err))
        problems += wayland_fallback(program, name)
    for p in problems:
        print("FAIL: " + p)
    print("%d problem(s)" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
