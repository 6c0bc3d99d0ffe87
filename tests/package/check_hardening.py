#!/usr/bin/env python3
"""check_hardening: the hardening of built ELF files, read with readelf (binutils).

Usage: check_hardening.py [--program FILE]... [--library FILE]...

Each file must have full RELRO (a GNU_RELRO segment and immediate binding: BIND_NOW or the NOW
flag), import __stack_chk_fail (the stack protector) and at least one fortified libc function
(a *_chk symbol: _FORTIFY_SOURCE; see FORTIFIABLE for a file without one). A program must also be position-independent (type DYN with the
PIE flag). -fstack-clash-protection and -fcf-protection leave no mark to read in the linked file
(Debian's C start files carry no CET property, so the linker drops it from every program).
Prints one line per file and failed check; exit status 1 when any check failed.
"""

import argparse
import re
import subprocess
import sys


# libc functions that _FORTIFY_SOURCE turns into their *_chk forms wherever the size is known,
# apart from memcpy, memmove and memset (see above).
FORTIFIABLE = {
    "strcpy", "stpcpy", "strncpy", "stpncpy", "strcat", "strncat", "sprintf", "vsprintf",
    "snprintf", "vsnprintf", "printf", "fprintf", "vprintf", "vfprintf", "read", "pread",
    "pread64", "readlink", "readlinkat", "realpath", "getcwd", "fgets", "fread", "recv",
    "recvfrom", "poll", "ppoll", "wcscpy", "mbstowcs", "wcstombs", "confstr", "gethostname",
    "ttyname_r", "getgroups", "explicit_bzero", "syslog", "vsyslog",
}


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], check=True, capture_output=True, text=True).stdout


def problems(path, program):
    found = []
    header = readelf("-h", path)
    dynamic = readelf("-d", path)
    segments = readelf("-l", path)
    imported = set()
    for line in readelf("--dyn-syms", path).splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[6] == "UND":
            imported.add(fields[7].split("@")[0])

    if "GNU_RELRO" not in segments:
        found.append("no GNU_RELRO segment (-z relro)")
    flags = " ".join(line for line in dynamic.splitlines() if re.search(r"\(FLAGS(_1)?\)", line))
    if "BIND_NOW" not in flags and not re.search(r"\bNOW\b", flags):
        found.append("no immediate binding (-z now)")
    if program:
        if not re.search(r"Type:\s+DYN", header) or not re.search(r"\bPIE\b", flags):
            found.append("not a position-independent executable (-pie)")
    if "__stack_chk_fail" not in imported:
        found.append("__stack_chk_fail not imported (-fstack-protector-strong)")
    # Fortified calls show as *_chk imports. A file may have none where every call it makes has
    # a size the compiler cannot know, as std::string's memcpy and memmove: like hardening-check,
    # such a file fails only when it imports a libc function that fortification would replace.
    fortified = any(name.endswith("_chk") and name != "__stack_chk_fail" for name in imported)
    unchecked = sorted(imported & FORTIFIABLE)
    if not fortified and unchecked:
        found.append("no fortified libc function imported, only " + ", ".join(unchecked)
                     + " (-D_FORTIFY_SOURCE=2)")
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", action="append", default=[])
    ap.add_argument("--library", action="append", default=[])
    opts = ap.parse_args()
    failed = False
    for path, program in [(p, True) for p in opts.program] + [(p, False) for p in opts.library]:
        found = problems(path, program)
        for problem in found:
            print(f"{path}: {problem}")
        if not found:
            print(f"{path}: hardened")
        failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
