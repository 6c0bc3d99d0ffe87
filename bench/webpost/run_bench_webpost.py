#!/usr/bin/env python3
"""Benchmark of the form poster: one post of a support ticket to a local form-mail script that
answers 64 MiB, by TWebPost (libcurl), by curl(1) and by the old Qt Network poster, in turn, in
the same run; one process per post.

Usage: run_bench_webpost.py --program WEBPOST_ONCE --simulator PROVIDER_SIM --out RESULTS
                            [--runs 15] [--reply-bytes 67108864] [--summary SUMMARY]

Run it in a network namespace of its own (tests/run-in-netns): the provider simulator listens on
127.0.0.1:80, the port the poster always uses. The table goes to stdout and to RESULTS.

The posters are timed inside their running program (webpost_once times Post() alone, so the Qt
start-up is left out, the loading of libcurl at the first post counted); curl is timed as a
process, `curl -o /dev/null`. Goals: TWebPost's median wall time at most 1.3 x curl's (the worst
round is shown too) and below the Qt poster's; its peak memory (ru_maxrss, the whole process) at
most 1.5 x the reply; the longest the event loop went without turning during a post at most 5 ms
in every run. The two main figures also go to SUMMARY (for ../summary.py).
"""

import argparse
import datetime
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import summary  # noqa: E402  the figures for the table at the end of `make bench`

TIME_GOAL = 1.3
MEMORY_GOAL = 1.5
GAP_GOAL_MS = 5.0
URL = "http://127.0.0.1:80/z33orove.pl"


