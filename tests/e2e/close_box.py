#!/usr/bin/env python3
"""The whole life of the program against the simulated board: the window
appears under its name, the close box ends it, and the board saw the bring-up,
the release of the pins and the unmapping, in that order."""

import os

import e2e
from e2e import ALL_PINS, BRING_UP, ENABLE_REGISTERS, PREPARE_WRITES, RELEASE_WRITES

GPIO = {0x480, 0x488, 0x500, 0x508}


def last_words(writes):
    """The last value written to each register, from WriteMemory trace lines."""
    words = {}
    for w in writes:
        words[w["window_offset"]] = int.from_bytes(bytes.fromhex(w["data"]), "little")
    return words


def test(args):
    with e2e.Session() as s:
        trace_path = os.path.join(s.dir, "trace.jsonl")
        s.start_board(args.boardsim, "--trace", trace_path)
        gui = s.start([args.gui])
        window = s.wait_window(e2e.MAIN_TITLE, gui)
        name = s.window_name(window)
        assert name == e2e.MAIN_TITLE, f"window name {name!r}"
        size = s.geometry(window)[2:]
        assert size == e2e.CLIENT_SIZE, f"client area {size}, expected {e2e.CLIENT_SIZE}"

        # The bring-up ran before the window was shown; wait for its last line.
        bring_up_length = len(BRING_UP) + PREPARE_WRITES
        e2e.wait_until("the bring-up in the trace",
                       lambda: len(e2e.read_trace(trace_path)) >= bring_up_length)
        s.close_window(window)
        status = s.wait_exit(gui, "tavro-gpio-gui after the close box")
        assert status == 0, f"tavro-gpio-gui exited with {status}"

        trace = e2e.read_trace(trace_path)
        requests = [t["request"] for t in trace]
        expected = (BRING_UP + ["WriteMemory"] * (PREPARE_WRITES + RELEASE_WRITES) +
                    ["UnmapMemory"])
        assert requests == expected, f"requests in the trace:\n{requests}"
        failed = [t for t in trace if t["status"] != 0]
        assert not failed, f"failed requests: {failed}"

        identity, base = trace[1], trace[2]
        assert (identity["offset"], base["offset"]) == (0x00, 0x10), "configuration offsets"
        mapping = trace[3]
        assert (mapping["physical"], mapping["length"]) == (base["value"], 2048), \
            f"MapMemory {mapping}, base {base['value']:#x}"

        prepare = trace[len(BRING_UP):len(BRING_UP) + PREPARE_WRITES]
        release = trace[len(BRING_UP) + PREPARE_WRITES:-1]
        assert {w["window_offset"] for w in prepare} == GPIO, "prepare writes outside the GPIO"
        assert last_words(prepare) == {0x480: 0, 0x488: ALL_PINS, 0x500: 0, 0x508: ALL_PINS}, \
            f"after the bring-up: {last_words(prepare)}"
        assert {w["window_offset"] for w in release} == set(ENABLE_REGISTERS), \
            "release writes off the enables"
        assert last_words(release) == {0x488: 0, 0x508: 0}, f"after release: {last_words(release)}"
        unmap = trace[-1]
        assert (unmap["window"], unmap["length"]) == (mapping["window"], 2048), f"{unmap}"

        board = s.board_status(args.boardsim)
        assert board["mapped"] is False and board["window"] is None, f"status: {board}"


if __name__ == "__main__":
    e2e.run_test(test)
