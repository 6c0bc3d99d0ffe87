#!/usr/bin/env python3
"""The figures of the benchmarks in one table, each against its bare counterpart measured in the
same run, with its goal and whether it was met.

Each benchmark script (run_bench.py, tray/run_tray_bench.py, webpost/run_bench_webpost.py) given
--summary FILE writes its figures there as JSON, through figure() and write() below; `make bench`
then runs this script on the folder of those files, which prints the table.

Usage: summary.py FOLDER [--out FILE]
"""

import argparse
import datetime
import json
import os
import sys

# The figures in the order of the table, by key; a benchmark that did not run leaves its rows
# "not measured".
ORDER = [
    ("b", "(b) start to about.htm painted under the start screen / bare web view's page painted"),
    ("m", "(m) start to main window mapped / bare Qt window (QMainWindow, label) mapped"),
    ("a", "(a) start to task list painted / bare web view's page painted"),
    ("tray-start", "tray: start to icon embedded / bare QSystemTrayIcon"),
    ("tray-rss", "tray: idle RSS / bare QSystemTrayIcon"),
    ("poster-wall", "poster: 64 MiB reply, wall / curl (medians)"),
    ("poster-gap", "poster: longest event-loop gap, every run (absolute)"),
]


def figure(key, value, bare, ratio, goal, unit="x"):
    """One figure: value and bare as shown ("243 ms"), ratio the number judged against goal (at
    most goal; unit "x" for a ratio, or "ms" for an absolute figure)."""
    return {"key": key, "value": value, "bare": bare, "ratio": ratio, "goal": goal, "unit": unit,
            "met": ratio is not None and ratio <= goal}


def write(path, figures):
    if not path:
        return
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w") as f:
        json.dump({"figures": figures, "load": os.getloadavg()[0]}, f, indent=1)


def fmt(number, unit):
    return ("%.2fx" if unit == "x" else "%.2f " + unit) % number


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("folder")
    ap.add_argument("--out")
    args = ap.parse_args()
    found = {}
    loads = []
    if os.path.isdir(args.folder):
        for name in sorted(os.listdir(args.folder)):
            if name.endswith(".json"):
                with open(os.path.join(args.folder, name)) as f:
                    data = json.load(f)
                loads.append(data.get("load", 0.0))
                for fig in data["figures"]:
                    found[fig["key"]] = fig
    head = ("figure", "ours", "bare", "ratio", "goal", "result")
    rows = []
    for key, label in ORDER:
        fig = found.get(key)
        if fig is None:
            rows.append((label, "", "", "", "", "not measured"))
            continue
        shown = fmt(fig["ratio"], fig["unit"]) if fig["ratio"] is not None else "failed"
        rows.append((label, fig["value"], fig["bare"], shown, "<= " + fmt(fig["goal"], fig["unit"]),
                     "met" if fig["met"] else "MISSED"))
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    lines = ["Summary of the benchmarks, %s; load average during them %s (%d CPUs)"
             % (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
                "/".join("%.2f" % x for x in loads) or "?", os.cpu_count())]
    for r in [head] + rows:
        lines.append("  ".join(c.ljust(widths[i]) for i, c in enumerate(r)).rstrip())
    met = sum(1 for r in rows if r[-1] == "met")
    lines.append("%d of %d figures met their goals" % (met, len(rows)))
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
