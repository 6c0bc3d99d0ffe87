#!/usr/bin/env python3
"""run_trace_bench: the traceroute window's benchmarks, each in a fresh network lab.

    run_trace_bench.py --lab tests/e2e/tracelab.py --program bench_trace_window --out results.txt
                       [--reps N] [--echo-delay-ms MS]

(a) wall time of a trace where every hop answers, against `traceroute -I -n -q 1 -N 1` in the
    same lab: ratio and overhead per hop (goal: at most 1 ms per hop);
(b) the round-trip time shown for a target whose echo replies come MS late (goal: within 1 ms);
(c) the longest stall of the GUI during a run with a silent hop (goal: at most 50 ms).

Needs root (network namespaces); without it, or where the lab cannot be built, it says so and
writes that to the results file.
"""

import argparse
import os
import subprocess
import sys

SKIP = 77


def run_in_lab(lab, lab_options, command):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.run([sys.executable, lab, *lab_options, "--", *command],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=600)
    values = {}
    for line in proc.stdout.splitlines():
        key, sep, value = line.partition(": ")
        if sep:
            values[key.strip()] = value.strip()
    return proc.returncode, values, proc.stderr


def number(values, key):
    try:
        return float(values[key])
    except (KeyError, ValueError):
        return float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lab", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--reps", type=int, default=10)
    parser.add_argument("--echo-delay-ms", type=int, default=20)
    args = parser.parse_args()

    lines = ["Traceroute tool in the network lab (client - r1 - r2 - r3 - target)", ""]
    if os.geteuid() != 0:
        lines.append("skipped: needs root to build the network lab")
        return finish(args.out, lines, 0)

    status = 0
    benches = [
        ("(a) wall time, every hop answers", [], ["walltime", str(args.reps)]),
        ("(b) round-trip time, echo replies %d ms late" % args.echo_delay_ms,
         ["--echo-delay-ms", str(args.echo_delay_ms)], ["rtt", str(max(3, args.reps // 2))]),
        ("(c) GUI stall, silent hop 2", ["--silent-hop", "2"], ["stall"]),
    ]
    results = {}
    for title, lab_options, mode in benches:
        code, values, err = run_in_lab(args.lab, lab_options, [args.program, *mode])
        lines.append(title)
        if code == SKIP:
            lines.append("  skipped: the network lab cannot be built here")
        elif code != 0 or "error" in values:
            status = 1
            lines.append("  failed (exit %d): %s %s" % (code, values.get("error", ""), err.strip()[-500:]))
        else:
            for key, value in values.items():
                if value.endswith(".000"):
                    value = value[:-4]
                lines.append("  %-32s %s" % (key, value))
            results[mode[0]] = values
        lines.append("")

    verdicts = []
    if "walltime" in results:
        # Against traceroute's probing alone (its wall time less its start-up), the stricter figure.
        per_hop = number(results["walltime"], "overhead_ms_per_hop_vs_probing")
        verdicts.append("overhead per hop %.3f ms against traceroute's probing (goal <= 1 ms): %s"
                        % (per_hop, "met" if per_hop <= 1 else "NOT met"))
    if "rtt" in results:
        worst = number(results["rtt"], "rtt_worst_error_ms")
        verdicts.append("round-trip error at most %.0f ms (goal +-1 ms): %s"
                        % (worst, "met" if worst <= 1 else "NOT met"))
    if "stall" in results:
        gap = number(results["stall"], "longest_gap_ms")
        verdicts.append("longest GUI stall %.1f ms (goal <= 50 ms): %s"
                        % (gap, "met" if gap <= 50 else "NOT met"))
    lines.append("Goals")
    lines.extend("  " + v for v in verdicts)
    return finish(args.out, lines, status)


def finish(out, lines, status):
    text = "\n".join(lines) + "\n"
    with open(out, "w") as f:
        f.write(text)
    sys.stdout.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main())
