#!/usr/bin/env python3
"""Benchmark of the tray launcher under Xvfb with an XEmbed notification area (trayer):

- start to icon embedded: from the process start until its icon window is mapped inside the
  notification area, polled about every 2 ms; tarvikdock and a minimal QSystemTrayIcon program
  (bare_tray) in turn, RUNS measured runs each after one warm-up run each; goal: the launcher's
  median at most 1.1 times the bare program's (which of the two starts first alternates);
- idle resident memory (RSS; also PSS, which splits shared library pages among the processes
  that map them, and the private part) 3 s after the icon appeared; goals: RSS at most 1.1 times
  the bare program's and at most 30 MB; and neither libcurl nor Qt Network, libproxy or Kerberos
  loaded, nor an image format plugin, Qt SVG or a font file; and where the launcher's RSS goes
  beyond the bare program's, by mapping (the program, each library, the heap);
- idle wake-ups: the context switches of all the process's threads and its CPU time over 10 s
  of doing nothing; goal: none of its own.

Usage: run_tray_bench.py --launcher TARVIKDOCK --bare BARE_TRAY --out RESULTS [--runs 10]
                         [--summary SUMMARY]
The table goes to stdout and to RESULTS, the two ratios to SUMMARY (for ../summary.py). Needs
Xvfb, trayer and python3-xlib.
"""

import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import xsession  # noqa: E402  Xvfb start shared with the e2e tests
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import summary  # noqa: E402  the figures for the table at the end of `make bench`

START_GOAL = 1.1
RSS_RATIO_GOAL = 1.1  # idle RSS against the bare tray program
RSS_GOAL_MB = 30
IDLE_S = 10
# What the icon does not need, each as it shows in /proc/PID/maps: the network libraries (loaded
# with the first post or page instead); the image format plugins and Qt SVG (the icon's renderings
# are read as PNG); font files (nothing is drawn with text until the menu or a dialog opens).
NOT_AT_IDLE = (("libcurl", b"/libcurl"), ("libQt6Network", b"/libQt6Network"), ("libproxy", b"/libproxy"),
               ("libgssapi_krb5", b"/libgssapi_krb5"), ("image format plugins", b"/imageformats/"),
               ("libQt6Svg", b"/libQt6Svg"), ("font files", (b".ttf\n", b".otf\n", b".pfb\n", b".ttc\n")))


def loaded_at_idle(maps):
    """The names of NOT_AT_IDLE whose files are in maps (the text of /proc/PID/maps)."""
    found = []
    for name, marks in NOT_AT_IDLE:
        if any(mark in maps for mark in (marks if isinstance(marks, tuple) else (marks,))):
            found.append(name)
    return found


def log(msg):
    print(msg, flush=True)


def start_xvfb():
    try:
        return xsession.start_xvfb("1024x600x24")
    except RuntimeError as e:
        sys.exit("run_tray_bench: %s" % e)


class Screen:
    def __init__(self, display_name):
        from Xlib import display
        self.x = display.Display(display_name)
        self.root = self.x.screen().root

    def icon_embedded(self, wm_name):
        """Whether a mapped window of that program sits inside trayer's panel."""
        def walk(w, in_tray):
            try:
                cls = w.get_wm_class()
                attrs = w.get_attributes()
                children = w.query_tree().children
            except Exception:
                return False
            if in_tray and cls and cls[0] == wm_name and attrs.map_state == 2:
                return True
            inside = in_tray or bool(cls and cls[1] == "trayer")
            return any(walk(c, inside) for c in children)
        return walk(self.root, False)


def threads_switches(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def memory_kb(pid):
    """Resident, proportional (shared pages split among their users) and private memory."""
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                values[parts[0][:-1]] = int(parts[1])
    private = values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)
    return values.get("Rss", 0), values.get("Pss", 0), private


