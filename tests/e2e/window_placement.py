#!/usr/bin/env python3
"""Where the window first appears: the window as the user sees it, its
window manager's frame and all, centred on the screen and kept inside the
area panels leave free; where it does not fit, its top left corner at that
area's, so that its title bar stays in reach.

Without a window manager on 1280 x 800 there is no frame: the window is
centred, and QT_SCALE_FACTOR=2 (1632 x 938 pixels) puts it at the top left
corner rather than centred off the screen. Under openbox the frame counts:
on 640 x 480 it is wider than the screen and starts at its top left corner,
title bar on the screen; on 1024 x 600 below a 100 px top panel it is
centred but clear of the panel; on 1280 x 1024 it is centred as a whole."""

import ctypes
import ctypes.util
import re

import e2e

# (screen, openbox, top panel's height, QT_SCALE_FACTOR)
CASES = [
    ((1280, 800), False, 0, "1"),
    ((1280, 800), False, 0, "2"),
    ((640, 480), True, 0, "1"),
    ((1024, 600), True, 100, "1"),
    ((1280, 1024), True, 0, "1"),
]


class TopPanel:
    """A dock window across the top of the screen that reserves its strip
    (_NET_WM_STRUT_PARTIAL), as a desktop's panel does; it lives as long as
    its connection to the display."""

    def __init__(self, display, width, height):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_void_p, ctypes.c_int]
        x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        assert self.dpy, f"cannot open display {display}"
        window = x.XCreateSimpleWindow(self.dpy, x.XDefaultRootWindow(self.dpy), 0, 0, width,
                                       height, 0, 0, 0x202020)

        def atom(name):
            return x.XInternAtom(self.dpy, name.encode(), 0)

        def set_longs(name, kind, values):
            data = (ctypes.c_long * len(values))(*values)
            x.XChangeProperty(self.dpy, window, atom(name), kind, 32, 0, data, len(values))
        set_longs("_NET_WM_WINDOW_TYPE", atom("ATOM"), [atom("_NET_WM_WINDOW_TYPE_DOCK")])
        cardinal = atom("CARDINAL")
        set_longs("_NET_WM_STRUT", cardinal, [0, 0, height, 0])
        # left, right, top, bottom, then each side's start and end
        set_longs("_NET_WM_STRUT_PARTIAL", cardinal,
                  [0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0])
        x.XMapWindow(self.dpy, window)
        x.XFlush(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def work_area(s):
    """The first desktop's work area the window manager gives: (x, y, w, h)."""
    out = s.run(["xprop", "-root", "_NET_WORKAREA"]).stdout
    found = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
    return tuple(int(n) for n in found.groups()) if found else None


def expected_frame(screen, area, size):
    """Where the frame goes: centred on the screen, then kept inside the
    work area where it fits, else at that area's top left corner."""
    def place(centred, first, room, length):
        return max(first, min(centred, first + room - length))
    return (place((screen[0] - size[0]) // 2, area[0], area[2], size[0]),
            place((screen[1] - size[1]) // 2, area[1], area[3], size[1]))


def case(args, screen, openbox, panel_height, scale):
    with e2e.Session(screen=f"{screen[0]}x{screen[1]}x24") as s:
        area = (0, 0, *screen)
        if openbox:
            s.start_window_manager()
        if panel_height:
            panel = TopPanel(s.display, screen[0], panel_height)
            s.stack.callback(panel.close)
            area = (0, panel_height, screen[0], screen[1] - panel_height)
            e2e.wait_until("the panel's strip taken from the work area",
                           lambda: work_area(s) == area)
        s.start_board(args.boardsim)
        gui = s.start([args.gui], extra_env={"QT_SCALE_FACTOR": scale})
        window = s.wait_window(e2e.MAIN_TITLE, gui)
        if openbox:
            # Framed: the window manager says how.
            e2e.wait_until("the window's frame extents", lambda: s.run(
                ["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout.count(",") == 3)
        frame, client = s.placement(window)
        assert client[2:] == tuple(int(scale) * n for n in e2e.CLIENT_SIZE), \
            f"the client area is {client[2:]}"
        if openbox:
            assert frame[2:] != client[2:], "no frame under openbox"
        expected = expected_frame(screen, area, frame[2:])
        assert frame[:2] == expected, \
            f"the frame {frame} is at {frame[:2]}, expected {expected} (client {client})"
        s.close_window(window)
        code = s.wait_exit(gui, "the program, closed")
        assert code == 0, f"exit status {code}"


def test(args):
    e2e.run_rows([(f"{w}x{h}", openbox, panel, scale) for (w, h), openbox, panel, scale in CASES],
                 lambda name, *row: case(args, tuple(map(int, name.split("x"))), *row),
                 lambda name, openbox, panel, scale:
                 f"{name}, {'openbox' if openbox else 'no window manager'}"
                 f"{f', a {panel} px panel' if panel else ''}, scale {scale}:")


if __name__ == "__main__":
    e2e.run_test(test, tools=("Xvfb", "xdotool", "xwininfo", "xprop", "openbox"))
