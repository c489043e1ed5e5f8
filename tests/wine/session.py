#!/usr/bin/env python3
"""A whole session with the test driver, as a user has it: the window as the
system sees it (style, client size, place on the screen, every control), the
photograph painted, the program's icon on the window, the bring-up, each of
the 18 buttons clicked once lighting exactly its own colour, then the close
box: the pins released, the window unmapped and the device closed, in that
order, and exit status 0. Last, the fonts the controls draw with, as the
program's own window reads them: Tahoma of character height 13 in every
group box and button."""

import json
import os
import subprocess

import winetest
from winetest import e2e
from e2e import ALL_PINS, BRING_UP, ENABLE_REGISTERS, PREPARE_WRITES, RELEASE_WRITES
import window_icons  # beside e2e, on the path winetest gives

WS_CAPTION, WS_SYSMENU = 0x00C00000, 0x00080000
WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX = 0x00040000, 0x00020000, 0x00010000
SCREEN = (1024, 768)
PHOTO = e2e.PHOTO


def expected_controls():
    """The panel's windowed controls, in creation order: (class, text, bounds,
    children)."""
    boxes = []
    for n, (left, top) in enumerate(e2e.GROUP_BOXES):
        buttons = [("Button", "Red LED", e2e.RED_BUTTON, []),
                   ("Button", "Green LED", e2e.GREEN_BUTTON, [])]
        boxes.append(("Button", f"LED D{n + 1}", (left, top) + e2e.GROUP_BOX_SIZE, buttons))
    return [("TavroPanel", "", (0, 0) + winetest.CLIENT_SIZE, boxes)]


def shape(node):
    b = node["bounds"]
    return (node["class"], node["text"], (b["x"], b["y"], b["width"], b["height"]),
            [shape(c) for c in node["children"]])


def check_window(form):
    style = form["style"]
    assert style & WS_CAPTION == WS_CAPTION and style & WS_SYSMENU, f"style {style:#x}"
    extra = style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
    assert not extra, f"sizeable frame or minimise/maximise boxes: {extra:#x}"
    client = form["client"]
    assert (client["width"], client["height"]) == winetest.CLIENT_SIZE, f"client {client}"
    frame = form["frame"]
    for axis, size, screen in (("x", "width", SCREEN[0]), ("y", "height", SCREEN[1])):
        centred = (screen - frame[size]) // 2
        assert abs(frame[axis] - centred) <= 1, f"frame {frame} not centred on {SCREEN}"
    actual = [shape(c) for c in form["children"]]
    assert actual == expected_controls(), f"controls:\n{actual}"
    assert form["close_box"] is not None, "no close box in the caption"


def check_photo(s, form, photo):
    """The photograph as the system decoded and painted it, against the same
    JPEG decoded by ImageMagick (decoders differ by a little, not by a picture)."""
    shot = os.path.join(s.dir, "screen.ppm")
    result = s.run(["import", "-window", "root", "-depth", "8", shot], timeout=30)
    assert result.returncode == 0, f"import failed: {result.stderr.strip()}"
    reference = os.path.join(s.dir, "photo.ppm")
    subprocess.run(["convert", photo, "-depth", "8", reference], check=True, timeout=30)
    _, _, screen = e2e.read_ppm(shot)
    width, height, ref = e2e.read_ppm(reference)
    assert (width, height) == PHOTO[2:], f"photograph is {width}x{height}"
    ox, oy = form["client"]["x"] + PHOTO[0], form["client"]["y"] + PHOTO[1]
    total = count = 0
    for y in range(0, height, 3):
        for x in range(0, width, 3):
            total += sum(abs(a - b) for a, b in zip(screen(ox + x, oy + y), ref(x, y)))
            count += 3
    mean = total / count
    assert mean < 12, f"the window's photograph differs from the JPEG by {mean:.1f} per channel"


def check_fonts(s, fonts_test):
    """The program's window with an entry point that reads its controls'
    fonts (another process cannot): the layout's font for each, its
    character height being the size asked for (the cell is taller)."""
    result = s.wine([fonts_test])
    fonts = [json.loads(line) for line in result.stdout.splitlines() if line.strip()]
    texts = [f["text"] for f in fonts]
    expected = [text for n in range(9) for text in (f"LED D{n + 1}", "Red LED", "Green LED")]
    assert texts == expected, f"fonts read for {texts}"
    wrong = [f for f in fonts if (f["face"], f["character_height"]) != ("Tahoma", 13)]
    assert not wrong, f"not Tahoma of character height 13: {wrong}"


