#!/usr/bin/env python3
"""The same session against the board's own register block and against the
RTL one (tavro-boardsim --rtl): bring-up, every button clicked twice, a change
from outside the program (a poke) that the next click keeps, and the close
box. Both give the same trace, request for request, and the same LEDs at
every step; --rtl-trace's file holds the RTL's bus and pins, cycle by
cycle."""

import os
import re

import e2e
from e2e import ALL_PINS

BUTTONS = [(led, colour) for led in range(9) for colour in ("red", "green")]
# From outside: D5's green pin in bank 2 driven high, so D5 green lights.
OUTSIDE_BIT = 1 << (2 * 4 + 1)


def session(s, args, name, *options):
    """One session on a fresh board; the trace it wrote and the LEDs seen
    after each step, in order."""
    trace = os.path.join(s.dir, f"{name}.jsonl")
    board = s.start_board(args.boardsim, "--trace", trace, *options)

    def status():
        return s.board_status(args.boardsim)

    seen = []

    def settled(what, expected):
        e2e.wait_until(f"{name}: {what}", lambda: e2e.lit_colours(status()) == expected)
        seen.append((what, sorted(expected)))

    gui = s.start([args.gui])
    window = s.wait_window(e2e.MAIN_TITLE, gui)
    e2e.wait_until(f"{name}: the pins prepared",
                   lambda: status()["registers"]["0x508"] == ALL_PINS)
    settled("bring-up", set())
    for led, colour in BUTTONS:
        x, y = e2e.button_centre(led, colour)
        s.click(window, x, y)
        settled(f"D{led + 1} {colour} clicked", {(led, colour)})
        s.click(window, x, y)
        settled(f"D{led + 1} {colour} clicked again", set())

    data2 = status()["registers"]["0x500"]
    poked = s.run([args.boardsim, "poke", "0x500", hex(data2 | OUTSIDE_BIT)])
    assert poked.returncode == 0, f"{name}: poke failed: {poked.stderr}"
    settled("D5 green lit from outside", {(4, "green")})
    s.click(window, *e2e.button_centre(0, "red"))
    # The program writes the word it keeps of the register: whatever became
    # of the change from outside, both blocks must show the same.
    lit = e2e.wait_until(f"{name}: D1 red lit after it",
                         lambda: (lambda now: (0, "red") in now and now)(e2e.lit_colours(status())))
    seen.append(("D1 red clicked after it", sorted(lit)))

    s.close_window(window)
    exit_status = s.wait_exit(gui, f"{name}: tavro-gpio-gui after the close box")
    assert exit_status == 0, f"{name}: exit status {exit_status}"
    settled("closed", set())
    registers = status()["registers"]
    s.stop(board)
    output = s.output(board)
    assert "did not" not in output, f"{name}: the block stopped answering:\n{output}"
    return e2e.read_trace(trace), seen, registers


def test(args):
    with e2e.Session() as s:
        model = session(s, args, "model")
        rtl_trace = os.path.join(s.dir, "rtl.vcd")
        rtl = session(s, args, "rtl", "--rtl-trace", rtl_trace)

        (model_trace, model_seen, model_registers) = model
        (rtl_trace_lines, rtl_seen, rtl_registers) = rtl
        assert rtl_seen == model_seen, f"LEDs: {rtl_seen} against {model_seen}"
        assert rtl_registers == model_registers, \
            f"registers after the close: {rtl_registers} against {model_registers}"
        assert len(rtl_trace_lines) == len(model_trace), \
            f"{len(rtl_trace_lines)} requests traced against {len(model_trace)}"
        for got, want in zip(rtl_trace_lines, model_trace):
            assert got == want, f"traced {got}\n  against {want}"
        print(f"{len(model_trace)} requests and {len(model_seen)} LED states the same")

        with open(rtl_trace) as f:
            vcd = f.read()
        head, _, body = vcd.partition("$enddefinitions")
        for signal in ("aclk", "aresetn", "s_axi_awvalid", "s_axi_wstrb", "s_axi_bvalid",
                       "s_axi_arvalid", "s_axi_rdata", "gpio1_level", "gpio2_enable"):
            assert re.search(rf"\$var\s+\w+\s+\d+\s+\S+\s+{signal}\b", head), \
                f"{signal} not in the RTL trace"
        times = [int(t) for t in re.findall(r"^#(\d+)$", body, re.MULTILINE)]
        assert times == sorted(times) and len(times) > 1000, \
            f"the RTL trace's {len(times)} time steps"


if __name__ == "__main__":
    e2e.run_test(test)
