#!/usr/bin/env python3
"""The fault matrix's bring-up rows (tests/e2e/fault_matrix.py) with the
Windows program and the test driver: the message for each, nothing sent after
the failed step, the device opened once and closed before the message shows,
exit 0 once it is dismissed."""

import re

import winetest
from no_driver import check_message_box

import fault_matrix  # noqa: E402  (from tests/e2e, which winetest puts on the path)


def options_now(options, served):
    """The row's options for a driver that has served `served` so far: it
    counts each kind of request from its start, so the Nth is after those."""
    out = []
    for option in options:
        m = re.fullmatch(r"(\w+):(\d+)", option)
        out.append(f"{m[1]}:{served[m[1]] + int(m[2])}" if m else option)
    return out


def run_row(s, options, message, expected):
    s.boardctl("configure", *options_now(options, s.status()["requests"]))
    before = len(s.trace())
    opened = s.handles()["opened"]
    program = s.start_exe()
    box = s.window(winetest.DIALOG_CLASS, proc=program)
    check_message_box(box, message)
    handles = s.handles()
    # Besides the program's, the handle of the control tool's first count.
    opens = handles["opened"] - opened - 1
    assert opens == 1, f"device opened {opens} times"
    assert handles["open"] == 0, "the device is still open while the message is shown"
    s.dismiss(box)
    code = s.wait_exit(program, "the program after its message was dismissed", 20)
    assert code == 0, f"exit status {code}"
    requests = [t["request"] for t in s.trace()[before:]]
    assert requests == expected, f"requests {requests}, expected {expected}"
    assert s.status()["mapped"] is False, "a window is still mapped"


def test(args):
    failed = []
    with winetest.WineSession(args, "fault_matrix") as s:
        s.start_driver()
        for name, options, message, expected in fault_matrix.BRING_UP_FAILURES:
            try:
                run_row(s, options, message, expected)
                outcome = "passed"
            except AssertionError as error:
                outcome = f"FAILED: {error}"
                failed.append(name)
            print(f"{name:35} {' '.join(options):28} {message:50} {outcome}", flush=True)
    rows = len(fault_matrix.BRING_UP_FAILURES)
    print(f"{rows - len(failed)} of {rows} scenarios passed")
    assert not failed, f"failed: {', '.join(failed)}"


if __name__ == "__main__":
    winetest.run_test(test)
