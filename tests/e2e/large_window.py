#!/usr/bin/env python3
"""The window's place on a 1280 x 800 screen: centred where it fits; where it
does not (QT_SCALE_FACTOR=2 makes it 1632 x 938 pixels), at the screen's top
left corner rather than centred off it with its title bar out of reach."""

import e2e

SCREEN = (1280, 800)

# (QT_SCALE_FACTOR, the window's place and size on the screen)
CASES = [
    ("1", ((SCREEN[0] - e2e.CLIENT_SIZE[0]) // 2, (SCREEN[1] - e2e.CLIENT_SIZE[1]) // 2,
           *e2e.CLIENT_SIZE)),
    ("2", (0, 0, 2 * e2e.CLIENT_SIZE[0], 2 * e2e.CLIENT_SIZE[1])),
]


def test(args):
    with e2e.Session(screen=f"{SCREEN[0]}x{SCREEN[1]}x24") as s:
        s.start_board(args.boardsim)
        for scale, expected in CASES:
            gui = s.start([args.gui], name=f"scale-{scale}",
                          extra_env={"QT_SCALE_FACTOR": scale})
            window = s.wait_window(e2e.MAIN_TITLE, gui)
            placed = s.geometry(window)
            s.close_window(window)
            code = s.wait_exit(gui, f"the program at scale {scale}, closed")
            assert placed == expected, f"at scale {scale} the window is at {placed}, " \
                                       f"expected {expected}"
            assert code == 0, f"exit status {code} at scale {scale}"


if __name__ == "__main__":
    e2e.run_test(test)
