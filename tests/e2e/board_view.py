#!/usr/bin/env python3
"""tavro-boardsim --view under Xvfb: beside the tool on a 1280 x 800 screen,
without a window manager and with one, the view's LEDs and the tool's buttons
are both in sight; each lit colour glows at its LED in the photograph,
following the board's registers; closing the view stops the board; without a
display, or when the display dies, the simulator serves all the same."""

import os

import e2e
from e2e import ALL_PINS, ENABLE_REGISTERS

# Second-pin bits of register 0x500 for a colour of LED n (0 for D1): red is
# bit 2n, green bit 2n + 1, both show amber.
BITS = {"dark": 0, "red": 1, "green": 2, "amber": 3}
# The glow a screenshot must show at D1..D9, one row per register value.
CASES = [
    ["red", "dark", "green", "dark", "amber", "dark", "dark", "dark", "dark"],
    ["green", "dark", "dark", "dark", "dark", "dark", "dark", "amber", "red"],
]


def register_value(colours):
    return sum(BITS[c] << (2 * n) for n, c in enumerate(colours))


def classify(rgb):
    r, g, b = rgb
    if min(rgb) > 170 and max(rgb) - min(rgb) < 45:
        return "dark"  # the milky lens of an unlit LED
    if r > 190 and g < 130 and b < 130:
        return "red"
    if g > 190 and r < 150 and b < 150:
        return "green"
    if r > 190 and 110 < g < 225 and b < 110:
        return "amber"
    return f"unclear {rgb}"


