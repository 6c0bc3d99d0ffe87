#!/usr/bin/env python3
"""Provider simulator for the end-to-end tests: the provider's pages, a control panel behind HTTP
Basic auth and the form-mail script, with every request recorded as a JSON line.

Listeners come in two roles, any number of each:
  --site HOST:PORT    the provider's public and billing pages, the customer's webmail page and the
                      form-mail script /z33orove.pl (default 127.0.0.1:80)
  --panel HOST:PORT   the control panel: every path needs the configured user and password
                      (default 127.0.0.1:2082)
  --https HOST:PORT   the site's pages over TLS with a self-signed certificate (selfsigned.pem
                      beside this script), as a billing site or a customer's own domain whose
                      certificate no authority vouches for (none unless given)

Once every listener is bound the simulator prints one line "READY" on stdout and serves until it
gets SIGTERM or SIGINT.

The control panel's backup page (/frontend/corporate/tarvik/backup/index.html) links the site's backup, a zip archive served as a download
(Content-Disposition: attachment); backup_zip() gives its bytes.

The control panel's index page holds a form as panels make them, `method="post" target="_blank"`
(hidden fields; its button fills the lower left quarter of the page and is not in the Tab order):
its answer (ADD_DOMAIN_PATH, to a POST only) is a page titled "Domain Added" that lists each
received name and value; the request's body is in the log as sent.

--also-account USER:PASSWORD lets the control panel take another account besides --user and
--password (repeatable), as after the customer changed the account mid-session.

The form-mail script decodes its form as UTF-8 and answers with a page titled "Thank You" that
shows each received name and value (charset utf-8) and the provider's logo (images/brellic-logo.png,
a relative address on the site). --reply-bytes N makes that reply exactly N
bytes long (cut short, or padded with an HTML comment before its end). --number-replies titles
the n-th reply "Thank You #n" instead, so that a test tells each reply from the one before it.

--fail MODE turns the form-mail script into a faulty one:
  refuse     the site listeners are not opened at all, so connecting to them is refused
  reset      a POST to the script is read, then the connection is reset (RST) without an answer
  reset-mid  a POST to the script is answered with the head and about half of the body, then the
             connection is reset (RST)
  silent     a POST to the script is read and never answered; the connection stays open
  slow       the reply goes out in pieces of --piece-bytes bytes, --pause-ms apart
  huge       a POST to the script is answered 200 with a body of --huge-bytes bytes
"""

import argparse
import base64
import html
import json
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PANEL_REALM = "Control Panel"
FORM_MAIL_PATH = "/z33orove.pl"
# The control panel's backup page and the zip of the whole site that it offers.
PANEL_INDEX_PATH = "/frontend/corporate/tarvik/index.html"
BACKUP_PAGE_PATH = "/frontend/corporate/tarvik/backup/index.html"
BACKUP_ZIP_NAME = "site-backup.zip"
BACKUP_ZIP_PATH = "/frontend/corporate/tarvik/backup/" + BACKUP_ZIP_NAME
# The panel form's answer, and the values the form carries.
ADD_DOMAIN_PATH = "/frontend/corporate/tarvik/domains/added.html"
ADD_DOMAIN_TITLE = "Domain Added"
ADD_DOMAIN_FIELDS = [("domain", "shop.customer.example"), ("note", "a b&c=d")]
# A picture of the provider's site that the form-mail script's reply page shows (by a relative
# address, so it resolves against the script's own).
LOGO_PATH = "/images/brellic-logo.png"
LOGO_PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==")

# Pages of the provider's sites, by path: their titles. Bodies are generated around the title.
PROVIDER_PAGES = {
    "/netstatus/": "Brellic Network Status",
    "/supportcenter/": "Brellic Support Center",
    "/livesupport/check.shtml": "Brellic Live Support",
    "/updatecard.html": "Brellic Billing - Update Card",
    "/createssl.html": "Brellic Billing - Create SSL Certificate",
    "/webmail/": "Webmail Login",
}


def page(title, body_html=""):
    t = html.escape(title)
    text = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>\n"
            "<body><h1>%s</h1>\n%s</body></html>\n" % (t, t, body_html))
    return text.encode("utf-8")


