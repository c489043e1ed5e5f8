#!/usr/bin/env python3
"""A session's X display is its own for as long as the test runs: the session
after it has another one, and the display of an ended session takes no
connection any more. X gives a program the same window ids on every new
server (the tool's main window has the same id in each session), so a
display number handed out again would take a late request meant for the
ended session's window (a close, a click) to the next session's window: the
tool there closes, or a click finds its window gone. A server killed
outright leaves no socket file behind its session."""

import os
import socket

import e2e


def takes_connections(display):
    """Whether anything listens where an X client looks for `display` (its
    abstract socket, then its socket file); nothing is sent to it."""
    name = "/tmp/.X11-unix/X" + display.lstrip(":")
    for address in ("\0" + name, name):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            try:
                client.connect(address)
                return True
            except OSError:
                pass
    return False


def tool_window(s, args):
    s.start_board(args.boardsim)
    gui = s.start([args.gui])
    return gui, s.wait_window(e2e.MAIN_TITLE, gui)


def test(args):
    with e2e.Session() as first:
        _, window = tool_window(first, args)
        ended = (first.display, window)
    with e2e.Session() as s:
        gui, window = tool_window(s, args)
        if s.display == ended[0]:
            closed = False
            if window == ended[1]:
                # What a late close of the ended session's window does here.
                e2e.send_delete_window(*ended)
                try:
                    closed = e2e.wait_until("the tool to take the close",
                                            lambda: gui.poll() is not None, timeout=5)
                except AssertionError:
                    pass
            raise AssertionError(
                f"the session after had the ended session's display {s.display} again, its "
                f"tool the window {window:#x} (the ended one's {ended[1]:#x})"
                + (": the ended session's late close closed it" if closed else ""))
        assert not takes_connections(ended[0]), \
            f"the ended session's display {ended[0]} takes connections again"
        assert gui.poll() is None, f"the tool exited ({gui.returncode})"
    # A server killed outright leaves its socket file; the session takes it away.
    with e2e.Session() as killed:
        killed.xvfb.kill()
        killed.xvfb.wait(10)
        socket_file = "/tmp/.X11-unix/X" + killed.display.lstrip(":")
    assert not os.path.exists(socket_file), f"{socket_file} is left behind"
    print(f"sessions on {ended[0]} then {s.display}; {ended[0]} takes no connection; "
          f"{socket_file} of a killed server is gone")


if __name__ == "__main__":
    e2e.run_test(test)
