#!/usr/bin/env python3
"""A minimal window manager for a virtual display (Xvfb): windows map where they ask to, except that a
window that asks to be maximized (_NET_WM_STATE_MAXIMIZED_*, before or after it is mapped) gets
the whole screen, as under a desktop. No frames, no focus policy.

Usage: mini-wm.py DISPLAY   (prints "READY" once it manages the screen; runs until killed)
"""

import sys

from Xlib import X, Xatom, display


def main():
    d = display.Display(sys.argv[1] if len(sys.argv) > 1 else None)
    screen = d.screen()
    root = screen.root
    width, height = screen.width_in_pixels, screen.height_in_pixels
    atom = lambda name: d.intern_atom(name)  # noqa: E731
    NET_SUPPORTED = atom("_NET_SUPPORTED")
    NET_CHECK = atom("_NET_SUPPORTING_WM_CHECK")
    NET_WM_NAME = atom("_NET_WM_NAME")
    NET_WM_STATE = atom("_NET_WM_STATE")
    MAX_V = atom("_NET_WM_STATE_MAXIMIZED_VERT")
    MAX_H = atom("_NET_WM_STATE_MAXIMIZED_HORZ")
    UTF8 = atom("UTF8_STRING")

    root.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    check = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
    for w in (root, check):
        w.change_property(NET_CHECK, Xatom.WINDOW, 32, [check.id])
    check.change_property(NET_WM_NAME, UTF8, 8, b"mini_wm")
    root.change_property(NET_SUPPORTED, Xatom.ATOM, 32, [NET_WM_STATE, MAX_V, MAX_H])
    d.sync()
    print("READY", flush=True)

    def states(w):
        try:
            prop = w.get_full_property(NET_WM_STATE, Xatom.ATOM)
        except Exception:
            return []
        return list(prop.value) if prop else []

    def maximize(w):
        w.configure(x=0, y=0, width=width, height=height)

    while True:
        ev = d.next_event()
        try:
            if ev.type == X.MapRequest:
                if MAX_V in states(ev.window) or MAX_H in states(ev.window):
                    maximize(ev.window)
                ev.window.map()
            elif ev.type == X.ConfigureRequest:
                values = {}
                for bit, name in ((X.CWX, "x"), (X.CWY, "y"), (X.CWWidth, "width"),
                                  (X.CWHeight, "height"), (X.CWBorderWidth, "border_width"),
                                  (X.CWStackMode, "stack_mode")):
                    if ev.value_mask & bit:
                        values[name] = getattr(ev, name)
                if ev.value_mask & X.CWSibling and "stack_mode" in values:
                    values["sibling"] = ev.above
                if MAX_V in states(ev.window) or MAX_H in states(ev.window):
                    values.update(x=0, y=0, width=width, height=height)
                ev.window.configure(**values)
            elif ev.type == X.ClientMessage and ev.client_type == NET_WM_STATE:
                action, first, second = ev.data[1][0], ev.data[1][1], ev.data[1][2]
                current = set(states(ev.window))
                for a in (first, second):
                    if a:
                        if action == 1 or (action == 2 and a not in current):
                            current.add(a)
                        else:
                            current.discard(a)
                ev.window.change_property(NET_WM_STATE, Xatom.ATOM, 32, sorted(current))
                if MAX_V in current or MAX_H in current:
                    maximize(ev.window)
            d.flush()
        except Exception:  # a window that went away meanwhile
            pass


if __name__ == "__main__":
    main()
