#!/usr/bin/env python3
"""An exception while the main window is created, inside the real program:
a copy of tavro-gpio-gui whose photograph's bytes are not a JPEG any more
(the build's decode of them stands for the bytes it was made from only),
beside a qt.conf whose plugin folder is empty, so that it finds its platform
(QT_QPA_PLATFORM_PLUGIN_PATH) but no JPEG reader either: the photograph
cannot load. The error box shows under the program's title (the entry
point's title step names it) and no request reaches the board; once it is
dismissed the program exits 0."""

import os
import shutil

import e2e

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
        s.dismiss_message(gui, "the error box")
        requests = [t["request"] for t in e2e.read_trace(trace_path)]
        assert requests == [], f"requests after the exception: {requests}"


if __name__ == "__main__":
    e2e.run_test(test, extra=(("--qt-platforms", "Qt's platform plugin folder"),))