def start_simulator(simulator, reply_bytes, work):
    out_path = os.path.join(work, "provider_sim.out")
    out = open(out_path, "wb")
    proc = subprocess.Popen([sys.executable, simulator, "--site", "127.0.0.1:80", "--panel",
                             "127.0.0.1:2082", "--fail", "huge", "--huge-bytes", str(reply_bytes)],
                            stdout=out, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        with open(out_path, "rb") as f:
            if f.read().startswith(b"READY"):
                return proc
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    proc.kill()
    with open(out_path, "rb") as f:
        sys.exit("run_bench_webpost: the provider simulator did not start: "
                 + f.read().decode(errors="replace")[-2000:])


def children_cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def timed(cmd, cpu=None):
    """Runs cmd; its wall time in seconds and its output. With a list for cpu, appends the
    process's CPU time in ms to it."""
    cpu_before = children_cpu()
    start = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if cpu is not None:
        cpu.append((children_cpu() - cpu_before) * 1e3)
    if r.returncode != 0:
        sys.exit("run_bench_webpost: %s failed (%d): %s"
                 % (cmd[0], r.returncode, r.stderr.decode(errors="replace").strip()))
    return elapsed, r.stdout.decode(errors="replace")


def parse_report(text):
    fields = dict(part.split("=", 1) for part in text.split() if "=" in part)
    return {k: float(v) for k, v in fields.items()}


def row(name, values, unit, scale=1.0, fmt="%8.1f"):
    values = [v * scale for v in values]
    return ("%-30s " + fmt + " %s " + fmt + " %s " + fmt + " %s") % (
        name, statistics.median(values), unit, min(values), unit, max(values), unit)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program", required=True, help="the webpost_once program")
    ap.add_argument("--simulator", required=True, help="tests/e2e/provider_sim.py")
    ap.add_argument("--out", required=True, help="file for the results table")
    ap.add_argument("--runs", type=int, default=15, help="measured runs of each (default 15)")
    ap.add_argument("--reply-bytes", type=int, default=64 * 1024 * 1024,
                    help="size of the reply (default 64 MiB)")
    ap.add_argument("--summary", help="file of the figures for summary.py")
    args = ap.parse_args()

    curl = shutil.which("curl")
    if not curl:
        sys.exit("run_bench_webpost: curl is missing (Debian package curl)")

    work = tempfile.mkdtemp(prefix="bench_webpost.")
    sim = start_simulator(args.simulator, args.reply_bytes, work)
    try:
        body = os.path.join(work, "body")
        subprocess.run([args.program, "--write-body", body], check=True)
        body_size = os.path.getsize(body)
        posters = {"TWebPost": [args.program], "Qt poster": [args.program, "--qt"]}
        curl_cmd = [curl, "-s", "-o", "/dev/null", "--data-binary", "@" + body, URL]

        # Warm-up, and a check that both posters read the reply whole.
        for _ in range(2):
            for name, cmd in posters.items():
                report = parse_report(timed(cmd)[1])
                if int(report["bytes"]) != args.reply_bytes:
                    sys.exit("run_bench_webpost: %s read %d bytes, expected %d"
                             % (name, report["bytes"], args.reply_bytes))
            timed(curl_cmd)

        reports = {name: [] for name in posters}
        curl_times, curl_cpu = [], []
        for _ in range(args.runs):
            for name, cmd in posters.items():
                reports[name].append(parse_report(timed(cmd)[1]))
            curl_times.append(timed(curl_cmd, curl_cpu)[0] * 1e3)
    finally:
        sim.terminate()
        try:
            sim.wait(10)
        except subprocess.TimeoutExpired:
            sim.kill()
        shutil.rmtree(work, ignore_errors=True)

    mib = 1024.0 * 1024.0
    field = lambda name, key: [r[key] for r in reports[name]]
    c_med = statistics.median(curl_times)
    t_med = statistics.median(field("TWebPost", "ms"))
    q_med = statistics.median(field("Qt poster", "ms"))
    ratio = t_med / c_med
    peak = max(field("TWebPost", "maxrss_kib")) * 1024
    peak_ratio = peak / args.reply_bytes
    gap_max = max(field("TWebPost", "gap_ms"))
    gap_med = statistics.median(field("TWebPost", "gap_ms"))
    met = lambda ok: "met" if ok else "NOT met"
    lines = [
        "Form poster benchmark, %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "One post of a ticket (%d-byte body) answered with %.0f MiB on loopback, port 80; "
        "%d runs of each, in turn, one process per post." % (body_size, args.reply_bytes / mib, args.runs),
        "Posters timed inside the running program (Post() alone); curl timed as a process.",
        "",
        "%-30s %11s %11s %11s" % ("", "median", "min", "max"),
        row("TWebPost (libcurl) wall", field("TWebPost", "ms"), "ms"),
        row("  CPU", field("TWebPost", "cpu_ms"), "ms"),
        row("  longest event-loop gap", field("TWebPost", "gap_ms"), "ms", fmt="%8.2f"),
        row("    the same in its CPU time", field("TWebPost", "cpu_gap_ms"), "ms", fmt="%8.2f"),
        row("  page faults", field("TWebPost", "minflt"), "   ", fmt="%8.0f"),
        row("  peak memory", field("TWebPost", "maxrss_kib"), "MiB", 1024 / mib),
        row("Qt poster wall", field("Qt poster", "ms"), "ms"),
        row("  CPU", field("Qt poster", "cpu_ms"), "ms"),
        row("  longest event-loop gap", field("Qt poster", "gap_ms"), "ms", fmt="%8.2f"),
        row("    the same in its CPU time", field("Qt poster", "cpu_gap_ms"), "ms", fmt="%8.2f"),
        row("  page faults", field("Qt poster", "minflt"), "   ", fmt="%8.0f"),
        row("  peak memory", field("Qt poster", "maxrss_kib"), "MiB", 1024 / mib),
        row("curl -o /dev/null (process)", curl_times, "ms"),
        row("  CPU", curl_cpu, "ms"),
        "",
        "TWebPost / curl wall (medians)     %.2f x  (goal <= %.1f x): %s" % (ratio, TIME_GOAL, met(ratio <= TIME_GOAL)),
        "  the same, worst round            %.2f x" % max(t / c for t, c in zip(field("TWebPost", "ms"), curl_times)),
        "TWebPost / curl CPU (medians)      %.2f x  (for scale when the machine is busy)" % (
            statistics.median(field("TWebPost", "cpu_ms")) / statistics.median(curl_cpu)),
        "TWebPost / Qt poster wall          %.2f x;  CPU %.2f x  (goal < 1 x): %s" % (
            t_med / q_med, statistics.median(field("TWebPost", "cpu_ms")) / statistics.median(field("Qt poster", "cpu_ms")),
            met(t_med < q_med)),
        "  rounds where TWebPost was faster than the Qt poster: %d of %d" % (
            sum(1 for t, q in zip(field("TWebPost", "ms"), field("Qt poster", "ms")) if t < q), args.runs),
        "TWebPost peak memory               %.1f MiB = %.2f x the reply  (goal <= %.1f x): %s"
        % (peak / mib, peak_ratio, MEMORY_GOAL, met(peak_ratio <= MEMORY_GOAL)),
        "TWebPost longest event-loop gap    %.2f ms (median of runs %.2f ms)  (goal <= %.0f ms): %s"
        % (gap_max, gap_med, GAP_GOAL_MS, met(gap_max <= GAP_GOAL_MS)),
        "  in the program's own CPU time    %.2f ms (median of runs %.2f ms)"
        % (max(field("TWebPost", "cpu_gap_ms")), statistics.median(field("TWebPost", "cpu_gap_ms"))),
        "Load average at the end: %.2f (the machine has %d CPUs)" % (os.getloadavg()[0], os.cpu_count()),
    ]
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(args.out, "w") as f:
        f.write(text)
    summary.write(args.summary, [
        summary.figure("poster-wall", "%.1f ms" % t_med, "%.1f ms" % c_med, ratio, TIME_GOAL),
        summary.figure("poster-gap", "%.2f ms" % gap_max, "", gap_max, GAP_GOAL_MS, unit="ms"),
    ])
    return 0


if __name__ == "__main__":
    sys.exit(main())
