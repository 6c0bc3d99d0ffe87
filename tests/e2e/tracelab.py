#!/usr/bin/env python3
"""tracelab: a chain of routers in network namespaces for tests of the ICMP client and the
traceroute tool; runs one command inside it and removes it again.

Usage:
    tracelab.py [--silent-hop N] [--ping-sockets on|off] [--as-user] [--echo-delay-ms MS]
                -- CMD [ARG...]

The lab (fresh namespaces named tl-<pid>-<random>-<node>):

    client 10.81.1.2 --- 10.81.1.1 r1 10.81.2.1 --- 10.81.2.2 r2 10.81.3.1
           --- 10.81.3.2 r3 10.81.4.1 --- 10.81.4.2 target

Routers forward; routers and target send ICMP without rate limits (icmp_ratemask=0,
icmp_ratelimit=0, a high icmp_msgs_per_sec and icmp_msgs_burst). A router's Time Exceeded comes from its interface that
faces the client. r2 has no default route, so an address outside 10.81.0.0/20 (the lab uses
10.81.200.1) draws a Destination Network Unreachable (type 3, code 0) from r2, hop 2. The kernel
limits those per sender with net.ipv4.route.error_burst/error_cost, which are not per namespace:
with the defaults, 5 in a burst, then one a second.
Name lookups in the client namespace go to 127.0.0.1, where nothing answers, so they fail at
once and never leave the machine.

CMD runs in the client namespace, with these in its environment:
    TRACELAB_TARGET            the target's address (10.81.4.2)
    TRACELAB_HOPS              the addresses answering for r1,r2,r3, comma-separated
    TRACELAB_UNREACHABLE       an address r2 has no route to
    TRACELAB_UNREACHABLE_HOP   the address answering it with Destination Unreachable (r2's)
    TRACELAB_SILENT_HOP        N of --silent-hop, or 0
    TRACELAB_ECHO_DELAY_MS     MS of --echo-delay-ms, or 0
    TRACELAB_PING_SOCKETS      on or off

Options:
    --silent-hop N       router N (1-3) sends no ICMP of its own (its locally generated ICMP is
                         routed to a blackhole); it still forwards.
    --ping-sockets on|off  the client's net.ipv4.ping_group_range: on "0 2147483647" (default),
                         off "1 0" (no ping sockets for anyone).
    --as-user            run CMD as nobody:nogroup (setpriv), with HOME, XDG_CONFIG_HOME,
                         XDG_CACHE_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR in a fresh folder. An
                         executable that nobody cannot reach is copied into a 0755 folder first;
                         the working directory stays unless nobody cannot enter it (then HOME).
    --echo-delay-ms MS   the target answers echo requests MS milliseconds late (its kernel's
                         replies are turned off; a raw-socket responder answers instead).

Exit status: CMD's (128+signal if a signal ended it); 77 (skip) without root or where namespaces,
veth pairs or policy routing cannot be made; 2 for a usage error; 1 when the lab fails otherwise.
The lab is removed also on failure, SIGTERM, SIGINT or SIGHUP; labs left by a killed run are
removed by the next run.
"""

import argparse
import grp
import heapq
import os
import pwd
import re
import secrets
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77

TARGET = "10.81.4.2"
HOPS = ["10.81.1.1", "10.81.2.2", "10.81.3.2"]
UNREACHABLE = "10.81.200.1"
UNREACHABLE_HOP = HOPS[1]

NODES = ["c", "r1", "r2", "r3", "t"]
# (left node, its address, right node, its address); eth1 faces the target, eth0 the client.
LINKS = [
    ("c", "10.81.1.2", "r1", "10.81.1.1"),
    ("r1", "10.81.2.1", "r2", "10.81.2.2"),
    ("r2", "10.81.3.1", "r3", "10.81.3.2"),
    ("r3", "10.81.4.1", "t", "10.81.4.2"),
]
ROUTES = {
    "c": [["default", "via", "10.81.1.1"]],
    "r1": [["default", "via", "10.81.2.2"]],
    "r2": [["10.81.1.0/24", "via", "10.81.2.1"], ["10.81.4.0/24", "via", "10.81.3.2"]],
    "r3": [["default", "via", "10.81.3.1"]],
    "t": [["default", "via", "10.81.4.1"]],
}
NAME_RE = re.compile(r"^tl-(\d+)-[0-9a-f]+-(c|r1|r2|r3|t)$")
NETNS_ETC = "/etc/netns"


class LabError(Exception):
    pass


class Terminated(BaseException):
    pass


def log(msg):
    print("tracelab: " + msg, file=sys.stderr, flush=True)


def run(*args, check=True):
    p = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and p.returncode != 0:
        raise LabError("%s: %s" % (" ".join(args), p.stderr.strip()))
    return p


