#!/usr/bin/env python3
"""The fault matrix on the real programs: no board at all, each of the six
requests failing at its first and at a later occurrence (where that falls in
the bring-up, in a click or at the close), and each way the board can
differ, in a whole session of its own: start, two clicks, the close box. For
every scenario: no crash and no hang, exit 0; the specified message (a box
captioned like the program, dismissed with Return) or silence; nothing sent
after a failed bring-up step; the device opened and closed exactly once.
With no board the program also says once on stderr which socket it looked
for and how to start a board there, and its box, of two lines, is taller
than every other message's. The table's board rows are shared with the Wine
test of the bring-up (tests/wine/fault_matrix_bring_up.py)."""

import os

import e2e
from e2e import BRING_UP, PREPARE_WRITES, RELEASE_WRITES

NO_DEVICE = "Can't open Bivrax Device"  # and a second line
NOT_TAVRO = "This is not TAVRO board"
NO_FPGA = "FPGA PCI device not found"
NO_MAPPING = "FPGA PCI region can't be mapped into user space"

CLICKS = [(0, "red"), (1, "green")]  # each one ReadMemory and one WriteMemory

# name, simulator options (None: no simulator), the message (None: silence,
# the session goes on), the requests the board sees when bring-up fails.
NO_BOARD = "no board"
SCENARIOS = [
    (NO_BOARD, None, NO_DEVICE, None),
    ("Int15Call fails, first", ["--fail", "Int15Call:1"], NOT_TAVRO, BRING_UP[:1]),
    ("Int15Call fails, second (never sent)", ["--fail", "Int15Call:2"], None, None),
    ("ReadPciConfig fails, identity", ["--fail", "ReadPciConfig:1"], NO_FPGA, BRING_UP[:2]),
    ("ReadPciConfig fails, base", ["--fail", "ReadPciConfig:2"], NO_MAPPING, BRING_UP[:3]),
    ("MapMemory fails, first", ["--fail", "MapMemory:1"], NO_MAPPING, BRING_UP),
    ("MapMemory fails, second (never sent)", ["--fail", "MapMemory:2"], None, None),
    ("WriteMemory fails, first prepare write", ["--fail", "WriteMemory:1"], None, None),
    ("WriteMemory fails, a later prepare write", ["--fail", "WriteMemory:40"], None, None),
    ("WriteMemory fails, in a click", ["--fail", f"WriteMemory:{PREPARE_WRITES + 1}"], None,
     None),
    ("WriteMemory fails, at the close",
     ["--fail", f"WriteMemory:{PREPARE_WRITES + len(CLICKS) + 1}"], None, None),
    ("ReadMemory fails, first click", ["--fail", "ReadMemory:1"], None, None),
    ("ReadMemory fails, second click", ["--fail", "ReadMemory:2"], None, None),
    ("UnmapMemory fails, at the close", ["--fail", "UnmapMemory:1"], None, None),
    ("UnmapMemory fails, second (never sent)", ["--fail", "UnmapMemory:2"], None, None),
    ("another board", ["--board-id", "13"], NOT_TAVRO, BRING_UP[:1]),
    ("another PCI identity", ["--pci-id", "0x0004187D"], NO_FPGA, BRING_UP[:2]),
    ("an I/O BAR", ["--base", "0xFEB00001"], NO_MAPPING, BRING_UP[:3]),
    ("a prefetchable BAR", ["--base", "0xFEB00008"], None, None),
    ("a base of 0", ["--base", "0"], None, None),
    ("mapping refused", ["--refuse-map"], NO_MAPPING, BRING_UP),
]

# The rows whose board fails the bring-up, for the Wine test.
BRING_UP_FAILURES = [row for row in SCENARIOS if row[1] is not None and row[2] is not None]


class Board:
    """The simulator's status, counting the test's own connections: the one
    that found it serving, then each status command's, which has closed by
    the next."""

    def __init__(self, s, boardsim):
        self.s, self.boardsim, self.connections = s, boardsim, 1

    def status(self):
        self.connections += 1
        return self.s.board_status(self.boardsim)

    def program_handles(self):
        """(opened, closed) by everything but the test's own connections."""
        handles = self.status()["handles"]
        others = self.connections
        return handles["opened"] - others, handles["closed"] - (others - 1)


def run_scenario(args, options, message, expected):
    """The session of one row; returns the size of its message box, if any."""
    with e2e.Session() as s:
        if options is None:
            gui = s.start([args.gui])
            size = s.dismiss_message(gui, "the message")
            # On stderr, once: where the board was looked for, how to start one.
            said = s.output(gui)
            assert said.count(s.board_socket()) == 1 and "tavro-boardsim --view" in said, \
                f"what the program said:\n{said}"
            return size
        trace_path = os.path.join(s.dir, "trace.jsonl")
        s.start_board(args.boardsim, "--trace", trace_path, *options)
        board = Board(s, args.boardsim)
        gui = s.start([args.gui])
        box = None
        if message is not None:
            box = s.dismiss_message(gui, "the message")
            requests = [t["request"] for t in e2e.read_trace(trace_path)]
            assert requests == expected, f"requests {requests}, expected {expected}"
        else:
            window = s.wait_window(e2e.MAIN_TITLE, gui)
            size = s.geometry(window)[2:]
            assert size == e2e.CLIENT_SIZE, f"a message instead of the main window ({size})"
            bring_up_length = len(BRING_UP) + PREPARE_WRITES
            e2e.wait_until("the bring-up in the trace",
                           lambda: len(e2e.read_trace(trace_path)) >= bring_up_length)
            for n, (led, colour) in enumerate(CLICKS, 1):
                s.click(window, *e2e.button_centre(led, colour))
                e2e.wait_until(f"click {n} at the board",
                               lambda: board.status()["requests"]["ReadMemory"] >= n)
            assert s.visible_windows(e2e.MAIN_TITLE) == [window], "a message was shown"
            s.close_window(window)
            code = s.wait_exit(gui, "tavro-gpio-gui after the close box")
            assert code == 0, f"exit status {code}"
            requests = [t["request"] for t in e2e.read_trace(trace_path)]
            clicks = ["ReadMemory", "WriteMemory"] * len(CLICKS)
            whole = (BRING_UP + ["WriteMemory"] * PREPARE_WRITES + clicks +
                     ["WriteMemory"] * RELEASE_WRITES + ["UnmapMemory"])
            assert requests == whole, f"requests {requests}"
        opened, closed = board.program_handles()
        assert (opened, closed) == (1, 1), f"device opened {opened} and closed {closed} times"
        assert board.status()["mapped"] is False, "a window is still mapped"
        return box


def test(args):
    heights = {}

    def row(name, options, message, expected):
        box = run_scenario(args, options, message, expected)
        if box is not None:
            heights[name] = box[1]

    def describe(name, options, message, _):
        board = " ".join(options) if options is not None else "(no simulator)"
        return f"{name:45} {board:32} {message or 'silence':50}"
    e2e.run_rows(SCENARIOS, row, describe)
    # The two-line text makes its box taller than every one-line message's.
    others = max(h for name, h in heights.items() if name != NO_BOARD)
    assert heights[NO_BOARD] > others, f"message box heights {heights}"


if __name__ == "__main__":
    e2e.run_test(test)
