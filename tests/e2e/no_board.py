#!/usr/bin/env python3
"""Bring-up failures as a user meets them: a message box captioned like the
program, dismissed with Return, after which the program exits 0. Without a
simulator the box holds the first message, the only one of two lines, and
the program says on stderr which socket it looked for and how to start a
board there."""

import os

import e2e

# name, simulator options (None: no simulator), the requests the board saw.
CASES = [
    ("no simulator", None, None),
    ("wrong board", ["--board-id", "13"], ["Int15Call"]),
    ("no FPGA", ["--pci-id", "0x0004187D"], ["Int15Call", "ReadPciConfig"]),
    ("mapping refused", ["--refuse-map"],
     ["Int15Call", "ReadPciConfig", "ReadPciConfig", "MapMemory"]),
    # No memory window to map: nothing is asked of the driver after the base.
    ("I/O BAR", ["--base", "0xFEB00001"], ["Int15Call", "ReadPciConfig", "ReadPciConfig"]),
    ("base read fails", ["--fail", "ReadPciConfig:2"],
     ["Int15Call", "ReadPciConfig", "ReadPciConfig"]),
]


def run_case(args, options, expected_requests):
    with e2e.Session() as s:
        trace_path = os.path.join(s.dir, "trace.jsonl")
        if options is not None:
            s.start_board(args.boardsim, "--trace", trace_path, *options)
        gui = s.start([args.gui])
        size = s.dismiss_message(gui, "a message box")
        if options is None:
            # On stderr, once: where the board was looked for, how to start one.
            socket = s.board_socket()
            said = s.output(gui)
            assert said.count(socket) == 1 and "tavro-boardsim --view" in said, \
                f"what the program said:\n{said}"
        else:
            requests = [t["request"] for t in e2e.read_trace(trace_path)]
            assert requests == expected_requests, f"requests: {requests}"
            board = s.board_status(args.boardsim)
            assert board["mapped"] is False, f"still mapped after the failure: {board}"
        return size


def test(args):
    heights = {}
    for name, options, expected_requests in CASES:
        try:
            heights[name] = run_case(args, options, expected_requests)[1]
        except AssertionError as error:
            raise AssertionError(f"{name}: {error}") from None
    # The two-line text makes its box taller than every one-line message's.
    others = max(h for name, h in heights.items() if name != "no simulator")
    assert heights["no simulator"] > others, f"message box heights {heights}"


if __name__ == "__main__":
    e2e.run_test(test)
