#!/usr/bin/env python3
"""One copy at a time. A second copy started while one runs leaves the board
alone (it opens no device and sends no request, so the running copy's latched
pins and enables stay as they are), brings the running copy's window to the
front, says nothing and exits 0; the running copy's next click still works.
A copy killed outright (SIGKILL) blocks no later start."""

import os

import e2e
from e2e import ALL_PINS



def stacking(s):
    """The top-level windows' ids, topmost first, as X stacks them."""
    out = s.run(["xwininfo", "-root", "-children"]).stdout
    return [int(line.split()[0], 16) for line in out.splitlines()
            if line.strip().startswith("0x")]


def above(s, upper, lower):
    order = stacking(s)
    return upper in order and lower in order and order.index(upper) < order.index(lower)


def test(args):
    with e2e.Session(screen="1280x800x24") as s:
        trace_path = os.path.join(s.dir, "trace.jsonl")
        board = s.start_board(args.boardsim, "--trace", trace_path, "--view")
        view = s.wait_window(e2e.VIEW_TITLE, board)

        def status():
            return s.board_status(args.boardsim)

        first = s.start([args.gui], name="first")
        window = s.wait_window(e2e.MAIN_TITLE, first)
        e2e.wait_until("the pins prepared", lambda: status()["registers"]["0x508"] == ALL_PINS)
        s.click(window, *e2e.button_centre(0, "red"))
        e2e.wait_until("D1 red lit", lambda: e2e.lit_colours(status()) == {(0, "red")})

        # The board's view over the tool, so that coming to the front shows.
        s.xdotool("windowraise", str(view))
        e2e.wait_until("the board's view above the tool", lambda: above(s, view, window))

        before = status()
        requests = len(e2e.read_trace(trace_path))
        second = s.start([args.gui], name="second")
        code = s.wait_exit(second, "the second copy")
        assert code == 0, f"the second copy exited with {code}"
        said = s.output(second).strip()
        assert not said, f"the second copy said: {said}"
        after = status()
        new = e2e.read_trace(trace_path)[requests:]
        assert not new, f"requests from the second copy: {[t['request'] for t in new]}"
        assert after["registers"] == before["registers"], \
            f"registers {before['registers']} became {after['registers']}"
        # Each status query opens the device once itself.
        opened = after["handles"]["opened"] - before["handles"]["opened"] - 1
        assert opened == 0, f"the device was opened {opened} times meanwhile"
        e2e.wait_until("the running copy's window in front", lambda: above(s, window, view))
        assert s.visible_windows(e2e.MAIN_TITLE) == [window], "a second main window"

        s.click(window, *e2e.button_centre(0, "green"))
        e2e.wait_until("D1 red and green lit after the running copy's next click",
                       lambda: e2e.lit_colours(status()) == {(0, "red"), (0, "green")})

        # Killed, it leaves its lock and socket behind; the next copy starts.
        first.kill()
        s.wait_exit(first, "the killed copy")
        third = s.start([args.gui], name="third")
        window = s.wait_window(e2e.MAIN_TITLE, third)
        e2e.wait_until("the pins prepared again",
                       lambda: e2e.lit_colours(status()) == set() and
                       status()["requests"]["MapMemory"] == 2)
        s.click(window, *e2e.button_centre(8, "green"))
        e2e.wait_until("D9 green lit by the copy after the killed one",
                       lambda: e2e.lit_colours(status()) == {(8, "green")})
        s.close_window(window)
        code = s.wait_exit(third, "the copy after the killed one, closed")
        assert code == 0, f"exit status {code}"


if __name__ == "__main__":
    e2e.run_test(test, tools=("Xvfb", "xdotool", "xwininfo"))
