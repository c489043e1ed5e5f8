#!/usr/bin/env python3
"""One scripted session, twice: the Linux program against tavro-boardsim and
the Windows program under Wine against the test driver. Bring-up, the same
clicks, the close box; both boards must have seen the same requests with the
same bytes, field for field, apart from the window addresses, which each
driver chooses for itself."""

import json
import os

import winetest
from winetest import e2e

# (LED index, colour): repeats and neighbours, so that a click's read-back and
# the shadow's other bits both show in the bytes.
CLICKS = [(0, "red"), (2, "green"), (8, "green"), (0, "red"), (4, "red"), (4, "green"),
          (8, "red")]
OPAQUE = ("window",)


def comparable(trace):
    return [{k: v for k, v in event.items() if k not in OPAQUE} for event in trace]


def read_trace(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def linux_session(args):
    with e2e.Session() as s:
        trace_path = os.path.join(s.dir, "trace.jsonl")
        board = s.start_board(args.boardsim, "--trace", trace_path)
        gui = s.start([args.gui])
        window = s.wait_window(e2e.MAIN_TITLE, gui)
        for n, (led, colour) in enumerate(CLICKS, 1):
            s.click(window, *e2e.button_centre(led, colour))
            e2e.wait_until(f"Linux click {n}",
                           lambda: s.board_status(args.boardsim)["requests"]["ReadMemory"] == n)
        s.close_window(window)
        code = s.wait_exit(gui, "tavro-gpio-gui after the close box")
        assert code == 0, f"tavro-gpio-gui exited with {code}"
        s.stop(board)
        return read_trace(trace_path)


def wine_session(args):
    with winetest.WineSession(args, "parity") as s:
        s.start_driver()
        program = s.start_exe()
        form = s.window(winetest.FORM_CLASS, proc=program)
        s.click_buttons(form, CLICKS)
        s.click_screen(form["close_box"]["x"], form["close_box"]["y"])
        code = s.wait_exit(program, "the program after the close box", 20)
        assert code == 0, f"the program exited with {code}"
        return s.trace()


def test(args):
    linux = comparable(linux_session(args))
    wine = comparable(wine_session(args))
    assert len(linux) > 4 + 72 + 2 * len(CLICKS) + 36, f"short Linux trace: {len(linux)}"
    for n, (a, b) in enumerate(zip(linux, wine), 1):
        assert a == b, f"request {n} differs:\n  Linux: {a}\n  Wine:  {b}"
    assert len(linux) == len(wine), f"{len(linux)} requests on Linux, {len(wine)} under Wine"


if __name__ == "__main__":
    winetest.run_test(test)
