#!/usr/bin/env python3
"""The photograph shows from the pixels the build decoded, which the program
hands its window, not from its JPEG: a copy of tavro-gpio-gui whose
photograph's bytes are not a JPEG any more, beside a qt.conf whose plugin
folder is empty, so that it finds its platform (QT_QPA_PLATFORM_PLUGIN_PATH)
but no image reader either, still opens its main window (not an error box),
brings the board up, and ends with 0 at the close box."""

import os
import shutil

import e2e
from e2e import BRING_UP, PREPARE_WRITES

PHOTO = os.path.join(os.path.dirname(e2e.LAYOUT_JSON), "breakout.jpg")


def spoil_photo(program):
    """The program's copy of the photograph, its JPEG start marker gone."""
    with open(PHOTO, "rb") as f:
        jpeg = f.read()
    with open(program, "r+b") as f:
        binary = f.read()
        at = binary.find(jpeg)
        assert at >= 0 and binary.find(jpeg, at + 1) < 0, "the photograph is not in the program once"
        f.seek(at)
        f.write(b"\0\0")


def test(args):
    with e2e.Session() as s:
        trace_path = os.path.join(s.dir, "trace.jsonl")
        s.start_board(args.boardsim, "--trace", trace_path)
        folder = os.path.join(s.dir, "bin")
        empty = os.path.join(s.dir, "no-plugins")
        os.mkdir(folder)
        os.mkdir(empty)
        gui_copy = os.path.join(folder, "tavro-gpio-gui")
        shutil.copy2(args.gui, gui_copy)
        spoil_photo(gui_copy)
        with open(os.path.join(folder, "qt.conf"), "w") as f:
            f.write(f"[Paths]\nPlugins={empty}\n")
        os.environ["QT_QPA_PLATFORM_PLUGIN_PATH"] = args.qt_platforms
        gui = s.start([gui_copy])
        window = s.wait_window(e2e.MAIN_TITLE, gui)
        size = s.geometry(window)[2:]
        assert size == e2e.CLIENT_SIZE, f"a window of {size} showed, not the main window"
        e2e.wait_until("the bring-up in the trace",
                       lambda: len(e2e.read_trace(trace_path)) >= len(BRING_UP) + PREPARE_WRITES)
        s.close_window(window)
        code = s.wait_exit(gui, "tavro-gpio-gui after the close box")
        assert code == 0, f"exit status {code}:\n{s.output(gui)}"


if __name__ == "__main__":
    e2e.run_test(test, extra=(("--qt-platforms", "Qt's platform plugin folder"),))
