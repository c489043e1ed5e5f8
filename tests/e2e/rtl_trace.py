#!/usr/bin/env python3
"""tavro-boardsim --rtl's own trace, read back as a hardware engineer reads
it: writes and reads (tavro-boardsim poke, then peek, on each register)
paced by the bus master, with READY held low on both sides, into
--rtl-trace's file, as a VCD and as an FST (read with GTKWave's fst2vcd), beside --vcd's.
In both: a 1 ns timescale, the clock rising every 10 ns from time 0 and
falling 5 ns after, reset low for the first four rising edges; every input
changes only at a falling edge (never with the edge that samples it); each
VALID held until the rising edge where its READY is high too, its payload
the same meanwhile; each write's AW, W and B handshakes once, with the
poked address and data, and every read answering what the writes before it
left; and tavro_board.request_us at each write's cycles equal to the time
of --vcd's time step of that write. Every signal GTKWave's layout
docs/rtl-trace.gtkw shows is one the file has."""

import os
import re

import e2e
from waveform import full_names, layout_signals

GTKW_LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                           "rtl-trace.gtkw")

PERIOD = 10
INPUTS = ("aresetn", "s_axi_awaddr", "s_axi_awvalid", "s_axi_wdata", "s_axi_wstrb",
          "s_axi_wvalid", "s_axi_bready", "s_axi_araddr", "s_axi_arvalid", "s_axi_rready")
# Each channel: its VALID, its READY and its payload.
CHANNELS = {
    "AW": ("s_axi_awvalid", "s_axi_awready", ("s_axi_awaddr",)),
    "W": ("s_axi_wvalid", "s_axi_wready", ("s_axi_wdata", "s_axi_wstrb")),
    "B": ("s_axi_bvalid", "s_axi_bready", ("s_axi_bresp",)),
    "AR": ("s_axi_arvalid", "s_axi_arready", ("s_axi_araddr",)),
    "R": ("s_axi_rvalid", "s_axi_rready", ("s_axi_rdata", "s_axi_rresp")),
}
# The writes, each read back; and the bit of --vcd's register that each
# sets first.
WRITES = [(0x480, 0x2AAAA), (0x500, 0x15555), (0x488, 0x3FFFF), (0x508, 0x3FFFF)]
VCD_BITS = ["registers.data_0x480[1]", "registers.data_0x500[0]", "registers.enable_0x488[0]",
            "registers.enable_0x508[0]"]


def parse(text):
    """(timescale, {name: [(time, value)]}) of a VCD; names as scope.name
    for the top scope's ports ("block.aclk"), values as ints (x and z as
    None)."""
    head, _, body = text.partition("$enddefinitions")
    timescale = re.search(r"\$timescale\s+(\S+(?:\s*[munpf]?s)?)\s+\$end", head).group(1)
    scopes, names = [], {}
    for token in re.finditer(r"\$scope\s+\w+\s+(\S+)\s+\$end|\$upscope\s+\$end|"
                             r"\$var\s+\w+\s+\d+\s+(\S+)\s+(\S+)(?:\s+(\[[\d:]+\]))?\s+\$end", head):
        if token.group(0).startswith("$scope"):
            scopes.append(token.group(1))
        elif token.group(0).startswith("$upscope"):
            scopes.pop()
        else:
            # A bit of a split vector keeps its index ("data_0x480[1]").
            bit = token.group(4) if token.group(4) and ":" not in token.group(4) else ""
            names.setdefault(token.group(2), ".".join(scopes[-1:] + [token.group(3) + bit]))
    seen = {name: [] for name in names.values()}
    time = None
    tokens = iter(body.split())

    def number(bits):
        return None if re.search(r"[xXzZ]", bits) else int(bits, 2)
    for token in tokens:
        if token.startswith("#"):
            time = int(token[1:])
        elif token[0] in "bB":
            code = next(tokens)
            if code in names:
                seen[names[code]].append((time, number(token[1:])))
        elif token[0] in "01xXzZ" and token[1:] in names:
            seen[names[token[1:]]].append((time, number(token[0])))
    return timescale.replace(" ", ""), seen


def value_at(changes, t):
    """The value from the last change at or before `t`."""
    value = None
    for time, v in changes:
        if time > t:
            break
        value = v
    return value


