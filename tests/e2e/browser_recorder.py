#!/usr/bin/python3
"""Stands in for the desktop's opener (installed as "xdg-open" first on PATH) in the tray
end-to-end test. It appends the address it is given to the file named by TARVIK_OPENED_LOG and,
for an http address, fetches it as a browser would: it follows a redirect and answers a Basic
challenge with the user info of the address it was sent to. It logs what it reached, never the
user info, and the base address a page it got names (a "BASE" line), if any."""

import base64
import http.client
import os
import re
import sys
import urllib.parse


def fetch(url, hops=0):
    parts = urllib.parse.urlsplit(url)
    conn = http.client.HTTPConnection(parts.hostname, parts.port or 80, timeout=10)
    headers = {"User-Agent": "recorder"}
    if parts.username is not None:
        user = urllib.parse.unquote(parts.username)
        password = urllib.parse.unquote(parts.password or "")
        headers["Authorization"] = "Basic " + base64.b64encode((user + ":" + password).encode()).decode()
    conn.request("GET", parts.path or "/", headers=headers)
    reply = conn.getresponse()
    body = reply.read()
    location = reply.getheader("Location")
    if reply.status in (301, 302, 303, 307) and location and hops < 3:
        return fetch(location, hops + 1)
    base = re.search(rb'<base href="([^"]*)"', body)
    return (reply.status, "http://%s:%s%s" % (parts.hostname, parts.port or 80, parts.path),
            base.group(1).decode() if base else None)


def main():
    url = sys.argv[1] if len(sys.argv) > 1 else ""
    with open(os.environ["TARVIK_OPENED_LOG"], "a") as log:
        log.write("OPEN %s\n" % url)
        if url.startswith("http://"):
            try:
                status, reached, base = fetch(url)
                log.write("REACHED %d %s\n" % (status, reached))
                if base is not None:
                    log.write("BASE %s\n" % base)
            except OSError as e:
                log.write("FAILED %s\n" % e)
    return 0


if __name__ == "__main__":
    sys.exit(main())
