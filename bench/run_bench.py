#!/usr/bin/env python3
"""Benchmarks of the control center: start-up against a bare web view in the same run, and
double-click to navigation request.

Usage: run_bench.py BUILD [--runs 5] [--repetitions 20]
   or: run_bench.py --program-dir DIR --bare BARE_VIEW --bare-window BARE_WINDOW
                    --dispatch BENCH_DISPATCH --out RESULTS [--summary SUMMARY] ...

With a build folder BUILD, DIR is BUILD/bin, BARE_VIEW BUILD/bench/bare_view, BARE_WINDOW
BUILD/bench/bare_window, BENCH_DISPATCH BUILD/bench/dispatch/bench_dispatch, RESULTS
BUILD/bench/results.txt and SUMMARY BUILD/bench/summary/start-up.json (the figures for
summary.py).

Start-up: under one Xvfb (1280x800x24) with a minimal window manager that maximizes the windows
that ask for it (scripts/mini-wm.py), tarvik (from a copy of DIR with a complete account in its
config.ini), BARE_VIEW (loading DIR/about.htm) and BARE_WINDOW (a QMainWindow with a label) are
started in turn, the order rotating from round to round, RUNS measured runs each after one
warm-up round. Map events come from an X event watcher (map_watch.py) started before the
programs, which stamps each MapNotify on the root window as it arrives, on the clock the start
is read from; the screen is looked at about every 10 ms from the process start:
  (m) the program's first top-level window mapped, against the bare Qt window's window mapped;
      also whether the web engine's libraries were in tarvik's memory map at that moment;
  (a) tarvik's main window is up: its task list painted (white rows across the top of the screen);
  (b) tarvik's about.htm is painted (a large area of #1f4e79, the colour of the band at the top of
      about.htm, beside the start screen) with the start screen mapped and painted over it;
  bare: the bare view's page painted (the band).
Goals: (m) <= 1.5 x the bare Qt window mapped, (a) <= 0.2 x bare page, (b) <= 0.9 x bare page, on
the medians.

Dispatch: BENCH_DISPATCH runs under the same display (in a private network namespace when root,
so its listener on 127.0.0.1:2082 meets no other) and reports the time from a double-click on a
task row to the web engine's request for the task's page, and for reference a bare setUrl to
request in the same run; goals: median <= 5 ms and <= 1.5 x the bare figure.

The table goes to stdout and to RESULTS. Needs Xvfb and python3-xlib.
"""

import argparse
import datetime
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import xsession  # noqa: E402  Xvfb start shared with the e2e tests
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import summary  # noqa: E402  the figures for the table at the end of `make bench`

BAND = 0x1F4E79  # about.htm's top band, #1f4e79
SCREEN_W, SCREEN_H = 1280, 800
COLUMNS = [80 + 160 * i for i in range(8)]  # sampled 1-pixel columns across the screen
BAND_MIN_PIXELS = 100  # band pixels a column must show (the band is at least 120 px high)
BAND_MIN_COLUMNS = 4  # columns that must show it: a band at least ~640 px wide
POLL_S = 0.010
MAPPED_GOAL = 1.5  # main window mapped, against the bare Qt window mapped
WINDOW_GOAL = 0.2  # main window up, against the bare view's page
PAGE_GOAL = 0.9  # about.htm with the start screen over it, against the bare view's page
LIST_COLUMNS = (700, 1100)  # the task list rows are white here, right of the longest description
LIST_TOP, LIST_ROWS, LIST_MIN_WHITE = 60, 100, 70
START_SCREEN = "Start Screen"
DISPATCH_GOAL_MS = 5.0
DISPATCH_BARE_GOAL = 1.5  # and against the bare setUrl to request of the same run
ENGINE_LIBRARY = b"libQt6WebEngine"


def log(msg):
    print(msg, flush=True)


def import_xlib():
    try:
        from Xlib import X, display  # noqa: F401
    except ImportError:
        # Another python3 on PATH (a virtual environment, say) may lack the system's python3-xlib.
        system = "/usr/bin/python3"
        if os.path.realpath(sys.executable) != os.path.realpath(system) and os.path.exists(system) \
                and subprocess.run([system, "-c", "import Xlib"], stderr=subprocess.DEVNULL).returncode == 0:
            os.execv(system, [system] + sys.argv)
        sys.exit("run_bench: python3-xlib is missing for %s (Debian package python3-xlib)" % sys.executable)
    return X, display


