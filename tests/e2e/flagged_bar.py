#!/usr/bin/env python3
"""A memory BAR with flag bits (prefetchable, 64-bit type): the program maps
the base without them, so its pin writes land on the pin registers the board
decodes there, and a click lights its LED."""

import os

import e2e
from e2e import ALL_PINS

BARS = [0xFEB00008, 0xFEB0000C]


def run_case(args, bar):
    with e2e.Session() as s:
        trace_path = os.path.join(s.dir, "trace.jsonl")
        s.start_board(args.boardsim, "--trace", trace_path, "--base", f"{bar:#010x}")
        gui = s.start([args.gui])
        window = s.wait_window(e2e.MAIN_TITLE, gui)

        def status():
            return s.board_status(args.boardsim)

        e2e.wait_until("the pins prepared",
                       lambda: status()["registers"]["0x508"] == ALL_PINS)
        registers = status()["registers"]
        assert (registers["0x488"], registers["0x480"], registers["0x500"]) == (ALL_PINS, 0, 0), \
            f"registers after bring-up: {registers}"
        s.click(window, *e2e.button_centre(3, "green"))
        e2e.wait_until("D4 green lit after its click",
                       lambda: e2e.lit_colours(status()) == {(3, "green")})
        s.close_window(window)
        code = s.wait_exit(gui, "tavro-gpio-gui after the close box")
        assert code == 0, f"exit status {code}"
        trace = e2e.read_trace(trace_path)
        maps = [t for t in trace if t["request"] == "MapMemory"]
        assert [m["physical"] for m in maps] == [bar & ~0xF], f"mapped {maps}"


def test(args):
    e2e.run_rows([(f"BAR {bar:#010x}", bar) for bar in BARS],
                 lambda name, bar: run_case(args, bar), lambda name, _: f"{name}:")


if __name__ == "__main__":
    e2e.run_test(test)