class Lab:
    def __init__(self, opts):
        self.opts = opts
        self.prefix = "tl-%d-%s" % (os.getpid(), secrets.token_hex(3))
        self.created = []
        self.responder = None
        self.tmp = None
        self.etc_dir = None

    def ns(self, node):
        return "%s-%s" % (self.prefix, node)

    def ip(self, node, *args):
        return run("ip", "-n", self.ns(node), *args)

    def sysctl(self, node, key, value, optional=False):
        path = "/proc/sys/" + key.replace(".", "/")
        script = ('if [ -e "$2" ]; then printf "%s\\n" "$1" > "$2"; '
                  'elif [ "$3" != optional ]; then echo "$2 does not exist" >&2; exit 1; fi')
        run("ip", "netns", "exec", self.ns(node), "sh", "-c", script, "sh", value, path,
            "optional" if optional else "required")

    def build(self):
        for node in NODES:
            run("ip", "netns", "add", self.ns(node))
            self.created.append(self.ns(node))
            self.ip(node, "link", "set", "lo", "up")
        for left, laddr, right, raddr in LINKS:
            self.ip(left, "link", "add", "eth1" if left != "c" else "eth0", "type", "veth",
                    "peer", "name", "eth0", "netns", self.ns(right))
        for left, laddr, right, raddr in LINKS:
            lif = "eth1" if left != "c" else "eth0"
            self.ip(left, "addr", "add", laddr + "/24", "dev", lif)
            self.ip(right, "addr", "add", raddr + "/24", "dev", "eth0")
            self.ip(left, "link", "set", lif, "up")
            self.ip(right, "link", "set", "eth0", "up")
        for node, routes in ROUTES.items():
            for route in routes:
                self.ip(node, "route", "add", *route)
        for node in ["r1", "r2", "r3", "t"]:
            if node != "t":
                self.sysctl(node, "net.ipv4.ip_forward", "1")
            # With the mask empty no ICMP type is limited. A limited Time Exceeded would also
            # empty the per-sender bucket from which the kernel's limiter of Destination
            # Unreachable for forwarded packets draws, and r2's next Unreachable would be lost.
            self.sysctl(node, "net.ipv4.icmp_ratemask", "0")
            self.sysctl(node, "net.ipv4.icmp_ratelimit", "0")
            # Per namespace only on newer kernels.
            self.sysctl(node, "net.ipv4.icmp_msgs_per_sec", "1000000", optional=True)
            self.sysctl(node, "net.ipv4.icmp_msgs_burst", "1000000", optional=True)
        self.sysctl("c", "net.ipv4.ping_group_range",
                    "0 2147483647" if self.opts.ping_sockets == "on" else "1 0")
        if self.opts.silent_hop:
            router = "r%d" % self.opts.silent_hop
            self.ip(router, "rule", "add", "iif", "lo", "ipproto", "icmp", "lookup", "100")
            self.ip(router, "route", "add", "blackhole", "default", "table", "100")
        # `ip netns exec` mounts the files of /etc/netns/NAME over those of /etc.
        self.etc_dir = os.path.join(NETNS_ETC, self.ns("c"))
        os.makedirs(self.etc_dir)
        with open(os.path.join(self.etc_dir, "resolv.conf"), "w") as f:
            f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
        if self.opts.echo_delay_ms:
            self.start_responder()

    def start_responder(self):
        self.sysctl("t", "net.ipv4.icmp_echo_ignore_all", "1")
        self.responder = subprocess.Popen(
            ["ip", "netns", "exec", self.ns("t"), sys.executable, os.path.abspath(__file__),
             "--serve-echo", str(self.opts.echo_delay_ms)],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True, start_new_session=True)
        ready, _, _ = select.select([self.responder.stdout], [], [], 10)
        if not ready or self.responder.stdout.readline().strip() != "ready":
            raise LabError("the delayed echo responder did not start")

    def command_env(self):
        env = dict(os.environ)
        env.update({
            "TRACELAB_TARGET": TARGET,
            "TRACELAB_HOPS": ",".join(HOPS),
            "TRACELAB_UNREACHABLE": UNREACHABLE,
            "TRACELAB_UNREACHABLE_HOP": UNREACHABLE_HOP,
            "TRACELAB_SILENT_HOP": str(self.opts.silent_hop or 0),
            "TRACELAB_ECHO_DELAY_MS": str(self.opts.echo_delay_ms or 0),
            "TRACELAB_PING_SOCKETS": self.opts.ping_sockets,
        })
        return env

    def as_user(self, cmd, env):
        """The command prefixed with setpriv, its executable reachable and env prepared."""
        user = pwd.getpwnam("nobody")
        group = grp.getgrnam("nogroup")
        uid, gid = user.pw_uid, group.gr_gid
        drop = ["setpriv", "--reuid", str(uid), "--regid", str(gid), "--clear-groups",
                "--inh-caps=-all", "--"]
        self.tmp = tempfile.mkdtemp(prefix="tracelab-")
        os.chmod(self.tmp, 0o755)
        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "run")
        for d, mode in ((home, 0o755), (runtime, 0o700)):
            os.mkdir(d, mode)
            os.chown(d, uid, gid)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_RUNTIME_DIR": runtime,
            "USER": "nobody",
            "LOGNAME": "nobody",
        })

        def nobody_can(test, path):
            return subprocess.run(drop + ["test", test, path], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0

        exe = shutil.which(cmd[0]) if os.sep not in cmd[0] else os.path.abspath(cmd[0])
        if exe is None:
            raise LabError("command not found: " + cmd[0])
        if not nobody_can("-x", exe):
            bindir = os.path.join(self.tmp, "bin")
            os.mkdir(bindir, 0o755)
            copy = os.path.join(bindir, os.path.basename(exe))
            shutil.copy2(exe, copy)
            os.chmod(copy, 0o755)
            exe = copy
        cwd = os.getcwd()
        if not nobody_can("-x", cwd):
            cwd = home
        return drop + [exe] + cmd[1:], cwd

    def run_command(self, cmd):
        env = self.command_env()
        cwd = None
        if self.opts.as_user:
            cmd, cwd = self.as_user(cmd, env)
        self.child = subprocess.Popen(["ip", "netns", "exec", self.ns("c")] + cmd, env=env,
                                      cwd=cwd, start_new_session=True)
        rc = self.child.wait()
        return 128 - rc if rc < 0 else rc

    def teardown(self):
        child = getattr(self, "child", None)
        for proc in (child, self.responder):
            if proc is not None and proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                    proc.wait(timeout=5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    proc.wait()
        for name in reversed(self.created):
            run("ip", "netns", "del", name, check=False)
        self.created = []
        if self.etc_dir:
            shutil.rmtree(self.etc_dir, ignore_errors=True)
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)


def remove_stale_labs():
    """Labs of runs that were killed without a chance to clean up."""
    p = run("ip", "netns", "list", check=False)
    for line in p.stdout.splitlines():
        name = line.split()[0] if line.split() else ""
        m = NAME_RE.match(name)
        if not m:
            continue
        try:
            with open("/proc/%s/cmdline" % m.group(1), "rb") as f:
                if b"tracelab" in f.read():
                    continue
        except OSError:
            pass
        run("ip", "netns", "del", name, check=False)
        shutil.rmtree(os.path.join(NETNS_ETC, name), ignore_errors=True)


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def serve_echo(delay_ms):
    """Answers echo requests delay_ms late; runs in the target namespace until terminated."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    # ICMP_FILTER (SOL_RAW 255, option 1): a set bit blocks that type; let only echo requests in.
    s.setsockopt(255, 1, struct.pack("I", ~(1 << 8) & 0xFFFFFFFF))
    print("ready", flush=True)
    pending = []
    order = 0
    while True:
        timeout = max(0.0, pending[0][0] - time.monotonic()) if pending else None
        readable, _, _ = select.select([s], [], [], timeout)
        if readable:
            packet, (source, _) = s.recvfrom(65535)
            ihl = (packet[0] & 0x0F) * 4
            icmp = packet[ihl:]
            if len(icmp) >= 8 and icmp[0] == 8 and icmp[1] == 0:
                reply = bytearray(b"\0\0\0\0" + icmp[4:])
                struct.pack_into("!H", reply, 2, checksum(bytes(reply)))
                order += 1
                heapq.heappush(pending, (time.monotonic() + delay_ms / 1000.0, order,
                                         bytes(reply), source))
        now = time.monotonic()
        while pending and pending[0][0] <= now:
            _, _, reply, dest = heapq.heappop(pending)
            s.sendto(reply, (dest, 0))


def parse_args(argv):
    ap = argparse.ArgumentParser(prog="tracelab.py", description="Run CMD in a lab of routers.")
    ap.add_argument("--silent-hop", type=int, choices=[1, 2, 3], default=0)
    ap.add_argument("--ping-sockets", choices=["on", "off"], default="on")
    ap.add_argument("--as-user", action="store_true")
    ap.add_argument("--echo-delay-ms", type=int, default=0)
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    opts = ap.parse_args(argv)
    if opts.cmd and opts.cmd[0] == "--":
        opts.cmd = opts.cmd[1:]
    if not opts.cmd:
        ap.error("no command given (put it after --)")
    if opts.echo_delay_ms < 0:
        ap.error("--echo-delay-ms must not be negative")
    return opts


def main(argv):
    if len(argv) == 2 and argv[0] == "--serve-echo":
        serve_echo(int(argv[1]))
        return 0
    opts = parse_args(argv)
    if os.geteuid() != 0:
        log("skipped: needs root to build network namespaces")
        return SKIP
    for tool in ("ip", "setpriv") if opts.as_user else ("ip",):
        if shutil.which(tool) is None:
            log("skipped: %s is not installed" % tool)
            return SKIP

    def on_signal(signum, _frame):
        raise Terminated(signum)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, on_signal)

    remove_stale_labs()
    lab = Lab(opts)
    try:
        try:
            lab.build()
        except LabError as e:
            if not lab.created or "Operation not permitted" in str(e) or "not supported" in str(e) \
                    or "Unknown" in str(e):
                log("skipped: cannot build the lab here: %s" % e)
                return SKIP
            raise
        return lab.run_command(opts.cmd)
    except LabError as e:
        log("error: %s" % e)
        return 1
    except Terminated as t:
        log("terminated by signal %d; removing the lab" % t.args[0])
        return 128 + t.args[0]
    finally:
        # Signals during teardown must not cut it short.
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        lab.teardown()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
