#!/usr/bin/env python3
"""No driver installed: the program's first message, in a box captioned like
the program with only an OK button and no icon, and exit status 0 once it is
dismissed. The main window never shows."""

import winetest

NO_DRIVER = "Can't open Bivrax Device\r\nYou have to install Bivrax Driver"


def test(args):
    with winetest.WineSession(args, "no_driver") as s:
        program = s.start_exe()
        box = s.window(winetest.DIALOG_CLASS, proc=program)
        winetest.check_message_box(box, NO_DRIVER)
        s.main_window_hidden("the message")
        s.dismiss_and_exit(program, box, "its message")


if __name__ == "__main__":
    winetest.run_test(test)
