#!/usr/bin/env python3
"""Each way the board can fail the bring-up, set in the test driver: the
message for it, nothing sent after the request that failed, and the device
already closed while the message is shown."""

import winetest
from no_driver import check_message_box

# name, the driver's board options, the message, the requests it saw.
CASES = [
    ("wrong board", ["--board-id", "13"], "This is not TAVRO board", ["Int15Call"]),
    ("board identifier request fails", ["--fail", "Int15Call=31"], "This is not TAVRO board",
     ["Int15Call"]),
    ("no FPGA", ["--pci-id", "0x0004187D"], "FPGA PCI device not found",
     ["Int15Call", "ReadPciConfig"]),
    ("mapping refused", ["--refuse-map"], "FPGA PCI region can't be mapped into user space",
     ["Int15Call", "ReadPciConfig", "ReadPciConfig", "MapMemory"]),
    # No memory window to map: no MapMemory is sent.
    ("I/O BAR", ["--base", "0xFEB00001"], "FPGA PCI region can't be mapped into user space",
     ["Int15Call", "ReadPciConfig", "ReadPciConfig"]),
    # The driver counts requests from its start: the program's second read.
    ("base read fails",
     ["--fail", lambda served: f"ReadPciConfig:{served['ReadPciConfig'] + 2}"],
     "FPGA PCI region can't be mapped into user space",
     ["Int15Call", "ReadPciConfig", "ReadPciConfig"]),
]


def run_case(s, options, message, expected):
    served = s.status()["requests"]
    s.boardctl("configure", *[o(served) if callable(o) else o for o in options])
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
    status = s.wait_exit(program, "the program after its message was dismissed", 20)
    assert status == 0, f"exit status {status}"
    requests = [t["request"] for t in s.trace()[before:]]
    assert requests == expected, f"requests {requests}, expected {expected}"
    assert s.status()["mapped"] is False, "a window is still mapped"


def test(args):
    with winetest.WineSession(args, "bring_up_failures") as s:
        s.start_driver()
        for name, options, message, expected in CASES:
            try:
                run_case(s, options, message, expected)
            except AssertionError as error:
                raise AssertionError(f"{name}: {error}") from None


if __name__ == "__main__":
    winetest.run_test(test)