def backup_zip():
    """The site backup the panel offers: a real zip archive, the same bytes on every call (about
    1.5 MiB, some of it incompressible, so it downloads in many pieces)."""
    import io
    import random
    import zipfile
    rng = random.Random(2082)
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        stamp = (2026, 1, 1, 0, 0, 0)
        z.writestr(zipfile.ZipInfo("public_html/index.html", stamp),
                   page("Customer Site", "<p>Welcome</p>\n"))
        z.writestr(zipfile.ZipInfo("public_html/images/photo.bin", stamp),
                   rng.randbytes(1024 * 1024))
        z.writestr(zipfile.ZipInfo("logs/access.log", stamp),
                   b"".join(b"127.0.0.1 - - GET /page%d.html 200\n" % i for i in range(20000)))
    return buf.getvalue()


class Recorder:
    """Appends one JSON object per request to the log file, flushed at once."""

    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, entry):
        if self._file is None:
            return
        line = json.dumps(entry, ensure_ascii=False)
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()


def decode_basic(header):
    """Returns (base64 text, decoded text or None, decoded bytes or None) of a Basic header."""
    if not header:
        return None, None, None
    scheme, _, token = header.partition(" ")
    if scheme.lower() != "basic":
        return token, None, None
    token = token.strip()
    try:
        raw = base64.b64decode(token, validate=True)
    except (ValueError, base64.binascii.Error):
        return token, None, None
    return token, raw.decode("utf-8", errors="backslashreplace"), raw


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "BrellicSim/1.0"

    # Set per server: role ("site" or "panel"), config (argparse namespace), recorder.

    def log_message(self, fmt, *args):  # quiet: the JSON log is the record
        pass

    # --- request plumbing -------------------------------------------------------------------

    def _read_body(self):
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        try:
            n = int(length)
        except ValueError:
            return b""
        return self.rfile.read(max(n, 0))

    def _record(self, status, body=b"", extra=None):
        b64, decoded, _ = decode_basic(self.headers.get("Authorization"))
        entry = {
            "time": time.time(),
            "port": self.server.server_address[1],
            "role": self.server.role,
            "method": self.command,
            "path": self.path,
            "host": self.headers.get("Host"),
            "authorization": b64,
            "auth": decoded,
            "headers": [[k, v] for k, v in self.headers.items()],
            "status": status,
        }
        if body:
            entry["body"] = body.decode("latin-1")
        if extra:
            entry.update(extra)
        self.server.recorder.write(entry)

    def _send(self, status, content, ctype="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(content)))
        self.send_header("Cache-Control", "no-store")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(content)

    def do_GET(self):
        self._dispatch(b"")

    def do_HEAD(self):
        self._dispatch(b"")

    def do_POST(self):
        self._dispatch(self._read_body())

    # --- pages ------------------------------------------------------------------------------

    def _dispatch(self, body):
        path = urllib.parse.urlsplit(self.path).path
        if self.server.role == "panel":
            self._panel(path, body)
        elif path == FORM_MAIL_PATH:
            self._form_mail(body)
        elif path == LOGO_PATH and self.command != "POST":
            self._record(200, body)
            self._send(200, LOGO_PNG, ctype="image/png")
        elif path in PROVIDER_PAGES and self.command != "POST":
            self._record(200, body)
            self._send(200, page(PROVIDER_PAGES[path], "<p>%s</p>\n" % html.escape(path)))
        else:
            self._not_found(body)

    def _not_found(self, body):
        self._record(404, body)
        self._send(404, page("Not Found"))

    def _panel(self, path, body):
        cfg = self.server.config
        _, decoded, raw = decode_basic(self.headers.get("Authorization"))
        accounts = [cfg.user + ":" + cfg.password] + list(getattr(cfg, "also_account", []))
        if raw is None or raw not in [a.encode("utf-8") for a in accounts]:
            self._record(401, body)
            self._send(401, page("401 Authorization Required"),
                       headers=[("WWW-Authenticate", 'Basic realm="%s"' % PANEL_REALM)])
            return
        if not path.startswith("/frontend/"):
            self._not_found(body)
            return
        if path == BACKUP_ZIP_PATH:
            self._record(200, body)
            self._send(200, self.server.backup, ctype="application/zip",
                       headers=[("Content-Disposition", 'attachment; filename="%s"' % BACKUP_ZIP_NAME)])
            return
        if path == BACKUP_PAGE_PATH:
            self._record(200, body)
            self._send(200, page("Backup Website",
                                 '<p><a href="%s">Download a Full Website Backup</a></p>\n' % BACKUP_ZIP_NAME))
            return
        user = decoded.split(":", 1)[0] if decoded else ""
        if path == ADD_DOMAIN_PATH:
            if self.command != "POST":
                self._not_found(body)
                return
            self._record(200, body)
            pairs = urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True)
            items = "".join("<li>%s=%s</li>" % (html.escape(k), html.escape(v)) for k, v in pairs)
            self._send(200, page(ADD_DOMAIN_TITLE, "<ul>%s</ul>\n" % items))
            return
        self._record(200, body)
        if path == PANEL_INDEX_PATH:
            # The page's Tab order keeps its one link: the fields are hidden and the button (the
            # lower left quarter of the view, whatever its size) is reached by the mouse.
            fields = "".join('<input type="hidden" name="%s" value="%s">' % (html.escape(k), html.escape(v))
                             for k, v in ADD_DOMAIN_FIELDS)
            self._send(200, page("Control Panel - " + path,
                                 "<p>Signed in as %s</p>\n<p><a href=\"backup/index.html\">Backup Website</a></p>\n"
                                 '<form method="post" action="domains/added.html" target="_blank">%s'
                                 '<input type="submit" value="Add Domain" tabindex="-1" style="position:fixed;left:0;bottom:0;'
                                 'width:50%%;height:45%%"></form>\n'
                                 % (html.escape(user), fields)))
            return
        self._send(200, page("Control Panel - " + path,
                             "<p>Signed in as %s</p>\n" % html.escape(user)))

    def _form_mail(self, body):
        if self.command != "POST":
            self._record(405, body)
            self._send(405, page("Method Not Allowed"), headers=[("Allow", "POST")])
            return
        # The programs send their texts in the user's code page: UTF-8 here. Bytes that are not
        # UTF-8 show as \xNN escapes.
        pairs = urllib.parse.parse_qsl(body.decode("utf-8", errors="backslashreplace"),
                                       keep_blank_values=True, encoding="utf-8",
                                       errors="backslashreplace")
        mode = self.server.config.fail
        self._record(200, body, {"form": pairs, "fail": mode})
        if mode == "reset":
            self._reset()
            return
        if mode == "silent":
            # Hold the connection until the client gives up or the simulator stops.
            try:
                while self.connection.recv(4096):
                    pass
            except OSError:
                pass
            self.close_connection = True
            return
        if mode == "huge":
            self._send_huge(self.server.config.huge_bytes)
            return
        title = "Thank You"
        if getattr(self.server.config, "number_replies", False):
            with REPLY_COUNT_LOCK:
                REPLY_COUNT[0] += 1
                title = "Thank You #%d" % REPLY_COUNT[0]
        reply = thank_you_page(pairs, self.server.config.reply_bytes, title)
        if mode == "reset-mid":
            self._send_head(200, len(reply))
            try:
                self.wfile.write(reply[:len(reply) // 2])
                time.sleep(0.2)  # let the first half reach the reader before the reset
            except OSError:
                pass
            self._reset()
            return
        if mode == "slow":
            cfg = self.server.config
            self._send_head(200, len(reply))
            try:
                for at in range(0, len(reply), cfg.piece_bytes):
                    time.sleep(cfg.pause_ms / 1000.0)
                    self.wfile.write(reply[at:at + cfg.piece_bytes])
            except OSError:
                self.close_connection = True
            return
        self._send(200, reply)

    def _send_head(self, status, length):
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(length))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()

    def _reset(self):
        """Ends the connection with a reset (RST) instead of an orderly close."""
        self.close_connection = True
        try:
            self.wfile.flush()
        except OSError:
            pass
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()

    def _send_huge(self, size):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=iso-8859-1")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        head = b"<html><head><title>Huge</title></head><body>"
        chunk = memoryview(b"x" * (1024 * 1024))
        sent = 0
        try:
            first = head[:size]
            self.wfile.write(first)
            sent += len(first)
            while sent < size:
                piece = chunk[:min(len(chunk), size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        except OSError:
            self.close_connection = True


# Form-mail replies answered so far, for --number-replies (the servers run a thread a request).
REPLY_COUNT = [0]
REPLY_COUNT_LOCK = threading.Lock()


def thank_you_page(pairs, size=None, title="Thank You"):
    """The form-mail script's answer: each received name and value, html-escaped, in UTF-8.
    With size, exactly that many bytes: cut short, or padded with a comment before the end."""
    rows = "".join("<tr><td class=\"name\">%s</td><td class=\"value\">%s</td></tr>\n"
                   % (html.escape(k), html.escape(v)) for k, v in pairs)
    head = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
            "<title>%s</title></head>\n<body><h1>Thank You</h1>\n"
            "<p><img src=\"%s\" alt=\"Brellic\"></p>\n"
            "<p>Your message has been received.</p>\n<table>\n%s</table>\n"
            % (html.escape(title), LOGO_PATH.lstrip("/"), rows)).encode("utf-8")
    tail = b"</body></html>\n"
    reply = head + tail
    if size is None or size == len(reply):
        return reply
    pad_open, pad_close = b"<!--", b"-->\n"
    room = size - len(reply) - len(pad_open) - len(pad_close)
    if room < 0:
        return reply[:size]
    filler = (b"0123456789abcdef" * (room // 16 + 1))[:room]
    return head + pad_open + filler + pad_close + tail


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, role, config, recorder):
        family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        self.address_family = family
        self.role = role
        self.config = config
        self.recorder = recorder
        self.backup = backup_zip() if role == "panel" else b""
        super().__init__(address, Handler)


def parse_address(text):
    host, sep, port = text.rpartition(":")
    if not sep or not port.isdigit():
        raise argparse.ArgumentTypeError("expected HOST:PORT, got %r" % text)
    return host.strip("[]") or "127.0.0.1", int(port)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--site", action="append", type=parse_address, default=[],
                    help="listener for the provider's pages and the form-mail script (repeatable)")
    ap.add_argument("--panel", action="append", type=parse_address, default=[],
                    help="listener for the control panel (repeatable)")
    ap.add_argument("--https", action="append", type=parse_address, default=[],
                    help="listener for the site's pages over TLS, self-signed (repeatable)")
    ap.add_argument("--user", default="user", help="control panel user name")
    ap.add_argument("--password", default="password", help="control panel password")
    ap.add_argument("--also-account", action="append", default=[], metavar="USER:PASSWORD",
                    help="another account the control panel takes (repeatable)")
    ap.add_argument("--log", help="file to append one JSON line per request to")
    ap.add_argument("--fail", choices=["refuse", "reset", "reset-mid", "silent", "slow", "huge"],
                    help="make the form-mail script fail in this way")
    ap.add_argument("--huge-bytes", type=int, default=32 * 1024 * 1024,
                    help="size of the reply in --fail huge (default 32 MiB)")
    ap.add_argument("--reply-bytes", type=int, default=None,
                    help="make the form-mail script's reply exactly this many bytes long")
    ap.add_argument("--number-replies", action="store_true",
                    help='title the n-th form-mail reply "Thank You #n"')
    ap.add_argument("--piece-bytes", type=int, default=256,
                    help="size of each piece of the reply in --fail slow (default 256)")
    ap.add_argument("--pause-ms", type=int, default=50,
                    help="pause before each piece in --fail slow, in ms (default 50)")
    cfg = ap.parse_args(argv)
    if cfg.reply_bytes is not None and cfg.reply_bytes < 0:
        ap.error("--reply-bytes must not be negative")
    if cfg.piece_bytes < 1 or cfg.pause_ms < 0:
        ap.error("--piece-bytes must be positive and --pause-ms not negative")
    if not cfg.site and not cfg.panel:
        cfg.site = [("127.0.0.1", 80)]
        cfg.panel = [("127.0.0.1", 2082)]

    recorder = Recorder(cfg.log)
    servers = []
    roles = [("panel", a) for a in cfg.panel]
    if cfg.fail != "refuse":
        roles += [("site", a) for a in cfg.site]
    for role, address in roles:
        servers.append(Server(address, role, cfg, recorder))
    if cfg.https:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(os.path.join(os.path.dirname(os.path.abspath(__file__)), "selfsigned.pem"))
        for address in cfg.https:
            srv = Server(address, "site", cfg, recorder)
            # The handshake happens in the request's thread: a client that refuses the
            # certificate (as it should) holds up no other.
            srv.socket = tls.wrap_socket(srv.socket, server_side=True, do_handshake_on_connect=False)
            srv.role_label = "https"
            servers.append(srv)
    for srv in servers:
        threading.Thread(target=srv.serve_forever, daemon=True).start()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    print("READY " + " ".join("%s=%s:%d" % (getattr(s, "role_label", s.role), s.server_address[0],
                                            s.server_address[1])
                              for s in servers), flush=True)
    while not stop.wait(0.5):
        pass
    for srv in servers:
        srv.shutdown()
        srv.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
