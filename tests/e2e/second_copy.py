#!/usr/bin/env python3
"""One copy at a time. A second copy started while one runs leaves the board
alone (it opens no device and sends no request, so the running copy's latched
pins and enables stay as they are), brings the running copy's window to the
front, says nothing and exits 0; the running copy's next click still works.
A copy killed outright (SIGKILL) blocks no later start. One started while
the running copy is closing (releasing the board, which is held still)
waits for it to end, then comes up as the only copy. Ended, a copy leaves
neither its lock nor its socket behind."""

import os
import signal

import e2e
from e2e import ALL_PINS

LOCK = "TAVRO_GPIO_GUI.lock"
INSTANCE = "TAVRO_GPIO_GUI.instance"


def awaiting_reply(pid):
    """Whether the process's main thread waits in recv() for a packet, as the
    device emulation waits for the board's reply (the event loop waits in
    poll() instead)."""
    with open(f"/proc/{pid}/wchan") as f:
        return f.read().strip() == "__skb_wait_for_more_packets"


def connections_to(path):
    """Connections to the socket `path`, taken or not yet, besides its listener."""
    with open("/proc/net/unix") as f:
        return sum(1 for line in f if line.split()[-1] == path) - 1


def start_while_closing(s, args, board, running, status):
    """The board held still, the running copy told to stop: it is releasing
    the board when the next copy starts, which must wait for it."""
    folder = os.path.dirname(s.board_socket())
    instance = os.path.join(folder, INSTANCE)
    os.kill(board.pid, signal.SIGSTOP)
    try:
        os.kill(running.pid, signal.SIGTERM)
        e2e.wait_until("the running copy releasing the board",
                       lambda: awaiting_reply(running.pid))
        waiting = connections_to(instance)
        later = s.start([args.gui], name="while-closing")
        e2e.wait_until("the later copy asking the closing one",
                       lambda: connections_to(instance) > waiting or later.poll() is not None)
        assert later.poll() is None, f"the later copy exited ({later.returncode}) at once"
    finally:
        os.kill(board.pid, signal.SIGCONT)
    code = s.wait_exit(running, "the closing copy")
    assert code == 0, f"the closing copy exited with {code}"
    window = s.wait_window(e2e.MAIN_TITLE, later, timeout=30)
    e2e.wait_until("the pins prepared by the later copy",
                   lambda: status()["requests"]["MapMemory"] == 3 and
                   status()["registers"]["0x508"] == ALL_PINS)
    assert s.visible_windows(e2e.MAIN_TITLE) == [window], "a second main window"
    s.click(window, *e2e.button_centre(4, "red"))
    e2e.wait_until("D5 red lit by the later copy",
                   lambda: e2e.lit_colours(status()) == {(4, "red")})
    return later, window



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

        fourth, window = start_while_closing(s, args, board, third, status)
        s.close_window(window)
        code = s.wait_exit(fourth, "the copy after the closing one, closed")
        assert code == 0, f"exit status {code}"
        folder = os.path.dirname(s.board_socket())
        left = {LOCK, INSTANCE} & set(os.listdir(folder))
        assert not left, f"left behind in {folder}: {sorted(left)}"


if __name__ == "__main__":
    e2e.run_test(test, tools=("Xvfb", "xdotool", "xwininfo"))
