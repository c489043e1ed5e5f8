#!/usr/bin/env python3
"""Both windows, the tool's and the simulated board's view, carry the
program's icon (a red and green LED) in the sizes a desktop draws: the
_NET_WM_ICON a window manager reads."""

import e2e


def icons(s, window):
    """{(width, height): [ARGB pixels]} from the window's _NET_WM_ICON."""
    result = s.run(["xprop", "-id", str(window), "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"])
    assert result.returncode == 0, f"xprop: {result.stderr}"
    _, _, values = result.stdout.partition("=")
    numbers = [int(v) for v in values.replace(",", " ").split()]
    assert numbers, f"window {window} has no icon: {result.stdout.strip()}"
    found = {}
    while len(numbers) >= 2:
        w, h = numbers[0], numbers[1]
        found[(w, h)] = numbers[2:2 + w * h]
        numbers = numbers[2 + w * h:]
    return found


def rgb(argb):
    return (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF


def check(s, window, what, sizes=(16, 32, 48)):
    found = icons(s, window)
    for size in sizes:
        assert (size, size) in found, f"{what}: no {size} x {size} icon in {sorted(found)}"
    # The 16 px one still shows the LED: red left of its centre, green right.
    pixels = found[(16, 16)]
    r, g, b = rgb(pixels[7 * 16 + 5])
    assert r > 150 and g < 100 and b < 100, f"{what}: 16 px icon, left of the lens {(r, g, b)}"
    r, g, b = rgb(pixels[7 * 16 + 10])
    assert g > 120 and r < 100 and b < 100, f"{what}: 16 px icon, right of the lens {(r, g, b)}"


def test(args):
    with e2e.Session() as s:
        board = s.start_board(args.boardsim, "--view")
        check(s, s.wait_window(e2e.VIEW_TITLE, board), "the board's view")
        gui = s.start([args.gui])
        check(s, s.wait_window(e2e.MAIN_TITLE, gui), "the tool's window")


if __name__ == "__main__":
    e2e.run_test(test, tools=("Xvfb", "xdotool", "xprop"))
