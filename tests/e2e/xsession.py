"""Starting the X server (Xvfb) and reading a helper's announcement line, for the e2e scripts and benches."""

import os
import select
import subprocess
import time


def read_line(fd, timeout):
    """Reads fd until its first line ends, it closes or timeout seconds pass; closes fd.
    Returns the line stripped, empty if nothing came."""
    data = b""
    deadline = time.monotonic() + timeout
    try:
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            chunk = os.read(fd, 256)
            if not chunk:
                break
            data += chunk
    finally:
        os.close(fd)
    return data.decode(errors="replace").strip()


def start_xvfb(screen, black_background=False, timeout=20, **popen_kw):
    """Starts Xvfb with one screen of the given size ("WxHxDEPTH"), letting it pick a free display
    number (-displayfd). Returns (process, display name such as ":1"); raises RuntimeError, with
    the server stopped, when it does not announce its display within timeout seconds."""
    r, w = os.pipe()
    argv = ["Xvfb", "-displayfd", str(w), "-nolisten", "tcp"]
    if black_background:
        argv.append("-br")
    argv += ["-screen", "0", screen]
    try:
        p = subprocess.Popen(argv, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             **popen_kw)
    finally:
        os.close(w)
    number = read_line(r, timeout)
    if not number:
        p.kill()
        p.wait()
        raise RuntimeError("Xvfb did not start")
    return p, ":" + number
