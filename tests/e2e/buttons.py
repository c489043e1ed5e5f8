#!/usr/bin/env python3
"""Each of the 18 buttons, clicked where a user clicks it, lights exactly its
own colour of its own LED on the simulated board, and a second click puts it
out; closing the window releases every pin, lit or not."""

import e2e

ALL_PINS = 0x3FFFF
BUTTONS = [(led, colour) for led in range(9) for colour in ("red", "green")]


def test(args):
    with e2e.Session() as s:
        s.start_board(args.boardsim)
        gui = s.start([args.gui])
        window = s.wait_window(e2e.MAIN_TITLE, gui)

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
    e2e.run_test(test)
