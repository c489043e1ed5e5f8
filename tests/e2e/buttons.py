#!/usr/bin/env python3
"""Each of the 18 buttons, clicked where a user clicks it, lights exactly its
own colour of its own LED on the simulated board, and a second click puts it
out; closing the window releases every pin, lit or not. On the screen the
photograph is, pixel for pixel, Qt's own decode of the JPEG (the program
draws the build's decode of it), a down button stands out plainly from an up
one, and nothing of the labels hidden under the photograph shows above it."""

import os

import e2e
from e2e import ALL_PINS

BUTTONS = [(led, colour) for led in range(9) for colour in ("red", "green")]
# The least contrast ratio of the mean luminance of a down button's face to
# an up one's, as legibility guidelines ask of large text and controls.
DOWN_CONTRAST = 3.0
LABELS_TOP = 5  # the labels' top; the photograph's comes from the layout
PHOTO_JPEG = os.path.join(os.path.dirname(e2e.LAYOUT_JSON), "breakout.jpg")


def luminance(rgb):
    """Relative luminance of an 8-bit sRGB pixel."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    return (max(a, b) + 0.05) / (min(a, b) + 0.05)


def look(s, window, down, up):
    """On the screen now: the contrast of the faces of buttons `down` and
    `up`, (led, colour) each, and the colours seen in the rows between the
    labels' top and the photograph's, inside the panel's edge."""
    x0, y0, _, _ = s.geometry(window)
    pixel = s.screen_pixels("look.png")

    def face(led, colour):
        gx, gy = e2e.GROUP_BOXES[led]
        bx, by, bw, bh = e2e.RED_BUTTON if colour == "red" else e2e.GREEN_BUTTON
        left, top = x0 + gx + bx, y0 + gy + by
        shown = [luminance(pixel(x, y)) for y in range(top, top + bh)
                 for x in range(left, left + bw)]
        return sum(shown) / len(shown)

    above = {pixel(x0 + x, y0 + y) for y in range(LABELS_TOP, e2e.PHOTO[1])
             for x in range(1, e2e.CLIENT_SIZE[0] - 1)}
    return contrast(face(*down), face(*up)), above


def photo_differences(s, window, bake_image):
    """How many of the photograph's pixels on the screen differ from Qt's
    decode of the JPEG (written by tavro-bake-image --ppm)."""
    x0, y0, _, _ = s.geometry(window)
    decoded = os.path.join(s.dir, "decoded.ppm")
    result = s.run([bake_image, "--ppm", PHOTO_JPEG, decoded])
    assert result.returncode == 0, f"tavro-bake-image: {result.stderr}"
    width, height, expected = e2e.read_ppm(decoded)
    assert (width, height) == e2e.PHOTO_SIZE, f"the decode is {width} x {height}"
    pixel = s.screen_pixels("photo.png")
    left, top = x0 + e2e.PHOTO[0], y0 + e2e.PHOTO[1]
    return sum(pixel(left + x, top + y) != expected(x, y)
               for y in range(height) for x in range(width))


def test(args):
    with e2e.Session() as s:
        s.start_board(args.boardsim)
        gui = s.start([args.gui])
        window = s.wait_window(e2e.MAIN_TITLE, gui)
        # Drawn once the window maps; the board is not in it.
        seen = []

        def photo_as_decoded():
            seen[:] = [photo_differences(s, window, args.bake_image)]
            return seen[0] == 0
        try:
            e2e.wait_until("the photograph drawn as Qt decodes it", photo_as_decoded)
        except AssertionError as error:
            raise AssertionError(f"{error}: {seen[0]} pixels differ") from None

        def status():
            return s.board_status(args.boardsim)

        def lit_is(expected):
            return lambda: e2e.lit_colours(status()) == expected

        e2e.wait_until("the pins prepared",
                       lambda: status()["registers"]["0x508"] == ALL_PINS)

        for led, colour in BUTTONS:
            x, y = e2e.button_centre(led, colour)
            what = f"D{led + 1} {colour}"
            s.click(window, x, y)
            e2e.wait_until(f"{what} lit alone after its click", lit_is({(led, colour)}))
            if (led, colour) == (0, "red"):
                # Against D2's red button, up; the painting may lag the board.
                seen = []

                def looks_down():
                    seen[:] = look(s, window, (0, "red"), (1, "red"))
                    return seen[0] >= DOWN_CONTRAST
                try:
                    e2e.wait_until("a down button that stands out", looks_down)
                except AssertionError as error:
                    raise AssertionError(f"{error}: contrast {seen[0]:.2f}:1") from None
                print(f"down and up buttons: contrast {seen[0]:.2f}:1")
                assert len(seen[1]) == 1, \
                    f"above the photograph {len(seen[1])} colours show, not the panel's alone"
            s.click(window, x, y)
            e2e.wait_until(f"every LED dark after the second click on {what}", lit_is(set()))

        # All on, then the close box: the pins are released whatever they drive.
        for led, colour in BUTTONS:
            s.click(window, *e2e.button_centre(led, colour))
        e2e.wait_until("all 18 colours lit", lit_is(set(BUTTONS)))
        s.close_window(window)
        exit_status = s.wait_exit(gui, "tavro-gpio-gui after the close box")
        assert exit_status == 0, f"exit status {exit_status}"
        registers = status()["registers"]
        enables = (registers["0x488"], registers["0x508"])
        assert enables == (0, 0), f"enable registers after closing: {enables}"
        assert e2e.lit_colours(status()) == set(), "LEDs still lit after closing"


if __name__ == "__main__":
    e2e.run_test(test, tools=("Xvfb", "xdotool", "import", "convert"),
                 extra=(("--bake-image", "tavro-bake-image, for Qt's decode of the photograph"),))