def rss_by_mapping(pid, program):
    """Resident KB of each mapped file by its name (the program itself as "<program>"), the heap,
    the stack and the anonymous mappings."""
    totals = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if parts and "-" in parts[0] and not parts[0].endswith(":"):
                name = parts[5] if len(parts) > 5 else "[anonymous]"
                if name.startswith("/"):
                    name = "<program>" if name == program else os.path.basename(name).split(".so")[0]
            elif parts and parts[0] == "Rss:":
                totals[name] = totals.get(name, 0) + int(parts[1])
    return totals


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--launcher", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--summary", help="file of the figures for summary.py")
    args = ap.parse_args()
    args.bare = os.path.abspath(args.bare)
    for tool in ("Xvfb", "trayer"):
        if shutil.which(tool) is None:
            sys.exit("run_tray_bench: %s is not installed" % tool)

    work = tempfile.mkdtemp(prefix="tarvik-tray-bench-")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    # The launcher from a folder of its own, so that config.ini and the lock are this run's.
    folder = os.path.join(work, "program")
    os.makedirs(folder)
    launcher = os.path.join(folder, "tarvikdock")
    shutil.copy2(args.launcher, launcher)

    xvfb, display_name = start_xvfb()
    env = {"DISPLAY": display_name, "PATH": "/usr/bin:/bin", "HOME": work, "XDG_RUNTIME_DIR": runtime,
           "XDG_CONFIG_HOME": os.path.join(work, "config"), "QT_QPA_PLATFORM": "xcb",
           "DBUS_SESSION_BUS_ADDRESS": "disabled:", "LANG": "C.UTF-8"}
    trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                               "120", "--height", "24", "--SetDockType", "true", "--transparent", "false"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    screen = Screen(display_name)
    programs = [("tarvikdock", launcher, "tarvikdock"), ("bare QSystemTrayIcon", args.bare, os.path.basename(args.bare))]
    times = {name: [] for name, _, _ in programs}
    idle = {}
    idle_loaded = {}
    idle_mappings = {}
    try:
        time.sleep(1)

        def run_once(path, wm_name, measure_idle=False):
            started = time.monotonic()
            p = subprocess.Popen([path], env=env, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                while not screen.icon_embedded(wm_name):
                    if p.poll() is not None or time.monotonic() - started > 30:
                        raise RuntimeError("%s: no icon embedded" % path)
                    time.sleep(0.002)
                elapsed = time.monotonic() - started
                result = None
                if measure_idle:
                    time.sleep(3)
                    rss = memory_kb(p.pid)
                    with open("/proc/%d/maps" % p.pid, "rb") as f:
                        maps = f.read()
                    idle_loaded[os.path.basename(path) if path != launcher else "tarvikdock"] = loaded_at_idle(maps)
                    idle_mappings[path] = rss_by_mapping(p.pid, path)
                    switches, ticks = threads_switches(p.pid), cpu_ticks(p.pid)
                    time.sleep(IDLE_S)
                    result = (rss, threads_switches(p.pid) - switches, cpu_ticks(p.pid) - ticks)
                return elapsed, result
            finally:
                p.terminate()
                p.wait(10)
                while screen.icon_embedded(wm_name):
                    time.sleep(0.01)

        for run in range(args.runs + 1):
            # Which goes first alternates, so that neither always meets the caches the other warmed.
            for name, path, wm_name in (programs if run % 2 == 0 else programs[::-1]):
                elapsed, _ = run_once(path, wm_name)
                if run > 0:  # the first round warms the caches
                    times[name].append(elapsed)
        for name, path, wm_name in programs:
            _, idle[name] = run_once(path, wm_name, measure_idle=True)
    finally:
        trayer.terminate()
        trayer.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    median = {name: statistics.median(values) * 1000 for name, values in times.items()}
    ratio = median["tarvikdock"] / median["bare QSystemTrayIcon"]
    hz = os.sysconf("SC_CLK_TCK")
    lines = [
        "Tray launcher benchmark, %s, %d runs each (XEmbed notification area: trayer, Xvfb)"
        % (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), args.runs),
        "",
        "%-22s %12s %12s %12s" % ("start to icon (ms)", "median", "min", "max"),
    ]
    for name in times:
        v = [t * 1000 for t in times[name]]
        lines.append("%-22s %12.1f %12.1f %12.1f" % (name, median[name], min(v), max(v)))
    lines.append("ratio tarvikdock / bare: %.2f (goal <= %.1f): %s"
                 % (ratio, START_GOAL, "met" if ratio <= START_GOAL else "NOT met"))
    lines.append("")
    lines.append("%-22s %9s %9s %12s %14s %12s" % ("idle", "RSS MB", "PSS MB", "private MB",
                                                   "wake-ups/%ds" % IDLE_S, "CPU ms/%ds" % IDLE_S))
    for name, ((rss, pss, private), switches, ticks) in idle.items():
        lines.append("%-22s %9.1f %9.1f %12.1f %14d %12.0f" % (name, rss / 1024.0, pss / 1024.0, private / 1024.0,
                                                             switches, ticks * 1000.0 / hz))
    (rss, _, private), switches, _ = idle["tarvikdock"]
    (bare_rss, _, bare_private), _, _ = idle["bare QSystemTrayIcon"]
    rss_ratio = rss / float(bare_rss)
    lines.append("ratio idle RSS tarvikdock / bare: %.2f (private %.2f) (goal <= %.2f): %s"
                 % (rss_ratio, private / float(bare_private), RSS_RATIO_GOAL,
                    "met" if rss_ratio <= RSS_RATIO_GOAL else "NOT met"))
    lines.append("tarvikdock idle RSS goal <= %d MB: %s; wake-ups goal 0: %s"
                 % (RSS_GOAL_MB, "met" if rss / 1024.0 <= RSS_GOAL_MB else "NOT met",
                    "met" if switches == 0 else "NOT met"))
    lines.append("in tarvikdock's map when idle (goal: none of %s): %s"
                 % (", ".join(name for name, _ in NOT_AT_IDLE), ", ".join(idle_loaded["tarvikdock"]) or "none"))
    # Where the launcher's idle RSS goes beyond the bare program's, by mapping.
    ours, theirs = idle_mappings[launcher], idle_mappings[args.bare]
    extra = sorted(((ours.get(m, 0) - theirs.get(m, 0), m) for m in set(ours) | set(theirs)), reverse=True)
    lines.append("idle RSS beyond the bare program's, by mapping (KB): "
                 + ", ".join("%s %+d" % (m, kb) for kb, m in extra[:10] if kb > 0))
    lines.append("Load average at the end: %.2f (the machine has %d CPUs)" % (os.getloadavg()[0], os.cpu_count()))
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(args.out, "w") as f:
        f.write(text)
    summary.write(args.summary, [
        summary.figure("tray-start", "%.0f ms" % median["tarvikdock"], "%.0f ms" % median["bare QSystemTrayIcon"],
                       ratio, START_GOAL),
        summary.figure("tray-rss", "%.1f MB" % (rss / 1024.0), "%.1f MB" % (bare_rss / 1024.0), rss_ratio,
                       RSS_RATIO_GOAL),
    ])
    return 0


if __name__ == "__main__":
    sys.exit(main())
