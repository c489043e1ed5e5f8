#!/usr/bin/env python3
"""One scripted session, three times: the Linux program against tavro-boardsim,
and the Windows program under Wine against the test driver, in a 32-bit prefix
(x86 driver) and in a 64-bit one (x64 driver, the program through WOW64).
Bring-up, the same clicks, the close box; every board must have seen the same
requests with the same bytes, field for field, apart from the window
addresses, which each host chooses for itself. The two drivers share one board
core: their window addresses are the same too."""

import os

import winetest
from winetest import e2e
from e2e import BRING_UP, PREPARE_WRITES, RELEASE_WRITES

# (LED index, colour): repeats and neighbours, so that a click's read-back and
# the shadow's other bits both show in the bytes.
CLICKS = [(0, "red"), (2, "green"), (8, "green"), (0, "red"), (4, "red"), (4, "green"),
          (8, "red")]
OPAQUE = ("window",)


def comparable(trace):
    return [{k: v for k, v in event.items() if k not in OPAQUE} for event in trace]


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
        return e2e.read_trace(trace_path)


def wine_session(args, prefix):
    with winetest.WineSession(args, "parity", prefix) as s:
        s.start_driver()
        program = s.start_exe()
        form = s.window(winetest.FORM_CLASS, proc=program)
        s.click_buttons(form, CLICKS)
        s.click_screen(form["close_box"]["x"], form["close_box"]["y"])
        code = s.wait_exit(program, "the program after the close box", 20)
        assert code == 0, f"the program exited with {code}"
        return s.trace()


def compare(name_a, a, name_b, b):
    for n, (x, y) in enumerate(zip(a, b), 1):
        assert x == y, f"request {n} differs:\n  {name_a}: {x}\n  {name_b}: {y}"
    assert len(a) == len(b), f"{len(a)} requests {name_a}, {len(b)} {name_b}"


def test(args):
    linux = linux_session(args)
    whole = len(BRING_UP) + PREPARE_WRITES + 2 * len(CLICKS) + RELEASE_WRITES
    assert len(linux) > whole, f"short Linux trace: {len(linux)}"
    wine = {}
    for prefix in args.prefix:
        arch = winetest.prefix_arch(prefix)
        assert arch not in wine, f"two {arch} prefixes given"
        wine[arch] = wine_session(args, prefix)
        compare("on Linux", comparable(linux), f"under Wine ({arch})",
                comparable(wine[arch]))
    if len(wine) == 2:
        compare("under Wine (win32)", wine["win32"], "under Wine (win64)", wine["win64"])
    print(f"{len(linux)} requests alike on Linux and under Wine in {', '.join(sorted(wine))}")


if __name__ == "__main__":
    winetest.run_test(test)
