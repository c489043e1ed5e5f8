#!/usr/bin/env python3
"""The leak check as the program ends, in the sanitizer build: it runs, and it
finds the program's own thread alone. It stops every thread to scan it, and a
thread of Qt's still on its way out (the X event reader, the D-Bus connection)
crashed its tracer now and then. Each way out three times: a bring-up message
dismissed (no board, a board that refuses the mapping), the main window's
close box, and the close box once the board has died under the program.

The programs run on two processors, as CI's do. There the block of libjpeg's
thread-local data (Qt's JPEG plugin loads it) often started 16 bytes into a
page, where the sanitizer takes the bytes before it for its bounds: the check
then crashed scanning that range, alone or not."""

import os
import re
import signal

import e2e

# LeakSanitizer's own account of the threads it scanned (log_threads).
SCANNED = re.compile(r"^==\d+==Processing thread (\d+)\.$", re.M)

# (name, the board's options or None for no board, how the program ends)
CASES = [
    ("no board", None, "message"),
    ("mapping refused", ["--refuse-map"], "message"),
    ("close box", [], "close box"),
    ("board killed, close box", [], "board killed"),
]
RUNS = 3


def run_case(args, options, way):
    with e2e.Session() as s:
        if options is not None:
            board = s.start_board(args.boardsim, *options)
        gui = s.start([args.gui])
        if way != "message":
            window = s.wait_window(e2e.MAIN_TITLE, gui)
            e2e.wait_until("the bring-up", lambda: s.board_status(args.boardsim)["mapped"])
            if way == "board killed":
                os.kill(board.pid, signal.SIGKILL)
                board.wait(10)
                s.click(window, *e2e.button_centre(2, "green"))  # a request that fails
            s.close_window(window)
            code = s.wait_exit(gui, "tavro-gpio-gui after the close box")
            assert code == 0, f"exit status {code}"
        else:
            s.dismiss_message(gui, "a message box")
        out = s.output(gui)
        scanned = SCANNED.findall(out)
        assert scanned, "no leak check ran as the program ended:\n" + out[-3000:]
        assert set(scanned) == {str(gui.pid)}, (
            f"the leak check found threads {scanned} beside the program's own ({gui.pid}):\n"
            + out[-3000:])


def test(args):
    # Two processors, which every program the sessions start inherits.
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
    # Every program the sessions start reports the threads its check scans.
    os.environ["LSAN_OPTIONS"] = ":".join(
        o for o in (os.environ.get("LSAN_OPTIONS"), "verbosity=1", "log_threads=1") if o)
    # Passed: the leak check found the program alone.
    e2e.run_rows([(f"{name}, run {n + 1}", options, way)
                  for name, options, way in CASES for n in range(RUNS)],
                 lambda name, options, way: run_case(args, options, way),
                 lambda name, *_: f"{name}:")


if __name__ == "__main__":
    e2e.run_test(test)
