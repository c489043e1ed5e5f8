#!/usr/bin/env python3
"""The leak check as the program ends, in the sanitizer build: it runs, and it
finds the program's own thread alone. It stops every thread to scan it, and a
thread of Qt's still on its way out (the X event reader, the D-Bus connection)
crashed its tracer now and then. Each way out three times: a bring-up message
dismissed (no board, a board that refuses the mapping) and the main window's
close box."""

import os
import re

import e2e

# LeakSanitizer's own account of the threads it scanned (log_threads).
SCANNED = re.compile(r"^==\d+==Processing thread (\d+)\.$", re.M)

CASES = [
    ("no board", None),
    ("mapping refused", ["--refuse-map"]),
    ("close box", []),
]
RUNS = 3


def run_case(args, options):
    with e2e.Session() as s:
        if options is not None:
            s.start_board(args.boardsim, *options)
        gui = s.start([args.gui])
        if options == []:
            window = s.wait_window(e2e.MAIN_TITLE, gui)
            e2e.wait_until("the bring-up", lambda: s.board_status(args.boardsim)["mapped"])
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
    # Every program the sessions start reports the threads its check scans.
    os.environ["LSAN_OPTIONS"] = ":".join(
        o for o in (os.environ.get("LSAN_OPTIONS"), "verbosity=1", "log_threads=1") if o)
    for name, options in CASES:
        for n in range(RUNS):
            try:
                run_case(args, options)
            except AssertionError as error:
                raise AssertionError(f"{name}, run {n + 1}: {error}") from None
            print(f"{name}, run {n + 1}: the leak check found the program alone", flush=True)


if __name__ == "__main__":
    e2e.run_test(test)
