#!/usr/bin/env python3
"""Watches an X display for top-level windows being mapped: selects SubstructureNotify on the
root window and prints one line "MAP <seconds> <window id>" for each MapNotify of a window that
is not override-redirect, as soon as the event arrives. The seconds are time.monotonic(), the
system's monotonic clock, which the process that started the program reads too. Prints "READY"
once the events are selected; runs until killed.

Usage: map_watch.py DISPLAY
"""

import sys
import time

from Xlib import X, display


def main():
    d = display.Display(sys.argv[1])
    d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    print("READY", flush=True)
    while True:
        e = d.next_event()  # blocks on the connection: the event is stamped when it comes in
        if e.type == X.MapNotify and not e.override:
            print("MAP %.6f %d" % (time.monotonic(), e.window.id), flush=True)


if __name__ == "__main__":
    try:
        main()
    except (KeyboardInterrupt, BrokenPipeError):
        pass
