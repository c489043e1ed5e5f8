#!/usr/bin/env python3
"""Each way the board can fail the bring-up, set in the test driver: the
message for it, nothing sent after the request that failed, and the device
already closed while the message is shown."""

import winetest

# name, the driver's board options ("Name:N": the program's Nth request of
# that kind fails), the message, the requests it saw.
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
    ("base read fails", ["--fail", "ReadPciConfig:2"],
     "FPGA PCI region can't be mapped into user space",
     ["Int15Call", "ReadPciConfig", "ReadPciConfig"]),
]


def test(args):
    with winetest.WineSession(args, "bring_up_failures") as s:
        s.start_driver()
        for name, options, message, expected in CASES:
            try:
                winetest.bring_up_failure(s, options, message, expected)
            except AssertionError as error:
                raise AssertionError(f"{name}: {error}") from None


if __name__ == "__main__":
    winetest.run_test(test)
