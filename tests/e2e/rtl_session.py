#!/usr/bin/env python3
"""The same session against the board's own register block and against the
RTL one (tavro-boardsim --rtl): bring-up, every button clicked twice, a change
from outside the program (a poke) that the next click keeps, and the close
box. Both give the same trace, request for request, and the same LEDs at
every step; --rtl-trace's file holds the RTL's bus and pins, cycle by
cycle. A step whose LEDs differ is said with the LEDs expected and those
lit, first on a board lit by hand."""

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
        e2e.wait_for_lit(f"{name}: {what}", status, expected)
        seen.append((what, expected))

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
    lit = e2e.wait_for_lit(f"{name}: D1 red clicked after it", status, {(0, "red")},
                           also_others=True)
    seen.append(("D1 red clicked after it", lit))

    s.close_window(window)
    exit_status = s.wait_exit(gui, f"{name}: tavro-gpio-gui after the close box")
    assert exit_status == 0, f"{name}: exit status {exit_status}"
    settled("closed", set())
    registers = status()["registers"]
    s.stop(board)
    output = s.output(board)
    assert "did not" not in output, f"{name}: the block stopped answering:\n{output}"
    return e2e.read_trace(trace), seen, registers


def led_difference(rtl_seen, model_seen):
    """The first step after which the two sessions' LEDs differ, said with
    both; None where none does."""
    for (step, rtl_lit), (_, model_lit) in zip(rtl_seen, model_seen):
        if rtl_lit != model_lit:
            return (f"after {step}: lit {e2e.lit_text(rtl_lit)} with --rtl, "
                    f"{e2e.lit_text(model_lit)} with the board's own block")
    return None


def messages_name_the_leds(s, args):
    """The two messages of a difference, on planted ones: a board lit by hand
    (D3 red: its enables and its second pin high) awaited with D3 green, and
    two sessions' steps that differ in one LED."""
    board = s.start_board(args.boardsim)
    for register, value in (("0x488", 0x10), ("0x508", 0x10), ("0x500", 0x10)):
        poked = s.run([args.boardsim, "poke", register, hex(value)])
        assert poked.returncode == 0, f"poke {register}: {poked.stderr}"
    try:
        e2e.wait_for_lit("by hand", lambda: s.board_status(args.boardsim), {(2, "green")},
                         timeout=1)
        said = "the wait for D3 green ended"
    except AssertionError as error:
        said = str(error)
    assert said == "by hand: lit D3 red; expected D3 green (waited 1 s)", said
    s.stop(board)
    said = led_difference([("bring-up", set()), ("D1 red clicked", {(0, "red"), (4, "green")})],
                          [("bring-up", set()), ("D1 red clicked", {(0, "red")})])
    assert said == ("after D1 red clicked: lit D1 red, D5 green with --rtl, D1 red with the "
                    "board's own block"), said


def test(args):
    with e2e.Session() as s:
        messages_name_the_leds(s, args)
        model = session(s, args, "model")
        rtl_trace = os.path.join(s.dir, "rtl.vcd")
        rtl = session(s, args, "rtl", "--rtl-trace", rtl_trace)

        (model_trace, model_seen, model_registers) = model
        (rtl_trace_lines, rtl_seen, rtl_registers) = rtl
        difference = led_difference(rtl_seen, model_seen)
        assert difference is None, difference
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