class MapWatcher:
    """map_watch.py on the display, started before the programs: the times at which top-level
    windows were mapped, stamped by the watcher as each MapNotify arrived. A thread of this
    process reads them and, as each comes in, whether the web engine's libraries are in the
    watched program's memory map."""

    def __init__(self, name):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "map_watch.py")
        self._p = subprocess.Popen([sys.executable, script, name], stdout=subprocess.PIPE)
        if not self._p.stdout.readline().startswith(b"READY"):
            self._p.kill()
            sys.exit("run_bench: the map watcher did not start")
        self._lock = threading.Lock()
        self._maps = []  # (time, engine libraries mapped then)
        self.watched_pid = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self._p.stdout:
            parts = line.split()
            if len(parts) != 3 or parts[0] != b"MAP":
                continue
            engine = None
            pid = self.watched_pid
            if pid:
                try:
                    with open("/proc/%d/maps" % pid, "rb") as f:
                        engine = ENGINE_LIBRARY in f.read()
                except OSError:
                    pass
            with self._lock:
                self._maps.append((float(parts[1]), engine))

    def first_since(self, since):
        with self._lock:
            return next((t for t, _ in self._maps if t >= since), None)

    def engine_at(self, at):
        with self._lock:
            return next((e for t, e in self._maps if t == at), None)

    def close(self):
        self._p.kill()
        self._p.wait()


class Screen:
    def __init__(self, name):
        X, display = import_xlib()
        self._X = X
        self._d = display.Display(name)
        self._root = self._d.screen().root
        self._maps = MapWatcher(name)
        self.engine_at_map = None
        self._since = 0.0

    def close(self):
        self._maps.close()

    def watch(self, pid):
        """The program just started: the one whose memory map is looked at when a window maps."""
        self._maps.watched_pid = pid

    def forget_maps(self, since):
        """Map events before since (time.monotonic()) are not the next program's."""
        self._since = since
        self.engine_at_map = None

    def mapped(self):
        """When a top-level window (not override-redirect) was first mapped since forget_maps(),
        on time.monotonic()'s clock, as the watcher saw the event arrive; None before."""
        at = self._maps.first_since(self._since)
        if at is not None and self.engine_at_map is None:
            self.engine_at_map = self._maps.engine_at(at)
        return at

    def band_columns(self):
        """How many sampled columns show at least BAND_MIN_PIXELS pixels of the band colour."""
        hits = 0
        for x in COLUMNS:
            img = self._root.get_image(x, 0, 1, SCREEN_H, self._X.ZPixmap, 0xFFFFFFFF)
            pixels = memoryview(img.data).cast("I")
            n = sum(1 for p in pixels if (p & 0xFFFFFF) == BAND)
            if n >= BAND_MIN_PIXELS:
                hits += 1
        return hits

    def painted(self):
        return self.band_columns() >= BAND_MIN_COLUMNS

    def task_list_painted(self):
        """The main window's task list: white rows near the top across both sampled columns."""
        for x in LIST_COLUMNS:
            img = self._root.get_image(x, LIST_TOP, 1, LIST_ROWS, self._X.ZPixmap, 0xFFFFFFFF)
            pixels = memoryview(img.data).cast("I")
            if sum(1 for p in pixels if (p & 0xFFFFFF) == 0xFFFFFF) < LIST_MIN_WHITE:
                return False
        return True

    def start_screen_painted(self):
        """A mapped top-level window named "Start Screen" whose middle is painted (not black)."""
        for child in self._root.query_tree().children:
            try:
                if child.get_wm_name() != START_SCREEN:
                    continue
                attrs = child.get_attributes()
                if attrs.map_state != self._X.IsViewable:
                    continue
                g = child.get_geometry()
                img = child.get_image(g.width // 4, g.height // 2, g.width // 2, 1, self._X.ZPixmap, 0xFFFFFFFF)
                pixels = memoryview(img.data).cast("I")
                return sum(1 for p in pixels if p & 0xFFFFFF) > len(pixels) // 2
            except Exception:  # the window went away meanwhile
                continue
        return False

    def page_with_start_screen(self):
        return self.painted() and self.start_screen_painted()

    def clear(self):
        return self.band_columns() == 0


def start_xvfb():
    try:
        return xsession.start_xvfb("%dx%dx24" % (SCREEN_W, SCREEN_H), black_background=True,
                                   start_new_session=True)
    except RuntimeError as e:
        sys.exit("run_bench: %s" % e)


def start_window_manager(display):
    """scripts/mini-wm.py: maximized windows get the whole screen, as on a desktop."""
    p = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts", "mini-wm.py"),
                          display], stdout=subprocess.PIPE, start_new_session=True)
    if not p.stdout.readline().startswith(b"READY"):
        stop(p)
        sys.exit("run_bench: the window manager did not start")
    return p