def lit(status):
    return {(int(name[1:]) - 1, colour) for name, led in status["leds"].items()
            for colour in ("red", "green") if led[colour]}


def test(args):
    with winetest.WineSession(args, "session") as s:
        s.start_driver()
        program = s.start_exe()
        form = s.window(winetest.FORM_CLASS, proc=program)
        check_window(form)
        # The program's icon on its window, as Wine hands it to X: the big
        # and the small size of the class icon.
        window_icons.check(s, s.wait_window(winetest.MAIN_TITLE, program), "the window",
                           sizes=(16, 32))
        check_photo(s, form, args.photo)

        requests = [t["request"] for t in s.trace()]
        assert requests == BRING_UP + ["WriteMemory"] * PREPARE_WRITES, \
            f"bring-up requests {requests}"
        status = s.status()
        assert status["mapped"] and not lit(status), f"after bring-up: {status}"
        assert [status["registers"][f"{r:#x}"] for r in ENABLE_REGISTERS] == [ALL_PINS] * 2, status

        # Each button once, D1 red first: each click lights its colour only.
        expected = set()
        for led in range(9):
            for colour in ("red", "green"):
                s.click_client(form, *e2e.button_centre(led, colour))
                expected.add((led, colour))
                status = e2e.wait_until(
                    f"the click on D{led + 1} {colour}",
                    lambda: (lambda st: st if st["requests"]["ReadMemory"] == len(expected)
                             else None)(s.status()))
                assert lit(status) == expected, f"after D{led + 1} {colour}: {lit(status)}"

        # The keyboard works no button, the one clicked last included (a
        # system button with the focus would act). The click after the keys shows, by the
        # count of reads, whether they did anything (events arrive in order).
        s.xdotool("key", "space", "Tab", "space", "Return")
        s.click_client(form, *e2e.button_centre(0, "red"))
        status = e2e.wait_until(
            "the click after the keys",
            lambda: (lambda st: st if st["requests"]["ReadMemory"] >= 19 else None)(s.status()))
        assert status["requests"]["ReadMemory"] == 19, "a key worked a button"
        assert lit(status) == expected - {(0, "red")}, f"after the keys: {lit(status)}"
        s.click_client(form, *e2e.button_centre(0, "red"))
        e2e.wait_until(
            "D1 red back on",
            lambda: (lambda st: st if st["requests"]["ReadMemory"] == 20 else None)(s.status()))

        after_clicks = s.window(winetest.FORM_CLASS, proc=program)
        checked = [b["checked"] for c in winetest.controls(after_clicks)
                   if c["text"].startswith("LED D") for b in c["children"]]
        assert checked == [True] * 18, f"buttons down: {checked}"

        before_close = len(s.trace())
        s.click_screen(form["close_box"]["x"], form["close_box"]["y"])
        code = s.wait_exit(program, "the program after the close box", 20)
        assert code == 0, f"exit status {code}"

        trace = s.trace()
        shutdown = trace[before_close:]
        names = [t["request"] for t in shutdown]
        assert names == ["WriteMemory"] * RELEASE_WRITES + ["UnmapMemory"], \
            f"shutdown requests {names}"
        offsets = {t["window_offset"] for t in shutdown[:RELEASE_WRITES]}
        assert offsets == set(ENABLE_REGISTERS), f"release writes to {sorted(offsets)}"
        mapping = next(t for t in trace if t["request"] == "MapMemory")
        unmap = shutdown[-1]
        assert (unmap["window"], unmap["length"]) == (mapping["window"], 2048), unmap
        assert all(t["status"] == 0 for t in trace), "a request failed"
        status = s.status()
        assert [status["registers"][f"{r:#x}"] for r in ENABLE_REGISTERS] == [0, 0], status
        assert status["mapped"] is False, "still mapped"
        handles = s.handles()
        assert handles["open"] == 0, "the device is still open"
        # The driver opened the program's process once, for all of its copies,
        # and closed it with the device.
        processes = handles["processes"]
        assert (processes["opened"], processes["open"]) == (1, 0), f"processes: {processes}"

        check_fonts(s, args.fonts_test)


if __name__ == "__main__":
    winetest.run_test(test, tools=("Xvfb", "xdotool", "wine", "wineserver", "import", "convert"))
