#!/usr/bin/env python3
"""An exception while the main window is created, inside the real program:
with Windows' imaging codecs switched off (windowscodecs disabled, which
Wine's OleLoadPicture decodes JPEG with) the photograph cannot load. The
error box shows under the program's title (the entry point's title step
names it), with an error icon and a message
ending in a full stop; the device was never opened, and once the box is
dismissed the program exits 0.

Then one from a click handler, in a form of the GUI classes whose latching
button throws: the same display at each click, the button latched all the
same (down, then up), the event loop going on; a string asked for more
than it can hold shows the standard library's own message the same way, and
a throw of no exception class (an int) shows as an unknown exception, the
program going on; and exit 0 at the close box."""

import winetest
from winetest import e2e


def test(args):
    with winetest.WineSession(args, "startup_exception") as s:
        s.start_driver()
        opened = s.handles()["opened"]
        program = s.start_exe(dll_overrides="windowscodecs=d")
        box = s.window(winetest.DIALOG_CLASS, proc=program)
        winetest.check_message_box(
            box, "The picture of Image1 is not a JPEG image the system can read.", icon=True)
        s.main_window_hidden("the error box")
        s.dismiss_and_exit(program, box, "its error box")
        # Besides the program's (none), the handle of the first count.
        opens = s.handles()["opened"] - opened - 1
        assert opens == 0, f"device opened {opens} times"
        assert s.trace() == [], "requests reached the driver"

        program = s.start_exe(args.click_test, name="click_test")

        def click_for_box(x, y, message):
            """The form after a click whose handler threw, once its box is gone."""
            s.click_client(s.window(winetest.FORM_CLASS, proc=program), x, y)
            box = s.window(winetest.DIALOG_CLASS, proc=program)
            winetest.check_message_box(box, message, icon=True)
            s.dismiss(box)
            e2e.wait_until("the error box gone", lambda: s.wine(
                [args.wintool, "window", winetest.DIALOG_CLASS, winetest.MAIN_TITLE, "0"],
                check=False).returncode != 0)
            return s.window(winetest.FORM_CLASS, proc=program)

        for down in (True, False):
            form = click_for_box(100, 50, "The handler failed.")
            checked = [c["checked"] for c in winetest.controls(form)]
            assert checked == [down, False, False], f"buttons down after the click: {checked}"
        form = click_for_box(100, 82, "basic_string::_M_create.")
        form = click_for_box(100, 112, "Unknown exception.")
        s.click_screen(form["close_box"]["x"], form["close_box"]["y"])
        code = s.wait_exit(program, "the click test after the close box", 20)
        assert code == 0, f"exit status {code}"


if __name__ == "__main__":
    winetest.run_test(test)