def stop(p, timeout=5):
    if p.poll() is None:
        try:
            os.killpg(p.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(p.pid, signal.SIGKILL)  # the web engine's helper processes of the group
    except (ProcessLookupError, PermissionError):
        pass
    p.wait()


def program_env(display, home):
    env = {k: v for k, v in os.environ.items()
           if not k.lower().endswith("_proxy") and not k.startswith("QT_")}
    runtime = os.path.join(home, "runtime")
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update({
        "DISPLAY": display,
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_RUNTIME_DIR": runtime,
        "LANG": "C.UTF-8",
        "QT_QPA_PLATFORM": "xcb",
        "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-background-networking",
    })
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    return env


def time_start_up(screen, argv, env, cwd, marks, timeout=90):
    """Seconds from the process start until each of `marks` (screen predicates) first holds, in
    the order given."""
    if not wait_until(screen.clear, 10):
        raise RuntimeError("the screen still shows the band before the start")
    out = open(os.path.join(env["HOME"], "output.log"), "ab")
    t0 = time.monotonic()
    screen.forget_maps(t0)
    p = subprocess.Popen(argv, env=env, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                         start_new_session=True)
    screen.watch(p.pid)
    times = []
    try:
        while len(times) < len(marks):
            seen = marks[len(times)]()
            if seen:
                # A mark that knows when it happened (a map event) gives that time.
                times.append((seen if isinstance(seen, float) else time.monotonic()) - t0)
                continue
            if p.poll() is not None:
                raise RuntimeError("%s exited with %s before painting the page" % (argv[0], p.returncode))
            if time.monotonic() - t0 > timeout:
                raise RuntimeError("%s painted no page within %d s" % (argv[0], timeout))
            time.sleep(POLL_S)
        return times
    finally:
        stop(p)
        out.close()


def wait_until(pred, timeout):
    deadline = time.monotonic() + timeout
    while not pred():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def bench_start_up(screen, display, program_dir, bare, bare_window, runs, work):
    prog = os.path.join(work, "program")
    os.makedirs(prog)
    for name in ("tarvik", "tarvik_webview.so", "about.htm", "cpmanual.pdf"):
        if os.path.exists(os.path.join(program_dir, name)):
            shutil.copy2(os.path.join(program_dir, name), os.path.join(prog, name))
    with open(os.path.join(prog, "config.ini"), "wb") as f:
        f.write(b"[Account Information]\r\ndomain=127.0.0.1\r\nusername=bench\r\np=bench\r\n")
    about = os.path.join(prog, "about.htm")
    programs = {
        "tarvik": ([os.path.join(prog, "tarvik")], program_env(display, os.path.join(work, "home-tarvik")), prog,
                   [screen.mapped, screen.task_list_painted, screen.page_with_start_screen]),
        "bare view": ([bare, about], program_env(display, os.path.join(work, "home-bare")), work,
                      [screen.mapped, screen.painted]),
        "bare window": ([bare_window], program_env(display, os.path.join(work, "home-bare-window")), work,
                        [screen.mapped]),
    }
    times = {"mapped": [], "window": [], "page": [], "bare view mapped": [], "bare": [], "bare mapped": [],
             "engine at map": []}
    names = ["tarvik", "bare view", "bare window"]
    for i in range(runs + 1):  # the first round warms the caches and is not counted
        order = names[i % 3:] + names[:i % 3]  # each goes first, second and last in turn
        for name in order:
            argv, env, cwd, marks = programs[name]
            t = time_start_up(screen, argv, env, cwd, marks)
            label = "warm-up" if i == 0 else "run %d  " % i
            if name == "tarvik":
                if i > 0:
                    times["mapped"].append(t[0])
                    times["window"].append(t[1])
                    times["page"].append(t[2])
                    times["engine at map"].append(screen.engine_at_map)
                log("start-up tarvik    %s mapped %7.0f ms (engine mapped then: %s), window %7.0f ms, "
                    "page with start screen %7.0f ms"
                    % (label, t[0] * 1000, screen.engine_at_map, t[1] * 1000, t[2] * 1000))
            elif name == "bare view":
                if i > 0:
                    times["bare view mapped"].append(t[0])
                    times["bare"].append(t[1])
                log("start-up bare view %s mapped %7.0f ms, page %7.0f ms" % (label, t[0] * 1000, t[1] * 1000))
            else:
                if i > 0:
                    times["bare mapped"].append(t[0])
                log("start-up bare Qt window %s mapped %7.0f ms" % (label, t[0] * 1000))
    return times


def bench_dispatch(display, dispatch, repetitions, work):
    env = program_env(display, os.path.join(work, "home-dispatch"))
    argv = [dispatch, str(repetitions)]
    if os.geteuid() == 0 and shutil.which("unshare") and shutil.which("ip"):
        # A private loopback for the page server; the display is reached by its socket file.
        argv = ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$@"', "sh"] + argv
    r = subprocess.run(argv, env=env, cwd=os.path.dirname(dispatch), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=300)
    text = r.stdout.decode(errors="replace")
    for line in text.splitlines():
        if line.startswith("repetition "):
            log("dispatch " + line)
        if line.startswith("dispatch_ms "):
            fields = dict(f.split("=") for f in line.split()[1:])
            return {k: float(v) for k, v in fields.items()}
    raise RuntimeError("bench_dispatch failed (exit %s):\n%s" % (r.returncode, text[-3000:]))


def main():
    ap = argparse.ArgumentParser(description="Tarvik benchmarks")
    ap.add_argument("build_dir", nargs="?",
                    help="a build folder: gives the defaults of the four paths below")
    ap.add_argument("--program-dir", help="folder of tarvik and about.htm (BUILD/bin)")
    ap.add_argument("--bare", help="the bare_view program (BUILD/bench/bare_view)")
    ap.add_argument("--bare-window", help="the bare_window program (BUILD/bench/bare_window)")
    ap.add_argument("--dispatch", help="the bench_dispatch program (BUILD/bench/dispatch/bench_dispatch)")
    ap.add_argument("--out", help="results file (BUILD/bench/results.txt)")
    ap.add_argument("--summary", help="file of the figures for summary.py (BUILD/bench/summary/start-up.json)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--repetitions", type=int, default=20)
    args = ap.parse_args()
    if args.build_dir:
        b = os.path.abspath(args.build_dir)
        args.program_dir = args.program_dir or os.path.join(b, "bin")
        args.bare = args.bare or os.path.join(b, "bench", "bare_view")
        args.bare_window = args.bare_window or os.path.join(b, "bench", "bare_window")
        args.dispatch = args.dispatch or os.path.join(b, "bench", "dispatch", "bench_dispatch")
        args.out = args.out or os.path.join(b, "bench", "results.txt")
        args.summary = args.summary or os.path.join(b, "bench", "summary", "start-up.json")
    missing = [o for o in ("program_dir", "bare", "bare_window", "dispatch", "out") if not getattr(args, o)]
    if missing:
        ap.error("give a build folder or --" + ", --".join(m.replace("_", "-") for m in missing))
    for path in (os.path.join(args.program_dir, "tarvik"), args.bare, args.bare_window, args.dispatch):
        if not os.path.isfile(path):
            sys.exit("run_bench: %s is missing: build the targets tarvik, bare_view, bare_window and "
                     "bench_dispatch" % path)
    import_xlib()
    if shutil.which("Xvfb") is None:
        sys.exit("run_bench: Xvfb is missing")

    work = tempfile.mkdtemp(prefix="tarvik-bench-")
    xvfb, display = start_xvfb()
    wm = start_window_manager(display)
    screen = Screen(display)
    rows = []
    figures = []
    failed = False
    ms = lambda seconds: "%.0f ms" % (seconds * 1000)  # noqa: E731
    try:
        try:
            times = bench_start_up(screen, display, os.path.abspath(args.program_dir), os.path.abspath(args.bare),
                                   os.path.abspath(args.bare_window), args.runs, work)
            engine_at_map = times.pop("engine at map")
            med = {k: statistics.median(v) for k, v in times.items()}
            rows.append(("(m) start to main window mapped, tarvik", ms(med["mapped"]), ms(max(times["mapped"])),
                         "", ""))
            rows.append(("(m) start to window mapped, bare Qt window", ms(med["bare mapped"]),
                         ms(max(times["bare mapped"])), "", ""))
            rows.append(("    for reference: start to window mapped, bare web view", ms(med["bare view mapped"]),
                         ms(max(times["bare view mapped"])), "", ""))
            ratio = med["mapped"] / med["bare mapped"]
            rows.append(("(m) ratio main window mapped / bare Qt window mapped", "%.2fx" % ratio, "",
                         "<= %.2fx" % MAPPED_GOAL, "met" if ratio <= MAPPED_GOAL else "MISSED"))
            figures.append(summary.figure("m", ms(med["mapped"]), ms(med["bare mapped"]), ratio, MAPPED_GOAL))
            rows.append(("    web engine libraries in tarvik's map when its window mapped",
                         "%d of %d runs" % (sum(1 for e in engine_at_map if e), len(engine_at_map)), "",
                         "none", "met" if not any(engine_at_map) else "MISSED"))
            rows.append(("(a) start to main window with task list painted, tarvik", "%.0f ms" % (med["window"] * 1000),
                         "%.0f ms" % (max(times["window"]) * 1000), "", ""))
            rows.append(("(b) start to about.htm painted under the start screen, tarvik",
                         "%.0f ms" % (med["page"] * 1000), "%.0f ms" % (max(times["page"]) * 1000), "", ""))
            rows.append(("start to page painted, bare web view", "%.0f ms" % (med["bare"] * 1000),
                         "%.0f ms" % (max(times["bare"]) * 1000), "", ""))
            for label, key, goal in (("(a) ratio window / bare page", "window", WINDOW_GOAL),
                                     ("(b) ratio page with start screen / bare page", "page", PAGE_GOAL)):
                ratio = med[key] / med["bare"]
                rows.append((label, "%.2fx" % ratio, "", "<= %.2fx" % goal, "met" if ratio <= goal else "MISSED"))
                figures.append(summary.figure(label[1], ms(med[key]), ms(med["bare"]), ratio, goal))
        except RuntimeError as e:
            log("start-up benchmark failed: %s" % e)
            rows.append(("start-up to about.htm painted", "failed", "", "", ""))
            failed = True
        try:
            f = bench_dispatch(display, os.path.abspath(args.dispatch), args.repetitions, work)
            rows.append(("double-click to navigation request (n=%d)" % f["n"], "%.2f ms" % f["median"],
                         "%.2f ms" % f["max"], "<= %.0f ms" % DISPATCH_GOAL_MS,
                         "met" if f["median"] <= DISPATCH_GOAL_MS else "MISSED"))
            rows.append(("  of which in the double-click handler", "%.2f ms" % f["handler_median"], "", "", ""))
            rows.append(("  for reference: bare setUrl to request", "%.2f ms" % f["engine_median"], "", "", ""))
            ratio = f["median"] / f["engine_median"] if f["engine_median"] > 0 else float("inf")
            rows.append(("  ratio double-click / bare setUrl (medians)", "%.2fx" % ratio, "",
                         "<= %.1fx" % DISPATCH_BARE_GOAL, "met" if ratio <= DISPATCH_BARE_GOAL else "MISSED"))
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            log("dispatch benchmark failed: %s" % e)
            rows.append(("double-click to navigation request", "failed", "", "", ""))
            failed = True
    finally:
        screen.close()
        stop(wm)
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)
    summary.write(args.summary, figures)

    head = ("measure", "median", "max", "goal", "result")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(5)]
    lines = ["Tarvik benchmarks, %s, Xvfb %dx%dx24, %d start-up runs per program; load average %.2f "
             "(%d CPUs)" % (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), SCREEN_W, SCREEN_H, args.runs,
                            os.getloadavg()[0], os.cpu_count())]
    for r in [head] + rows:
        lines.append("  ".join(c.ljust(widths[i]) for i, c in enumerate(r)).rstrip())
    table = "\n".join(lines) + "\n"
    print(table, end="", flush=True)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        f.write(table)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
