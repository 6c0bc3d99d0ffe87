#!/usr/bin/env python3
"""The terminal's conventions of both programs: --help and --version print a usage line or the
version and end with status 0, with a display and without one; with no display and no option, one
line "<program>: no display: ..." on standard error and status 1, never an abort; any other
argument is ignored.

Usage: check_command_line.py PROGRAM_DIR VERSION
"""

import os
import subprocess
import sys
import tempfile


RUNTIME = tempfile.TemporaryDirectory(prefix="tarvik-no-display-")


def run(program, args, display, platform=None):
    # An empty runtime folder: no Wayland compositor's socket in it.
    env = {"PATH": "/usr/bin:/bin", "HOME": RUNTIME.name, "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": RUNTIME.name}
    if platform:
        env["QT_QPA_PLATFORM"] = platform
    if display:
        # A display that answers nobody: the options must be answered before any connection.
        env["DISPLAY"] = ":97"
        env["WAYLAND_DISPLAY"] = "tarvik-test-nowhere"
    p = subprocess.run([program] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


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
    for p in problems:
        print("FAIL: " + p)
    print("%d problem(s)" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
