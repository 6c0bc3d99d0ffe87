#!/usr/bin/env python3
"""The end-to-end case runner (e2e_cases.py) on a stand-in run: which cases run, skip or fail,
what is counted and logged, and the exit status a suite ends with. No namespaces, no programs."""

import contextlib
import io
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_cases import Case, CaseFailed, CaseSkipped, run_suite  # noqa: E402

ABSENT = "no-such-tool-anywhere"
PRESENT = "sh"


class FakeRun:
    def __init__(self):
        self.events = []

    def screenshot(self, name):
        self.events.append("shot " + name)
        return "/out/" + name

    def close(self):
        self.events.append("close")


def passes(run):
    run.events.append("check")
    return "held"


def fails(run):
    raise CaseFailed("saw something else")


def asserts(run):
    assert False


def breaks(run):
    raise KeyError("k")


def cannot_start(run):
    raise CaseSkipped("compositor did not start")


def suite(cases, needs=(), setup_fails=False):
    """Runs cases as a suite on a FakeRun: (exit status, log lines, run's events)."""
    run = FakeRun()

    def setup(r):
        r.events.append("setup")
        if setup_fails:
            raise RuntimeError("no display")

    def after(r, case, passed):
        r.events.append("after %s %s" % (case.name, "pass" if passed else "fail"))

    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = run_suite(run, cases, setup=setup, needs=needs, after=after)
    return status, out.getvalue().splitlines(), run.events


class RunnerTest(unittest.TestCase):
    def test_outcomes(self):
        # (cases, suite needs, set-up fails, status, last line, lines expected among the log)
        rows = {
            "a missing tool skips only its case": (
                [Case("a", passes, needs=(ABSENT,)), Case("b", passes, needs=(PRESENT,))], (), False,
                0, "1 passed, 0 failed, 1 skipped", ["SKIP a: %s is not installed" % ABSENT, "PASS b: held"]),
            "every case skipped: 77": (
                [Case("a", passes, needs=(ABSENT,)), Case("b", cannot_start)], (), False,
                77, "0 passed, 0 failed, 2 skipped",
                ["SKIP b: compositor did not start"]),
            "the suite's need missing skips every case": (
                [Case("a", passes), Case("b", passes)], (lambda: "python3-xlib is missing",), False,
                77, "0 passed, 0 failed, 2 skipped", ["SKIP a: python3-xlib is missing",
                                                      "SKIP b: python3-xlib is missing"]),
            "a failure does not stop the others": (
                [Case("a b", fails), Case("c", asserts, shot=False), Case("d", breaks), Case("e", passes)], (),
                False, 1, "1 passed, 3 failed",
                ["FAIL a b: saw something else (screenshot /out/case-a-b.png)", "FAIL c: AssertionError",
                 "FAIL d: KeyError: 'k' (screenshot /out/case-d.png)", "PASS e: held"]),
            "a vital case failing fails the rest unrun": (
                [Case("first", fails, vital=True), Case("then", passes)], (), False,
                1, "0 passed, 2 failed", ["FAIL then: not run, first failed"]),
            "a vital case skipped skips the rest": (
                [Case("first", cannot_start, vital=True), Case("then", passes)], (), False,
                77, "0 passed, 0 failed, 2 skipped", ["SKIP then: compositor did not start"]),
            "a broken set-up is one failure": (
                [Case("a", passes)], (), True, 1, "0 passed, 1 failed",
                ["FAIL set-up: RuntimeError: no display"]),
        }
        for what, (cases, needs, setup_fails, status, last, expected) in rows.items():
            with self.subTest(what):
                got_status, lines, events = suite(cases, needs, setup_fails)
                self.assertEqual(got_status, status, lines)
                self.assertEqual(lines[-1], last)
                for line in expected:
                    self.assertIn(line, lines)
                self.assertEqual(events[-1], "close")

    def test_order_of_set_up_check_and_after(self):
        order = []
        cases = [Case("a", lambda r: order.append("check a") or "ok", setup=lambda r: order.append("setup a")),
                 Case("b", fails, setup=lambda r: order.append("setup b"), needs=(ABSENT,))]
        status, _, events = suite(cases)
        self.assertEqual(status, 0)
        self.assertEqual(order, ["setup a", "check a"])
        # b was skipped: no set-up of its own, no after, no screenshot.
        self.assertEqual(events, ["setup", "after a pass", "close"])

    def test_nothing_set_up_when_every_case_skips(self):
        _, _, events = suite([Case("a", passes, needs=(ABSENT,))])
        self.assertEqual(events, ["close"])


if __name__ == "__main__":
    unittest.main()
