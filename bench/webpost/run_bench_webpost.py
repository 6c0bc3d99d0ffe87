#!/usr/bin/env python3
"""Benchmark of the form poster: one post of a support ticket to a local form-mail script that
answers 64 MiB, by TWebPost (webpost_once, one post per process) against curl posting the same
body, timed alternately in the same run; and the poster's peak memory.

Usage: run_bench_webpost.py --program WEBPOST_ONCE --simulator PROVIDER_SIM --out RESULTS
                            [--runs 15] [--reply-bytes 67108864]

Run it in a network namespace of its own (tests/run-in-netns): the provider simulator listens on
127.0.0.1:80, the port the poster always uses. The table goes to stdout and to RESULTS.
Goals: poster time at most 1.5 x curl's; peak memory (ru_maxrss) at most 2 x the reply.

curl writes the reply to /dev/null, the poster keeps it in memory; for scale the table also gives
curl writing the reply to a file in /dev/shm (it too must fill fresh memory with the reply).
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

TIME_GOAL = 1.5
MEMORY_GOAL = 2.0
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


def timed(cmd):
    start = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("run_bench_webpost: %s failed (%d): %s"
                 % (cmd[0], r.returncode, r.stderr.decode(errors="replace").strip()))
    return elapsed, r.stdout.decode(errors="replace")


def parse_report(text):
    fields = dict(part.split("=", 1) for part in text.split() if "=" in part)
    return int(fields["bytes"]), int(fields["maxrss_kib"]) * 1024


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program", required=True, help="the webpost_once program")
    ap.add_argument("--simulator", required=True, help="tests/e2e/provider_sim.py")
    ap.add_argument("--out", required=True, help="file for the results table")
    ap.add_argument("--runs", type=int, default=15, help="measured runs of each (default 15)")
    ap.add_argument("--reply-bytes", type=int, default=64 * 1024 * 1024,
                    help="size of the reply (default 64 MiB)")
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
        poster_cmd = [args.program]
        curl_cmd = [curl, "-s", "-o", "/dev/null", "--data-binary", "@" + body, URL]
        shm = "/dev/shm" if os.path.isdir("/dev/shm") else work
        kept = os.path.join(tempfile.mkdtemp(prefix="bench_webpost.", dir=shm), "reply")
        curl_keep_cmd = [curl, "-s", "-o", kept, "--data-binary", "@" + body, URL]

        # Warm-up, and a check that the poster reads the reply whole.
        for _ in range(2):
            _, text = timed(poster_cmd)
            timed(curl_cmd)
        size, _ = parse_report(text)
        if size != args.reply_bytes:
            sys.exit("run_bench_webpost: the poster read %d bytes, expected %d" % (size, args.reply_bytes))

        poster_times, curl_times, keep_times, peaks = [], [], [], []
        for _ in range(args.runs):
            t, text = timed(poster_cmd)
            poster_times.append(t)
            peaks.append(parse_report(text)[1])
            curl_times.append(timed(curl_cmd)[0])
            keep_times.append(timed(curl_keep_cmd)[0])
            os.unlink(kept)
        shutil.rmtree(os.path.dirname(kept), ignore_errors=True)
    finally:
        sim.terminate()
        try:
            sim.wait(10)
        except subprocess.TimeoutExpired:
            sim.kill()
        shutil.rmtree(work, ignore_errors=True)

    p_med, c_med = statistics.median(poster_times), statistics.median(curl_times)
    ratio = p_med / c_med
    k_med = statistics.median(keep_times)
    peak = max(peaks)
    peak_ratio = peak / args.reply_bytes
    mib = 1024.0 * 1024.0
    lines = [
        "Form poster benchmark, %s" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "One post of a ticket (%d-byte body) answered with %.0f MiB on loopback, port 80; "
        "%d alternate runs each, one process per post." % (body_size, args.reply_bytes / mib, args.runs),
        "",
        "%-28s %10s %10s %10s" % ("", "median", "min", "max"),
        "%-28s %8.1f ms %7.1f ms %7.1f ms" % ("TWebPost (webpost_once)", p_med * 1e3,
                                             min(poster_times) * 1e3, max(poster_times) * 1e3),
        "%-28s %8.1f ms %7.1f ms %7.1f ms" % ("curl -o /dev/null", c_med * 1e3,
                                             min(curl_times) * 1e3, max(curl_times) * 1e3),
        "%-28s %8.1f ms %7.1f ms %7.1f ms" % ("curl -o /dev/shm file", k_med * 1e3,
                                             min(keep_times) * 1e3, max(keep_times) * 1e3),
        "time ratio (median)          %.2f x  (goal <= %.1f x): %s"
        % (ratio, TIME_GOAL, "met" if ratio <= TIME_GOAL else "NOT met"),
        "  against curl keeping the reply in /dev/shm: %.2f x" % (p_med / k_med),
        "poster peak memory           %.1f MiB = %.2f x the reply  (goal <= %.1f x): %s"
        % (peak / mib, peak_ratio, MEMORY_GOAL, "met" if peak_ratio <= MEMORY_GOAL else "NOT met"),
    ]
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(args.out, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
