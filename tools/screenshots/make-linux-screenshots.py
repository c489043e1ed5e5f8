#!/usr/bin/env python3
"""Remakes the Linux screenshots in docs/ from the real programs under Xvfb:

    docs/linux-with-view.png  the screen with the tool and the simulated
                              board's live view where they open, after a few
                              clicks have latched some buttons and lit their LEDs
    docs/linux-gtkwave.png    GTKWave with docs/session.gtkw on a session recorded
                              with --vcd: the bring-up, D3 green on and off, D1
                              red and green, the close
    docs/linux-rtl-trace.png  GTKWave with docs/rtl-trace.gtkw on --rtl-trace's
                              file of writes and reads (tavro-boardsim poke and
                              peek): a read whose data waits for RREADY, a write
                              whose response waits for BREADY, one whose data
                              comes after its address

    tools/screenshots/make-linux-screenshots.py [BUILD_DIR]   (default: build/linux)

Needs Xvfb, xdotool, ImageMagick and GTKWave. The screen is 1280x800, the smallest on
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
# The accesses of the RTL trace GTKWave shows, each a poke then a peek. The
# bus master's pacing is seeded, so they are paced the same each time, and
# the part shown (in ns) holds the same handshakes.
RTL_POKES = [(0x480, 0x5555), (0x480, 0xAAAA), (0x480, 0xFFFF)]
RTL_SHOWN = (140, 480)
# (LED, colour, the colours lit after it) of the session GTKWave shows.
SESSION = [(2, "green", {(2, "green")}), (2, "green", set()), (0, "red", {(0, "red")}),
           (0, "green", {(0, "red"), (0, "green")})]


def convert(s, *argv):
    result = s.run(["convert", *argv], timeout=30)
    assert result.returncode == 0, f"convert: {result.stderr.strip()}"


def gtkwave_picture(s, name, layout, command, picture):
    """GTKWave on the file `name` in the session's folder with `layout`,
    after the Tcl `command`, as docs/`picture`."""
    with open(os.path.join(s.dir, "zoom.tcl"), "w") as f:
        f.write(command + "\n")
    # From the file's folder, so that the title names the file alone.
    gtkwave = s.start(["sh", "-c", 'cd "$1" && exec gtkwave -S zoom.tcl "$2" "$3"', "sh",
                       s.dir, name, os.path.join(DOCS, layout)], name="gtkwave")
    waves = s.wait_window(f"GTKWave - {name}", gtkwave, timeout=30)
    time.sleep(1)  # its waves are drawn after the window maps
    shot = os.path.join(s.dir, "gtkwave.png")
    result = s.run(["import", "-window", str(waves), shot], timeout=30)
    assert result.returncode == 0, f"import: {result.stderr.strip()}"
    convert(s, shot, "-strip", os.path.join(DOCS, picture))
    s.stop(gtkwave)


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
        tool = s.start([gui])
        main = s.wait_window(e2e.MAIN_TITLE, tool)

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

        # A session recorded as a waveform; the tool closed (SIGTERM closes
        # it as its close box does) and the board stopped before GTKWave
        # opens the file.
        s.stop(tool)
        s.stop(board)
        board = s.start_board(boardsim, "--vcd", os.path.join(s.dir, "session.vcd"))
        tool = s.start([gui])
        main = s.wait_window(e2e.MAIN_TITLE, tool)
        time.sleep(0.5)
        for led, colour, lit in SESSION:
            s.click(main, *e2e.button_centre(led, colour))
            e2e.wait_until(f"{sorted(lit)} lit",
                           lambda: e2e.lit_colours(s.board_status(boardsim)) == lit)
            time.sleep(0.3)  # apart on the time axis
        s.stop(tool)
        s.stop(board)
        gtkwave_picture(s, "session.vcd", "session.gtkw", "gtkwave::/Time/Zoom/Zoom_Full",
                        "linux-gtkwave.png")

        board = s.start_board(boardsim, "--rtl-trace", os.path.join(s.dir, "rtl.vcd"))
        for offset, value in RTL_POKES:
            for argv in (["poke", hex(offset), hex(value)], ["peek", hex(offset)]):
                result = s.run([boardsim, *argv])
                assert result.returncode == 0, f"{argv}: {result.stderr.strip()}"
        s.stop(board)
        gtkwave_picture(s, "rtl.vcd", "rtl-trace.gtkw",
                        "gtkwave::setZoomRangeTimes %d %d" % RTL_SHOWN, "linux-rtl-trace.png")
    print(f"wrote {os.path.join(DOCS, 'linux-with-view.png')}, "
          f"{os.path.join(DOCS, 'linux-gtkwave.png')} and "
          f"{os.path.join(DOCS, 'linux-rtl-trace.png')}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "linux"))
    e2e.main(take, parser, tools=("Xvfb", "xdotool", "import", "convert", "gtkwave"))


if __name__ == "__main__":
    main()
