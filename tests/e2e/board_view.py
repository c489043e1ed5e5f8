#!/usr/bin/env python3
"""tavro-boardsim --view under Xvfb: each lit colour glows at its LED in the
photograph, following the board's registers; without a display, or when the
display dies, the simulator serves all the same."""

import os

import e2e

ENABLES = 0x3FFFF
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


def led_colours(s, window, spots, shot):
    x0, y0, _, _ = s.geometry(window)
    ppm = shot + ".ppm"
    s.screenshot(shot)
    result = s.run(["convert", shot, "-depth", "8", "ppm:" + ppm])
    assert result.returncode == 0, f"convert: {result.stderr}"
    _, _, pixel = e2e.read_ppm(ppm)
    colours = []
    for x, y, radius in spots[:9]:
        # Beside the centre, off the die and the dome's glint; averaged.
        cx, cy = x0 + x + radius // 3, y0 + y + radius // 3
        block = [pixel(cx + dx, cy + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
        colours.append(classify(tuple(sum(p[i] for p in block) // 9 for i in range(3))))
    return colours


def poke(s, boardsim, offset, value):
    result = s.run([boardsim, "poke", hex(offset), hex(value)])
    assert result.returncode == 0, f"poke {offset:#x}: {result.stderr}"


def test(args):
    spots = e2e.LEDS
    assert len(spots) == 10, f"{e2e.LAYOUT_JSON}: expected ten LED positions, found {len(spots)}"
    with e2e.Session() as s:
        board = s.start_board(args.boardsim, "--view")
        window = s.wait_window(e2e.VIEW_TITLE, board)
        size = s.geometry(window)[2:]
        assert size == e2e.PHOTO_SIZE, f"view size {size}"
        shot = os.path.join(s.dir, "shot.png")
        seen = []
        assert e2e.wait_until("a dark board", lambda: led_colours(s, window, spots, shot) ==
                              ["dark"] * 9)
        poke(s, args.boardsim, 0x488, ENABLES)
        poke(s, args.boardsim, 0x508, ENABLES)
        for expected in CASES:
            poke(s, args.boardsim, 0x500, register_value(expected))

            def shows():
                seen[:] = led_colours(s, window, spots, shot)
                return seen == expected
            try:
                e2e.wait_until(f"the view to show {expected}", shows)
            except AssertionError as error:
                raise AssertionError(f"{error}; it shows {seen}") from None

        # SIGTERM ends the simulator cleanly, view and all.
        status = s.stop(board)
        assert status == 0, f"tavro-boardsim --view exited with {status} on SIGTERM"

        # No display at all: a warning, and the board serves regardless.
        board = s.start_board(args.boardsim, "--view", unset=("DISPLAY",))
        assert s.board_status(args.boardsim)["mapped"] is False
        assert not s.visible_windows(e2e.VIEW_TITLE), "a view without a display"
        output = s.output(board)
        assert "warning" in output and "display" in output, f"no warning: {output!r}"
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
    e2e.run_test(test, tools=("Xvfb", "xdotool", "import", "convert"))
