#!/usr/bin/env python3
"""A speed button never takes the keyboard focus: after clicks on "Red LED"
of D1, then of D2, neither button has it; the form has it, as its thread's
focus window says. (Wine draws no focus rectangle until a key is pressed, so
the screen cannot show a button that kept the focus.)"""

import winetest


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
        focused = [c["text"] or c["class"] for c in winetest.controls(form) if c["focused"]]
        assert not focused, f"the focus is on {focused} after the clicks"
        assert form["focused"], "the form does not have the focus after the clicks"
        s.click_screen(form["close_box"]["x"], form["close_box"]["y"])
        code = s.wait_exit(program, "the program after the close box", 20)
        assert code == 0, f"exit status {code}"


if __name__ == "__main__":
    winetest.run_test(test)
