#!/usr/bin/env python3
"""A speed button that is down looks down: on the screen, the face of each
button latched by a click differs plainly from that of a button that is up,
and all buttons in one state look alike (whatever the common controls'
version draws them with)."""

import os

import winetest
from winetest import e2e

CLICKS = [(0, "red"), (3, "green"), (8, "red"), (5, "green")]
# The least mean difference per channel between a down and an up button, and
# the most between two in the same state.
APART = 12
ALIKE = 2


def button_pixels(pixel, form, led, colour):
    """The pixels of a button, edges included (a sunken edge is part of the look)."""
    gx, gy = e2e.GROUP_BOXES[led]
    bx, by, bw, bh = e2e.RED_BUTTON if colour == "red" else e2e.GREEN_BUTTON
    x0, y0 = form["client"]["x"] + gx + bx, form["client"]["y"] + gy + by
    return [pixel(x, y) for y in range(y0, y0 + bh) for x in range(x0, x0 + bw)]


def distance(a, b):
    """Mean difference per channel of two pictures of the same size."""
    return sum(abs(x - y) for p, q in zip(a, b) for x, y in zip(p, q)) / (3 * len(a))


def test(args):
    with winetest.WineSession(args, "latched_look") as s:
        s.start_driver()
        program = s.start_exe()
        form = s.window(winetest.FORM_CLASS, proc=program)
        s.click_buttons(form, CLICKS)
        s.click_screen(0, 0)  # the pointer off the buttons: no hover look
        shot = os.path.join(s.dir, "screen.ppm")

        def buttons():
            result = s.run(["import", "-window", "root", "-depth", "8", shot], timeout=30)
            assert result.returncode == 0, f"import failed: {result.stderr.strip()}"
            _, _, pixel = e2e.read_ppm(shot)
            return {(led, colour): button_pixels(pixel, form, led, colour)
                    for led in range(9) for colour in ("red", "green")}

        # Painting settles after the last click: take the picture until two agree.
        seen = []

        def settled():
            seen.append(buttons())
            return len(seen) > 1 and seen[-1] == seen[-2]
        e2e.wait_until("the window's painting to settle", settled, timeout=10, interval=0.3)
        shown = seen[-1]
        # Buttons with the same caption compared, pixel by pixel.
        for colour in ("red", "green"):
            down = [shown[(led, colour)] for led in range(9) if (led, colour) in CLICKS]
            up = [shown[(led, colour)] for led in range(9) if (led, colour) not in CLICKS]
            closest = min(distance(d, u) for d in down for u in up)
            assert closest > APART, \
                f"a down {colour} button looks like an up one: {closest:.1f} apart"
            for group, name in ((down, "down"), (up, "up")):
                spread = max(distance(a, b) for a in group for b in group)
                assert spread < ALIKE, \
                    f"{name} {colour} buttons differ among themselves by {spread:.1f}"
            print(f"{colour}: down and up {closest:.1f} apart")

if __name__ == "__main__":
    winetest.run_test(test, tools=("Xvfb", "xdotool", "wine", "wineserver", "import"))