def check(trace, who, pins):
    timescale, seen = parse(trace)
    assert timescale == "1ns", f"{who}: timescale {timescale}"
    block = {name.split(".", 1)[1]: changes for name, changes in seen.items()
             if name.startswith("block.")}
    times = sorted({t for changes in seen.values() for t, _ in changes})
    assert times[0] == 0, f"{who}: the first time step is at {times[0]}"
    clock = block["aclk"]
    # Rising every period from 0, falling half a period after, as long as
    # the trace goes.
    edges = [(t, v) for t, v in clock if v is not None]
    assert edges[0] == (0, 1), f"{who}: the clock starts {edges[:3]}"
    for (t, v), (t_next, v_next) in zip(edges, edges[1:]):
        assert v_next != v and t_next - t == PERIOD // 2, \
            f"{who}: the clock goes {v} at {t} and {v_next} at {t_next}"
    rising = [t for t, v in edges if v == 1]
    reset = [t for t in rising if value_at(block["aresetn"], t - 1 if t else 0) == 0]
    assert reset == [0, 10, 20, 30], f"{who}: reset low at the rising edges {reset}"
    for name in INPUTS:
        moved = [t for t, _ in block[name][1:] if t % PERIOD != PERIOD // 2]
        assert not moved, f"{who}: {name} changes off a falling edge, at {moved[:5]}"

    # At each rising edge, what it samples: the values of the falling edge
    # before it.
    handshakes = {channel: [] for channel in CHANNELS}
    waits = {}  # the edges at which a channel's VALID waited
    for channel, (valid, ready, payload) in CHANNELS.items():
        waiting = None
        for t in rising[1:]:
            sample = t - PERIOD // 2
            if value_at(block["aresetn"], sample) == 0:
                waiting = None
                continue
            v = value_at(block[valid], sample)
            r = value_at(block[ready], sample)
            data = tuple(value_at(block[p], sample) for p in payload)
            if waiting is not None:
                assert v == 1, f"{who}: {channel} VALID dropped at {sample} ns before READY"
                assert data == waiting, \
                    f"{who}: {channel} payload changed from {waiting} to {data} while it waited"
            if v == 1 and r == 1:
                handshakes[channel].append((t, data))
                waiting = None
            elif v == 1:
                waiting = data
                waits.setdefault(channel, []).append(t)
    counts = {channel: len(h) for channel, h in handshakes.items()}
    # Reads besides the peeks: the board reads its registers through the
    # block for --vcd's samples.
    assert counts["AW"] == counts["W"] == counts["B"] == len(WRITES) and \
        counts["AR"] == counts["R"] > 0, f"{who}: handshakes {counts}"
    # The master waits on the block and the block on the master: the
    # handshakes above were checked across READY held low.
    assert waits, f"{who}: no VALID waited for its READY: no backpressure to see"
    registers = {offset: 0 for offset, _ in WRITES}
    writes = list(zip(handshakes["AW"], handshakes["W"], handshakes["B"], WRITES))
    for (t_aw, (address,)), (t_w, data), (t_b, (response,)), (offset, value) in writes:
        assert (address, data, response) == (offset, (value, 0xF), 0), \
            f"{who}: write of {value:#x} at {offset:#x} went as {address:#x}, {data}, {response}"
        assert max(t_aw, t_w) < t_b, f"{who}: write at {offset:#x} answered at {t_b}, " \
            f"before its address ({t_aw}) or data ({t_w})"
    # Each read answers what the last write taken before it left (its
    # response may still wait).
    reads = list(zip(handshakes["AR"], handshakes["R"]))
    for (t_ar, (address,)), (t_r, (data, response)) in reads:
        expected = registers[address]
        for ((t_aw, _), (t_w, _), _, (offset, value)) in writes:
            if offset == address and max(t_aw, t_w) < t_ar:
                expected = value
        assert t_ar < t_r and (data, response) == (expected, 0), \
            f"{who}: read of {address:#x} at {t_ar} answered {data:#x} ({response}) at {t_r}, " \
            f"expected {expected:#x}"

    # Each write's cycles carry the time of its time step in --vcd's file.
    _, board = parse(pins)
    for ((_, _), (t_w, _), _, (offset, value)), bit in zip(writes, VCD_BITS):
        changed = [t for t, v in board[bit][1:] if v == 1]
        request = value_at(seen["tavro_board.request_us"], t_w)
        assert changed == [request], \
            f"{who}: request_us {request} at the write of {offset:#x}, --vcd's step of it at " \
            f"{changed}"
    return {channel: len(times) for channel, times in waits.items()}


def session(s, args, name):
    trace = os.path.join(s.dir, name)
    pins = os.path.join(s.dir, f"pins-{name}.vcd")
    board = s.start_board(args.boardsim, "--rtl-trace", trace, "--vcd", pins)
    for offset, value in WRITES:
        for argv in (["poke", hex(offset), hex(value)], ["peek", hex(offset)]):
            result = s.run([args.boardsim, *argv])
            assert result.returncode == 0, f"{argv}: {result.stderr}"
    code = s.stop(board)
    assert code == 0, f"tavro-boardsim exited with {code}:\n{s.output(board)}"
    with open(pins) as f:
        return trace, f.read()


def test(args):
    with e2e.Session() as s:
        # The folder the FST is written in first is the session's, and the
        # board's to take away.
        os.environ["TMPDIR"] = s.dir
        trace, pins = session(s, args, "rtl.vcd")
        with open(trace) as f:
            waits = check(f.read(), "VCD", pins)
        print(f"VALID waiting for READY, edges per channel: {waits}")
        shown = layout_signals(GTKW_LAYOUT)
        missing = sorted(set(shown) - full_names(trace))
        assert shown and not missing, \
            f"docs/rtl-trace.gtkw shows signals the RTL trace does not have: {missing}"
        trace, pins = session(s, args, "rtl.fst")
        result = s.run(["fst2vcd", trace], timeout=60)
        assert result.returncode == 0, f"fst2vcd: {result.stderr}"
        check(result.stdout, "FST", pins)
        left = [name for name in os.listdir(s.dir) if name.startswith("tavro-rtl-trace-")]
        assert not left, f"the board left the FST's first folder behind: {left}"


if __name__ == "__main__":
    e2e.run_test(test, tools=("Xvfb", "fst2vcd"))
