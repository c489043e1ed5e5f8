#!/usr/bin/env python3
"""Remakes the README's screenshots from the real Linux programs under Xvfb:

    docs/linux.png            the tool's window as it opens
    docs/linux-with-view.png  the screen with the tool and the simulated
                              board's live view where they open, after a few
                              clicks have latched some buttons and lit their LEDs

    tools/screenshots/make-linux-screenshots.py [BUILD_DIR]   (default: build/linux)

Needs Xvfb, xdotool and ImageMagick. The screen is 1280x800, the smallest on
which both windows are meant to be in sight. Without a window manager the
windows have no frames: the pictures show their client areas. The programs
run in an end-to-end test's session, which starts and ends them."""

import argparse
import os
import sys
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import e2e  # noqa: E402

DOCS = os.path.join(ROOT, "docs")
# (LED D1 = 0, colour): the buttons latched in the picture.
CLICKS = [(0, "red"), (1, "green"), (2, "red"), (2, "green"), (4, "green"), (5, "red"),
          (7, "red"), (7, "green")]
DESKTOP = "#30343b"  # a plain desktop behind the windows (Xvfb's is black)


def convert(s, *argv):
    result = s.run(["convert", *argv], timeout=30)
    assert result.returncode == 0, f"convert: {result.stderr.strip()}"


def take(args):
    build = os.path.abspath(args.build)
    gui = os.path.join(build, "app", "tavro-gpio-gui")
    boardsim = os.path.join(build, "sim", "boardsim", "tavro-boardsim")
    for program in (gui, boardsim):
        assert os.access(program, os.X_OK), f"{program} not built"
    with e2e.Session(screen="1280x800x24") as s:
        # The view first, as scripts/run.sh starts them: the tool opens over it.
        board = s.start_board(boardsim, "--view")
        view = s.wait_window(e2e.VIEW_TITLE, board)
        main = s.wait_window(e2e.MAIN_TITLE, s.start([gui]))
        time.sleep(0.5)  # painted
        shot = os.path.join(s.dir, "main.png")
        result = s.run(["import", "-window", str(main), shot], timeout=30)
        assert result.returncode == 0, f"import: {result.stderr.strip()}"
        convert(s, shot, "-strip", os.path.join(DOCS, "linux.png"))

        for led, colour in CLICKS:
            s.click(main, *e2e.button_centre(led, colour))
        e2e.wait_until("the clicked LEDs lit", lambda: e2e.lit_colours(
            s.board_status(boardsim)) == set(CLICKS))
        s.xdotool("mousemove", "0", "0")  # off the buttons: no hover look
        time.sleep(0.5)  # the view repaints on its next frame
        screen = s.screenshot(os.path.join(s.dir, "screen.png"))

        # The two windows as the screen shows them, on a plain desktop.
        layers = []
        for window in (view, main):
            x, y, w, h = s.geometry(window)
            layers += ["(", screen, "-crop", f"{w}x{h}+{x}+{y}", ")", "-geometry", f"+{x}+{y}",
                       "-composite"]
        convert(s, "-size", "1280x800", f"xc:{DESKTOP}", *layers, "-strip",
                os.path.join(DOCS, "linux-with-view.png"))
    print(f"wrote {os.path.join(DOCS, 'linux.png')} and "
          f"{os.path.join(DOCS, 'linux-with-view.png')}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "linux"))
    e2e.main(take, parser, tools=("Xvfb", "xdotool", "import", "convert"))


if __name__ == "__main__":
    main()