def led_colours(s, window, spots):
    x0, y0, _, _ = s.geometry(window)
    pixel = s.screen_pixels("shot.png")
    colours = []
    for x, y, radius in spots[:9]:
        # Beside the centre, off the die and the dome's glint; averaged.
        cx, cy = x0 + x + radius // 3, y0 + y + radius // 3
        block = [pixel(cx + dx, cy + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
        colours.append(classify(tuple(sum(p[i] for p in block) // 9 for i in range(3))))
    return colours


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def check_places(s, view, main, spots, wm):
    """The tool centred on the screen (its frame and all), the view's row of LEDs (with the tag
    beside D10) clear of the tool's frame and the tool's buttons clear of the
    view's frame, whichever of the two is on top; all of it on the screen."""
    screen = tuple(int(n) for n in s.screen.split("x")[:2])
    view_frame, view_client = s.placement(view)
    main_frame, main_client = s.placement(main)
    where = f"{'with' if wm else 'without'} a window manager: view {view_frame}, tool {main_frame}"
    # Its frame and all, as the user sees it.
    cx, cy = ((screen[0] - main_frame[2]) / 2, (screen[1] - main_frame[3]) / 2)
    assert abs(main_frame[0] - cx) <= 1 and abs(main_frame[1] - cy) <= 1, \
        f"tool not centred ({main_frame}), {where}"
    top = min(y - r for _, y, r in spots) - 2
    bottom = max(y + r for _, y, r in spots) + 2
    leds = (view_client[0], view_client[1] + top, view_client[2], bottom - top)
    boxes = [(main_client[0] + x, main_client[1] + y, *e2e.GROUP_BOX_SIZE)
             for x, y in e2e.GROUP_BOXES]
    for what, rect in [("the view's LEDs", leds)] + [(f"LED D{n + 1}'s buttons", box)
                                                     for n, box in enumerate(boxes)]:
        x, y, w, h = rect
        assert x >= 0 and y >= 0 and x + w <= screen[0] and y + h <= screen[1], \
            f"{what} off the screen, {where}"
    assert not overlap(leds, main_frame), f"the tool covers the view's LEDs, {where}"
    for n, box in enumerate(boxes):
        assert not overlap(box, view_frame), f"the view covers LED D{n + 1}'s buttons, {where}"


def poke(s, boardsim, offset, value):
    result = s.run([boardsim, "poke", hex(offset), hex(value)])
    assert result.returncode == 0, f"poke {offset:#x}: {result.stderr}"


def test(args):
    spots = e2e.LEDS
    assert len(spots) == 10, f"{e2e.LAYOUT_JSON}: expected ten LED positions, found {len(spots)}"
    with e2e.Session(screen="1280x800x24") as s:
        # As scripts/run.sh starts them: the board with its view, then the tool.
        board = s.start_board(args.boardsim, "--view")
        window = s.wait_window(e2e.VIEW_TITLE, board)
        size = s.geometry(window)[2:]
        assert size == e2e.PHOTO_SIZE, f"view size {size}"
        gui = s.start([args.gui])
        check_places(s, window, s.wait_window(e2e.MAIN_TITLE, gui), spots, wm=False)
        seen = []
        assert e2e.wait_until("a dark board", lambda: led_colours(s, window, spots) ==
                              ["dark"] * 9)
        for register in ENABLE_REGISTERS:
            poke(s, args.boardsim, register, ALL_PINS)
        for expected in CASES:
            poke(s, args.boardsim, 0x500, register_value(expected))

            def shows():
                seen[:] = led_colours(s, window, spots)
                return seen == expected
            try:
                e2e.wait_until(f"the view to show {expected}", shows)
            except AssertionError as error:
                raise AssertionError(f"{error}; it shows {seen}") from None

        # The tool above the view covers none of its LEDs: the screenshots
        # above saw them all.
        s.stop(gui)

        # SIGTERM ends the simulator cleanly, view and all.
        status = s.stop(board)
        assert status == 0, f"tavro-boardsim --view exited with {status} on SIGTERM"

        # Closing the view (its close box) stops the board, and says so.
        board = s.start_board(args.boardsim, "--view")
        s.close_window(s.wait_window(e2e.VIEW_TITLE, board))
        status = s.wait_exit(board, "tavro-boardsim after its view was closed")
        output = s.output(board)
        assert status == 0, f"exit status {status} after the view was closed: {output!r}"
        assert "view was closed" in output, f"not said: {output!r}"
        assert not os.path.exists(s.board_socket()), \
            "the socket is left"

        # No display at all: a warning, and the board serves regardless.
        board = s.start_board(args.boardsim, "--view", unset=("DISPLAY",))
        assert s.board_status(args.boardsim)["mapped"] is False
        assert not s.visible_windows(e2e.VIEW_TITLE), "a view without a display"
        output = s.output(board)
        assert "warning" in output and "display" in output, f"no warning: {output!r}"
        s.stop(board)

        # With a window manager, which frames both windows.
        s.start_window_manager()
        board = s.start_board(args.boardsim, "--view")
        view = s.wait_window(e2e.VIEW_TITLE, board)
        gui = s.start([args.gui])
        main = s.wait_window(e2e.MAIN_TITLE, gui)
        e2e.wait_until("the window manager's frames",
                       lambda: all(s.placement(w)[0] != s.placement(w)[1] for w in (view, main)))
        check_places(s, view, main, spots, wm=True)
        s.stop(gui)
        s.stop(board)

        # The display dying under the view takes the view, not the board.
        board = s.start_board(args.boardsim, "--view")
        s.wait_window(e2e.VIEW_TITLE, board)
        s.stop(s.xvfb)
        poke(s, args.boardsim, 0x500, register_value(CASES[0]))
        registers = s.board_status(args.boardsim)["registers"]
        assert registers["0x500"] == register_value(CASES[0]), f"after the display: {registers}"
        assert board.poll() is None, f"tavro-boardsim died with its display ({board.returncode})"
        status = s.stop(board)
        assert status == 0, f"tavro-boardsim exited with {status} after losing its display"


if __name__ == "__main__":
    e2e.run_test(test, tools=("Xvfb", "xdotool", "xwininfo", "xprop", "import", "convert",
                              "openbox"))
