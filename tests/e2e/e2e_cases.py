"""The one way the end-to-end scripts run their cases. A case is a name, a check that returns one
line saying what held (or raises CaseFailed), an optional set-up run just before it, what it needs
(tools on PATH, or probes that say what is missing) and whether a failure leaves a screenshot. A
case whose need is missing is skipped with the reason, the others still run; the script exits 77
(skipped) only when every case was skipped. Every run closes with "N passed, N failed" (and ", N
skipped" when some were).

A script builds its cases and hands them to run_suite from the function it runs inside the
namespaces:

    CASES = [Case("webmail", case_webmail, needs=("xdotool",)), ...]

    def inner(args):
        return run_suite(Run(args.program_dir, args.out), CASES, setup=start_everything)
"""

import re
import shutil
import signal
import subprocess
import sys

from e2e_common import SKIP, log


class CaseFailed(Exception):
    """A check that did not hold; the message says what was seen instead."""


class CaseSkipped(Exception):
    """A case that cannot run here after all (a compositor that does not start in this machine);
    the message says why."""


def tool(name):
    """A need met when the program name is on PATH."""
    return lambda: None if shutil.which(name) else "%s is not installed" % name


def python_modules(modules, package, python=None):
    """A need met when python (this interpreter unless given) imports every one of modules;
    package names what to install otherwise."""
    def probe():
        r = subprocess.run([python or sys.executable, "-c", "import " + ", ".join(modules)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return None if r.returncode == 0 else "%s is missing" % package
    return probe


def missing(needs):
    """Why needs are not met here (the first that is not), or None. A need is a tool's name or
    a probe returning what is missing (None when nothing is)."""
    for need in needs:
        reason = (tool(need) if isinstance(need, str) else need)()
        if reason:
            return reason
    return None


class Case:
    """One case of a suite.

    check(run) returns the line logged when it passes; setup(run), when given, runs first (its
    failure is the case's). needs: tools on PATH or probes (see missing). shot: a failure leaves
    a screenshot of the screen (shot_name). vital: the later cases build on this one, so
    when it does not pass they are not run and count as it did (failed or skipped)."""

    def __init__(self, name, check, setup=None, needs=(), shot=True, vital=False):
        self.name = name
        self.check = check
        self.setup = setup
        self.needs = tuple(needs)
        self.shot = shot
        self.vital = vital

    def shot_name(self):
        """case-<the name, letters and digits only, dashes between, at most 40 of them>.png"""
        return "case-%s.png" % re.sub(r"[^a-z0-9]+", "-", self.name.lower())[:40].strip("-")


class Tally:
    """What a run counted: cases passed, failed and skipped."""

    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def summary(self):
        text = "%d passed, %d failed" % (self.passed, self.failed)
        return text + (", %d skipped" % self.skipped if self.skipped else "")

    def status(self):
        """The run's exit status: 1 when something failed, 77 when every case was skipped, else 0."""
        if self.failed:
            return 1
        return SKIP if self.passed == 0 and self.skipped else 0


def describe(e):
    """What a failed case raised, as one line: a check's own message, else the exception's kind
    with it."""
    if isinstance(e, (CaseFailed, AssertionError)) and str(e):
        return str(e)
    return "%s: %s" % (type(e).__name__, e) if str(e) else type(e).__name__


def run_case(run, case, tally, after=None):
    """Runs one case (skipped when a need is missing or it raises CaseSkipped) and counts it:
    logs SKIP, PASS with its line, or FAIL with what it raised and the screenshot it left.
    after(run, case, passed), when given, follows every case that ran. Returns "pass", "fail"
    or "skip" with the reason."""
    reason = missing(case.needs)
    if reason:
        log("SKIP %s: %s" % (case.name, reason))
        tally.skipped += 1
        return "skip", reason
    outcome = "pass", None
    try:
        if case.setup:
            case.setup(run)
        detail = case.check(run)
        log("PASS %s%s" % (case.name, ": %s" % detail if detail else ""))
        tally.passed += 1
    except CaseSkipped as e:
        log("SKIP %s: %s" % (case.name, e))
        tally.skipped += 1
        outcome = "skip", str(e)
    except Exception as e:  # every case runs; a broken one is a failed one, reported plainly
        shot = run.screenshot(case.shot_name()) if case.shot else None
        log("FAIL %s: %s%s" % (case.name, describe(e), " (screenshot %s)" % shot if shot else ""))
        tally.failed += 1
        outcome = "fail", describe(e)
    if after:
        after(run, case, outcome[0] == "pass")
    return outcome


def run_cases(run, cases, tally, after=None):
    """Runs cases in order with run_case. After a vital case that did not pass, the rest are
    counted as it was, not run."""
    for i, case in enumerate(cases):
        result, reason = run_case(run, case, tally, after)
        if case.vital and result != "pass":
            for rest in cases[i + 1:]:
                if result == "skip":
                    log("SKIP %s: %s" % (rest.name, reason))
                    tally.skipped += 1
                else:
                    log("FAIL %s: not run, %s failed" % (rest.name, case.name))
                    tally.failed += 1
            return


def run_counted(run, body):
    """Runs body(run, tally) and returns the run's exit status: ends the run on SIGTERM (a test's
    timeout), reports a set-up that broke as one more failure, then closes the run and logs what
    was counted."""
    tally = Tally()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        body(run, tally)
    except Exception as e:  # a broken set-up is a failed run, reported plainly
        log("FAIL set-up: %s: %s" % (type(e).__name__, e))
        tally.failed += 1
    finally:
        run.close()
        log(tally.summary())
    return tally.status()


def run_suite(run, cases, setup=None, needs=(), after=None):
    """The whole run of a script inside the namespaces: cases on run, after setup(run) (what they
    all build on: the display, the simulator, the program), which needs needs. When that or every
    case's own need is missing, every case is skipped and nothing is set up. Returns the exit
    status."""
    def body(run, tally):
        reason = missing(needs)
        if reason or all(missing(case.needs) for case in cases):
            for case in cases:
                log("SKIP %s: %s" % (case.name, reason or missing(case.needs)))
                tally.skipped += 1
            return
        if setup:
            setup(run)
        run_cases(run, cases, tally, after)
    return run_counted(run, body)
