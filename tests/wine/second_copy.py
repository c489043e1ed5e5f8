#!/usr/bin/env python3
"""One copy at a time, on a screen smaller than the window. The window, too
large to centre on an 800 x 480 screen, starts at the screen's top left
corner with its caption on the screen. A second copy started while one runs
leaves the driver alone (it opens no device and sends no request, so the
running copy's latched pins and enables stay as they are), brings the running
copy's window to the front and exits 0; the running copy's next click still
works. A copy killed outright blocks no later start. While a copy shows a
message box over its window, a second copy brings the box to the front,
not the window it holds: the click test's form, whose button throws, runs
under the program's title as such a copy."""

import winetest
from winetest import e2e
from e2e import ALL_PINS

SCREEN = (800, 480)


def test(args):
    with winetest.WineSession(args, "second_copy", screen=f"{SCREEN[0]}x{SCREEN[1]}x24") as s:
        s.start_driver()
        first = s.start_exe(name="first")
        form = s.window(winetest.FORM_CLASS, proc=first)
        frame = form["frame"]
        assert frame["width"] > SCREEN[0] and frame["height"] > SCREEN[1], \
            f"frame {frame} fits the screen {SCREEN}: the test proves nothing"
        assert (frame["x"], frame["y"]) == (0, 0), f"frame {frame} on a screen of {SCREEN}"
        s.click_buttons(form, [(0, "red")])

        # Another program's window in front, so that coming to the front shows.
        other = s.start_exe("notepad", name="notepad")
        e2e.wait_until("another window in front",
                       lambda: not s.window(winetest.FORM_CLASS, proc=first)["foreground"])

        before, trace, opened = s.status(), len(s.trace()), s.handles()["opened"]
        second = s.start_exe(name="second")
        code = s.wait_exit(second, "the second copy", 20)
        assert code == 0, f"the second copy exited with {code}"
        new = s.trace()[trace:]
        assert not new, f"requests from the second copy: {[t['request'] for t in new]}"
        after = s.status()
        assert after["registers"] == before["registers"], \
            f"registers {before['registers']} became {after['registers']}"
        # Each of the control tool's queries opens the device once itself
        # (the trace, the status and this one).
        opens = s.handles()["opened"] - opened - 3
        assert opens == 0, f"the device was opened {opens} times meanwhile"
        e2e.wait_until("the running copy's window in front",
                       lambda: s.window(winetest.FORM_CLASS, proc=first)["foreground"])
        s.stop(other)

        form = s.window(winetest.FORM_CLASS, proc=first)
        s.click_client(form, *e2e.button_centre(0, "green"))
        e2e.wait_until("the running copy's next click",
                       lambda: s.status()["requests"]["ReadMemory"] == 2)
        assert e2e.lit_colours(s.status()) == {(0, "red"), (0, "green")}, "D1 not red and green"

        first.kill()
        s.wait_exit(first, "the killed copy", 20)
        third = s.start_exe(name="third")
        form = s.window(winetest.FORM_CLASS, proc=third)
        e2e.wait_until("the pins prepared again",
                       lambda: s.status()["requests"]["MapMemory"] == 2 and
                       s.status()["registers"]["0x508"] == ALL_PINS)
        s.click_screen(form["close_box"]["x"], form["close_box"]["y"])
        code = s.wait_exit(third, "the copy after the killed one, closed", 20)
        assert code == 0, f"exit status {code}"

        thrower = s.start_exe(args.click_test, name="click_test")
        s.click_client(s.window(winetest.FORM_CLASS, proc=thrower), 100, 50)
        box = s.window(winetest.DIALOG_CLASS, proc=thrower)
        other = s.start_exe("notepad", name="notepad_over_box")
        e2e.wait_until("another window in front of the message box",
                       lambda: not s.window(winetest.DIALOG_CLASS, proc=thrower)["foreground"])
        second = s.start_exe(name="second_over_box")
        code = s.wait_exit(second, "the second copy while a message box shows", 20)
        assert code == 0, f"the second copy exited with {code}"
        e2e.wait_until("the running copy's message box in front",
                       lambda: s.window(winetest.DIALOG_CLASS, proc=thrower)["foreground"])
        s.stop(other)
        s.dismiss(box)
        form = s.window(winetest.FORM_CLASS, proc=thrower)
        s.click_screen(form["close_box"]["x"], form["close_box"]["y"])
        code = s.wait_exit(thrower, "the click test, closed", 20)
        assert code == 0, f"exit status {code}"


if __name__ == "__main__":
    winetest.run_test(test)
