#!/usr/bin/env python3
"""No driver installed: the program's first message, in a box captioned like
the program with only an OK button and no icon, and exit status 0 once it is
dismissed. The main window never shows."""

import winetest

NO_DRIVER = "Can't open Bivrax Device\r\nYou have to install Bivrax Driver"


def check_message_box(box, text, icon=False):
    assert box["title"] == winetest.MAIN_TITLE, f"caption {box['title']!r}"
    statics = [c for c in box["children"] if c["class"].lower() == "static" and c["visible"]]
    texts = [c["text"] for c in statics if c["text"]]
    assert texts == [text], f"message texts {texts}, expected {[text]}"
    buttons = [c["text"].replace("&", "") for c in box["children"]
               if c["class"].lower() == "button" and c["visible"]]
    assert buttons == ["OK"], f"buttons {buttons}"
    icons = [c for c in statics if c["icon"]]
    assert bool(icons) == icon, f"icon shown: {bool(icons)}, expected {icon}"


def test(args):
    with winetest.WineSession(args, "no_driver") as s:
        program = s.start_exe()
        box = s.window(winetest.DIALOG_CLASS, proc=program)
        check_message_box(box, NO_DRIVER)
        shown = s.wine([args.wintool, "window", winetest.FORM_CLASS, winetest.MAIN_TITLE, "0"],
                       check=False)
        assert shown.returncode != 0, "the main window is visible behind the message"
        s.dismiss(box)
        status = s.wait_exit(program, "the program after its message was dismissed", 20)
        assert status == 0, f"exit status {status}"


if __name__ == "__main__":
    winetest.run_test(test)
