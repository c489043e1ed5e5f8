#!/usr/bin/env python3
"""A speed button never takes the focus: after a click it draws no dotted
focus rectangle. Two buttons clicked down in turn, "Red LED" of D1 then of D2,
must look the same pixel for pixel; a button that kept the focus after its
click would differ from the other by its rectangle."""

import os

import winetest
from winetest import e2e


def button_pixels(pixel, form, led):
    """The "Red LED" button of LED D(led+1) on the screen, as rows of pixels."""
    box = next(c for c in winetest.controls(form) if c["text"] == f"LED D{led + 1}")
    button = next(c for c in box["children"] if c["text"] == "Red LED")
    x0 = form["client"]["x"] + box["bounds"]["x"] + button["bounds"]["x"]
    y0 = form["client"]["y"] + box["bounds"]["y"] + button["bounds"]["y"]
    return [[pixel(x0 + x, y0 + y) for x in range(button["bounds"]["width"])]
            for y in range(button["bounds"]["height"])]


def test(args):
    with winetest.WineSession(args, "focus") as s:
        s.start_driver()
        program = s.start_exe()
        form = s.window(winetest.FORM_CLASS, proc=program)
        s.click_buttons(form, [(0, "red"), (1, "red")])
        form = s.window(winetest.FORM_CLASS, proc=program)
        checked = [b["checked"] for c in winetest.controls(form)
                   if c["text"] in ("LED D1", "LED D2") for b in c["children"]]
        assert checked == [True, False, True, False], f"buttons down: {checked}"

        shot = os.path.join(s.dir, "screen.ppm")
        result = s.run(["import", "-window", "root", "-depth", "8", shot], timeout=30)
        assert result.returncode == 0, f"import failed: {result.stderr.strip()}"
        _, _, pixel = e2e.read_ppm(shot)
        first, last = button_pixels(pixel, form, 0), button_pixels(pixel, form, 1)
        differing = [(x, y) for y, row in enumerate(last) for x, p in enumerate(row)
                     if p != first[y][x]]
        assert not differing, (f"the button clicked last differs from the other at "
                               f"{len(differing)} pixels, such as {differing[:5]}: a focus "
                               f"rectangle")
        s.click_screen(form["close_box"]["x"], form["close_box"]["y"])
        code = s.wait_exit(program, "the program after the close box", 20)
        assert code == 0, f"exit status {code}"


if __name__ == "__main__":
    winetest.run_test(test, tools=("Xvfb", "xdotool", "wine", "wineserver", "import"))
