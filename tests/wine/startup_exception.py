#!/usr/bin/env python3
"""An exception while the main window is created, inside the real program:
with Windows' imaging codecs switched off (windowscodecs disabled, which
Wine's OleLoadPicture decodes JPEG with) the photograph cannot load. The
error box shows under the program's title (the entry point's title step
names it), with an error icon and a message
ending in a full stop; the device was never opened, and once the box is
dismissed the program exits 0."""

import winetest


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


if __name__ == "__main__":
    winetest.run_test(test)
