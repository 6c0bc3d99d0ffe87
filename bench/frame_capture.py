#!/usr/bin/env python3
"""Frame-by-frame capture of the control center's first showing: what a person sees from the
process start until about.htm is painted under the start screen.

Under one Xvfb (1280x800x24) with the minimal window manager of the start-up benchmark
(scripts/mini-wm.py), tarvik starts from a copy of DIR with a complete account in its config.ini
(as in run_bench.py). The whole screen is read about every INTERVAL seconds from the process start
until the page has been painted for half a second (or TIMEOUT). Each frame is checked:
- the main window: mapped, and from its first map on never unmapped (a window made anew);
- its size: once the window manager has maximized it, it stays on the whole screen;
- blank: once the main window showed something of its own, no frame shows its area in one or two
  colours again (a flash of an empty window); the frames between its map and its first paint are
  counted and told apart;
- the page: about.htm's band (#1f4e79) across the screen, as run_bench.py finds it.
A frame at a quarter of the size goes to OUT as a PNG for each capture (ImageMagick's convert),
the first mapped frame, the first painted frame and the page's first frame at full size; the
table of frames goes to OUT/frames.txt and the verdict to stdout. Exit 1 when a check failed.

Usage: frame_capture.py --program-dir DIR --out OUT [--interval 0.016] [--timeout 30]
Needs Xvfb, python3-xlib and ImageMagick.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench as rb  # noqa: E402  Xvfb, the window manager and the programs' environment

W, H = rb.SCREEN_W, rb.SCREEN_H
MAIN_TITLE = "Tarvik XP Client"
START_SCREEN = "Start Screen"
GRID = (64, 40)  # samples across and down the main window when looking for a blank frame
SCALE = 4  # the saved frames: every fourth pixel of every fourth row


def windows(root, X):
    """The viewable top-level windows, (name, x, y, width, height) each, bottom to top."""
    found = []
    for child in root.query_tree().children:
        try:
            attrs = child.get_attributes()
            if attrs.map_state != X.IsViewable or attrs.override_redirect:
                continue
            name = child.get_wm_name() or ""
            g = child.get_geometry()
            found.append((name, g.x, g.y, g.width, g.height))
        except Exception:  # a window that went away meanwhile
            continue
    return found


def distinct_colours(pixels, rect):
    _, x, y, w, h = rect
    seen = set()
    for j in range(GRID[1]):
        py = min(H - 1, y + (h - 1) * j // (GRID[1] - 1))
        for i in range(GRID[0]):
            px = min(W - 1, x + (w - 1) * i // (GRID[0] - 1))
            seen.add(pixels[py * W + px] & 0xFFFFFF)
    return len(seen)


def band_columns(pixels):
    hits = 0
    for x in rb.COLUMNS:
        n = sum(1 for y in range(H) if (pixels[y * W + x] & 0xFFFFFF) == rb.BAND)
        if n >= rb.BAND_MIN_PIXELS:
            hits += 1
    return hits


def small(pixels):
    return b"".join(pixels[y * W:(y + 1) * W:SCALE].tobytes() for y in range(0, H, SCALE))


def write_png(raw, width, height, path):
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "bgra:-", "-alpha", "off", path],
                   input=raw, check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program-dir", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--interval", type=float, default=0.016)
    ap.add_argument("--timeout", type=float, default=30)
    args = ap.parse_args()
    for tool in ("Xvfb", "convert"):
        if not shutil.which(tool):
            sys.exit("frame_capture: %s is missing" % tool)
    X, display = rb.import_xlib()
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    work = tempfile.mkdtemp(prefix="tarvik-frames-")
    xvfb, name = rb.start_xvfb()
    wm = rb.start_window_manager(name)
    prog = os.path.join(work, "program")
    os.makedirs(prog)
    for f in ("tarvik", "tarvik_webview.so", "about.htm", "cpmanual.pdf"):
        if os.path.exists(os.path.join(args.program_dir, f)):
            shutil.copy2(os.path.join(args.program_dir, f), os.path.join(prog, f))
    with open(os.path.join(prog, "config.ini"), "wb") as f:
        f.write(b"[Account Information]\r\ndomain=127.0.0.1\r\nusername=bench\r\np=bench\r\n")
    d = display.Display(name)
    root = d.screen().root
    frames = []  # (seconds, main rect or None, start screen up, colours in main, band columns)
    keys = {}
    shots, whole = [], {}  # written once the capture is over, so that writing takes none of its time
    log = open(os.path.join(work, "output.log"), "wb")
    t0 = time.monotonic()
    p = subprocess.Popen([os.path.join(prog, "tarvik")], env=rb.program_env(name, os.path.join(work, "home")),
                         cwd=prog, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    page_at = None
    try:
        while True:
            t = time.monotonic() - t0
            image = root.get_image(0, 0, W, H, X.ZPixmap, 0xFFFFFFFF)
            pixels = memoryview(image.data).cast("I")
            up = windows(root, X)
            main = next((w for w in up if w[0].startswith(MAIN_TITLE)), None)
            start = any(w[0] == START_SCREEN for w in up)
            colours = distinct_colours(pixels, main) if main else 0
            band = band_columns(pixels)
            n = len(frames)
            frames.append((t, main, start, colours, band))
            shots.append(small(pixels))
            for key, now in (("first mapped", main is not None), ("first painted", colours > 2),
                             ("page", band >= rb.BAND_MIN_COLUMNS and start)):
                if now and key not in keys:
                    keys[key] = n
                    whole[key] = bytes(image.data)
            if "page" in keys and page_at is None:
                page_at = t
            if page_at is not None and t - page_at > 0.5:
                break
            if t > args.timeout or p.poll() is not None:
                break
            time.sleep(max(0.0, args.interval - (time.monotonic() - t0 - t)))
    finally:
        rb.stop(p)
        log.close()
        rb.stop(wm)
        rb.stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)

    for n, shot in enumerate(shots):
        write_png(shot, W // SCALE, H // SCALE, os.path.join(out, "frame-%03d-%05dms.png" % (n, frames[n][0] * 1000)))
    for key, raw in whole.items():
        write_png(raw, W, H, os.path.join(out, "%s.png" % key.replace(" ", "-")))
    faults = []
    first_map = keys.get("first mapped")
    first_paint = keys.get("first painted")
    maximized_seen = False
    with open(os.path.join(out, "frames.txt"), "w") as table:
        table.write("frame  ms      main window            start screen  colours  band columns\n")
        for n, (t, main, start, colours, band) in enumerate(frames):
            rect = "%dx%d+%d+%d" % (main[3], main[4], main[1], main[2]) if main else "-"
            table.write("%5d  %6.0f  %-21s  %-12s  %7d  %d\n" % (n, t * 1000, rect, "up" if start else "-", colours, band))
            if first_map is None or n < first_map:
                continue
            if main is None:
                faults.append("frame %d (%.0f ms): the main window is not mapped" % (n, t * 1000))
                continue
            full = main[3] >= W and main[4] >= H - 40
            if full:
                maximized_seen = True
            elif maximized_seen:
                faults.append("frame %d (%.0f ms): the main window left the whole screen (%s)" % (n, t * 1000, rect))
            if first_paint is not None and n > first_paint and colours <= 2:
                faults.append("frame %d (%.0f ms): the main window's area is blank (%d colours)" % (n, t * 1000, colours))
    gaps = [b[0] - a[0] for a, b in zip(frames, frames[1:])]
    at = lambda key: "%.0f ms (frame %d)" % (frames[keys[key]][0] * 1000, keys[key]) if key in keys else "never"  # noqa: E731
    print("Frame capture of the first showing: %d frames in %.1f s, one every %.1f ms (median; longest %.1f ms)"
          % (len(frames), frames[-1][0] if frames else 0, statistics.median(gaps) * 1000 if gaps else 0,
             max(gaps) * 1000 if gaps else 0))
    print("  main window first mapped: %s; first painted: %s; page under the start screen: %s"
          % (at("first mapped"), at("first painted"), at("page")))
    if first_map is not None and first_paint is not None:
        print("  mapped before its first paint: %d frames, %.0f ms (the window's area in one or two colours)"
              % (first_paint - first_map, (frames[first_paint][0] - frames[first_map][0]) * 1000))
    print("  on the whole screen from: %s" % ("yes" if maximized_seen else "never"))
    if "page" not in keys:
        faults.append("the page never showed under the start screen")
    if not maximized_seen:
        faults.append("the main window never stood on the whole screen")
    for fault in faults:
        print("  FAULT: " + fault)
    print("  %s; frames in %s" % ("no blank or flashing frame, never unmapped, stays maximized" if not faults
                                  else "%d fault(s)" % len(faults), out))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
