#!/usr/bin/env python3
"""A dying board: the simulator killed outright (SIGKILL) at a random point of
a scripted session, 30 runs from a fixed seed: before the program starts,
while it brings the board up, after the bring-up, or between clicks. Whatever
the program then shows (its first message, another one, or its window with
buttons that do nothing), it never crashes or hangs: once its message is
dismissed or its window closed it exits 0."""

import os
import random
import signal

import e2e
from e2e import BRING_UP, PREPARE_WRITES

RUNS = 30
SEED = 20261222
POINTS = ("before", "bring-up", "after bring-up", "clicks")


def kill(proc):
    os.kill(proc.pid, signal.SIGKILL)
    proc.wait(10)


def trace_lines(path):
    try:
        with open(path) as f:
            return sum(1 for line in f if line.strip())
    except FileNotFoundError:
        return 0


def finish(s, gui):
    """Dismisses the message or closes the window until the program ends;
    its exit status."""
    def ended():
        if gui.poll() is not None:
            return True
        for window in s.visible_windows(e2e.MAIN_TITLE):
            try:
                if s.geometry(window)[2:] == e2e.CLIENT_SIZE:
                    s.close_window(window)
                else:
                    s.xdotool("key", "Return")
            except AssertionError:
                pass  # the window went while we looked at it
        return gui.poll() is not None
    e2e.wait_until("tavro-gpio-gui to end", ended, timeout=30, interval=0.2)
    return gui.returncode


def run(args, rng, point):
    with e2e.Session() as s:
        trace_path = os.path.join(s.dir, "trace.jsonl")
        board = s.start_board(args.boardsim, "--trace", trace_path)
        if point == "before":
            kill(board)
        gui = s.start([args.gui])
        what = point
        if point == "bring-up":
            # Somewhere in the four requests and 72 writes of the bring-up.
            n = rng.randrange(1, len(BRING_UP) + PREPARE_WRITES)
            e2e.wait_until(f"request {n}", lambda: trace_lines(trace_path) >= n or
                           gui.poll() is not None)
            kill(board)
            what = f"bring-up, after request {n}"
        elif point in ("after bring-up", "clicks"):
            window = s.wait_window(e2e.MAIN_TITLE, gui)
            e2e.wait_until("the bring-up",
                           lambda: trace_lines(trace_path) >= len(BRING_UP) + PREPARE_WRITES)
            clicks = rng.randrange(0, 6) if point == "clicks" else 0
            for c in range(clicks):
                s.click(window, *e2e.button_centre(rng.randrange(9), rng.choice(["red", "green"])))
                e2e.wait_until(f"click {c + 1}",
                               lambda: trace_lines(trace_path) >=
                               len(BRING_UP) + PREPARE_WRITES + 2 * (c + 1))
            kill(board)
            for _ in range(rng.randrange(0, 4)):
                s.click(window, *e2e.button_centre(rng.randrange(9), "red"))
            what = f"{point}, after {clicks} clicks"
        code = finish(s, gui)
        assert code == 0, f"killed {what}: exit status {code}"
        return what


def test(args):
    rng = random.Random(SEED)
    said = {}

    def run_row(name):
        point = rng.choice(POINTS)
        said[name] = f"({point})"
        said[name] = f"simulator killed {run(args, rng, point)}: exit 0"
    e2e.run_rows([(f"run {n + 1:2}",) for n in range(RUNS)], run_row,
                 lambda name: f"{name}: {said[name]}")


if __name__ == "__main__":
    e2e.run_test(test)
