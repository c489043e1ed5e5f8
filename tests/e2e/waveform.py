#!/usr/bin/env python3
"""A session with the tool against a board started with --vcd (and --trace
and --view beside it), read by the tools people open such a file with:
sigrok's VCD input (PulseView's) and GTKWave's vcd2fst. Bring-up, D3 green on and off, D1 red and green together,
the close box: both readers see D3 green go dark, lit, dark and then D1 light
both colours, in that order and at rising times, every pin enabled between
the mapping and the unmapping and none after the close. sigrok reads the file
while the board still runs too, as a viewer opened mid-session does. Every
signal GTKWave's layout docs/session.gtkw shows is one the file has."""

import os
import re
import subprocess

import e2e

GTKW_LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                           "session.gtkw")
PINS = [f"pin{reg}_{bit}_en" for reg in ("480", "500") for bit in range(18)]
ENABLE_BITS = [f"enable_0x{reg}[{bit}]" for reg in ("488", "508") for bit in range(32)]


def changes(text):
    """{name: [(time, value), ...]} of a VCD as a tool wrote it again; names
    as sigrok gives them ("data_0x480[5]", the reference's bit joined on)."""
    head, _, body = text.partition("$enddefinitions")
    names = {}
    for kind, code, name, bit in re.findall(
            r"\$var\s+(\w+)\s+\d+\s+(\S+)\s+(\S+)(?:\s+(\[\d+\]))?\s+\$end", head):
        names[code] = name + (bit or "")
    seen = {name: [] for name in names.values()}
    time = None
    tokens = iter(body.split())
    for token in tokens:
        if token.startswith("#"):
            time = int(token[1:])
        elif token[0] in "bBrR":
            next(tokens)
        elif token[0] in "01xXzZ" and token[1:] in names:
            seen[names[token[1:]]].append((time, token[0].lower()))
    return seen


def levels(seen, name):
    """The values `name` takes in turn, each with the time it took it."""
    steps = []
    for time, value in seen[name]:
        if not steps or steps[-1][1] != value:
            steps.append((time, value))
    return steps


def final(seen, name):
    return seen[name][-1][1] if seen[name] else None


def run_tool(s, argv, what):
    result = s.run(argv, timeout=120)
    assert result.returncode == 0, f"{what} failed ({result.returncode}): {result.stderr}"
    return result.stdout


# The channels sigrok numbers first: the 72 pin wires, the 18 LEDs and
# `mapped`. Its VCD output takes 94 channels at most (the registers' bits come
# after), and drops changes when asked for fewer with -C.
SIGROK_CHANNELS = 91


def read_with_sigrok(s, path):
    """The file as sigrok's VCD input read it, written out again by its VCD
    output."""
    text = run_tool(s, ["sigrok-cli", "-I", f"vcd:numchannels={SIGROK_CHANNELS}", "-i", path,
                        "-O", "vcd"], "sigrok-cli")
    return changes(text)


def read_with_gtkwave(s, path):
    """The file converted by vcd2fst, and the FST written out by fst2vcd."""
    fst = path + ".fst"
    run_tool(s, ["vcd2fst", path, fst], "vcd2fst")
    text = run_tool(s, ["fst2vcd", fst], "fst2vcd")
    # fst2vcd keeps the bit apart from the name, as the file has it.
    return changes(re.sub(r"(\$var\s+\w+\s+\d+\s+\S+\s+\S+)\s+(\[\d+\])", r"\1\2", text))


def check_leds(seen, who, closed):
    d3 = [v for _, v in levels(seen, "D3_green")]
    expected = ["0", "1", "0"]
    assert d3 == expected, f"{who}: D3 green went {d3}, expected {expected}"
    (t_on, _), (t_off, _) = levels(seen, "D3_green")[1:3]
    red, green = levels(seen, "D1_red"), levels(seen, "D1_green")
    # The close releases the pins: an LED whose pins are not enabled is dark.
    expected = ["0", "1", "0"] if closed else ["0", "1"]
    assert [v for _, v in red] == expected and [v for _, v in green] == expected, \
        f"{who}: D1 red went {red}, green {green}; expected {expected}"
    t_red, t_green = red[1][0], green[1][0]
    assert t_on < t_off < t_red < t_green, \
        f"{who}: D3 green lit at {t_on}, dark at {t_off}, D1 red lit at {t_red}, " \
        f"green at {t_green}: not in the order of the clicks"
    if closed:
        assert min(red[2][0], green[2][0]) > t_green, \
            f"{who}: D1 went dark at {red[2][0]} and {green[2][0]}, before both were lit"


def full_names(path):
    """A VCD file's variables as a GTKWave save file names them: the scopes
    and the name joined by dots, a bit's index appended ("a.b.data[5]")."""
    names, scopes = set(), []
    with open(path) as f:
        for line in f:
            words = line.split()
            if words[:1] == ["$scope"]:
                scopes.append(words[2])
            elif words[:1] == ["$upscope"]:
                scopes.pop()
            elif words[:1] == ["$var"]:
                names.add(".".join(scopes + ["".join(words[4:-1])]))
            elif words[:1] == ["$enddefinitions"]:
                break
    return names


def layout_signals(path):
    """The signals a GTKWave save file shows: a line of one name, or the
    bits a vector ("#{name} bit bit ...") is put together from."""
    signals = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("#{"):
                signals += line.split("} ", 1)[1].split()
            elif line and line[0] not in "[@-*":
                signals.append(line)
    return signals


def check_pins(seen, who, names, t_from, t_to):
    """Every pin enabled after `t_from` and none at the end, by `t_to`."""
    for name in names:
        steps = levels(seen, name)
        assert [v for _, v in steps] == ["0", "1", "0"], f"{who}: {name} went {steps}"
        assert t_from <= steps[1][0] and steps[2][0] <= t_to, \
            f"{who}: {name} enabled at {steps[1][0]}, released at {steps[2][0]}, " \
            f"outside the mapping ({t_from} to {t_to})"


def test(args):
    with e2e.Session() as s:
        vcd = os.path.join(s.dir, "session.vcd")
        trace = os.path.join(s.dir, "trace.jsonl")
        board = s.start_board(args.boardsim, "--vcd", vcd, "--trace", trace, "--view")
        s.wait_window(e2e.VIEW_TITLE, board)
        gui = s.start([args.gui])
        window = s.wait_window(e2e.MAIN_TITLE, gui)

        def status():
            return s.board_status(args.boardsim)

        e2e.wait_until("the pins prepared",
                       lambda: status()["registers"]["0x508"] == e2e.ALL_PINS)
        clicks = [(2, "green"), (2, "green"), (0, "red"), (0, "green")]
        lit = set()
        for led, colour in clicks:
            s.click(window, *e2e.button_centre(led, colour))
            lit ^= {(led, colour)}
            e2e.wait_until(f"{sorted(lit)} lit", lambda: e2e.lit_colours(status()) == lit)

        # While the board runs: every change so far is in the file already.
        check_leds(read_with_sigrok(s, vcd), "sigrok, mid-session", closed=False)

        s.close_window(window)
        code = s.wait_exit(gui, "tavro-gpio-gui after the close box")
        assert code == 0, f"tavro-gpio-gui exited with {code}"
        code = s.stop(board)
        assert code == 0, f"tavro-boardsim exited with {code}:\n{s.output(board)}"
        # The trace beside it is whole: the bring-up, a read and a write a
        # click, the release and the unmapping.
        requests = [t["request"] for t in e2e.read_trace(trace)]
        expected = (e2e.BRING_UP + ["WriteMemory"] * e2e.PREPARE_WRITES +
                    ["ReadMemory", "WriteMemory"] * len(clicks) +
                    ["WriteMemory"] * e2e.RELEASE_WRITES + ["UnmapMemory"])
        assert requests == expected, f"requests in the trace beside the waveform:\n{requests}"

        shown = layout_signals(GTKW_LAYOUT)
        missing = sorted(set(shown) - full_names(vcd))
        assert shown and not missing, \
            f"docs/session.gtkw shows signals the board does not write: {missing}"

        sigrok = read_with_sigrok(s, vcd)
        mapped = levels(sigrok, "mapped")
        assert [v for _, v in mapped] == ["0", "1", "0"], f"sigrok: mapped went {mapped}"
        check_leds(sigrok, "sigrok", closed=True)
        check_pins(sigrok, "sigrok", PINS, mapped[1][0], mapped[2][0])

        gtkwave = read_with_gtkwave(s, vcd)
        check_leds(gtkwave, "vcd2fst", closed=True)
        check_pins(gtkwave, "vcd2fst", PINS, mapped[1][0], mapped[2][0])
        # The registers' enable bits for the 36 pins rise and fall with them;
        # the bits above stay 0 throughout.
        for name in ENABLE_BITS:
            pin = int(name.split("[")[1][:-1]) < 18
            went = [v for _, v in levels(gtkwave, name)]
            assert went == (["0", "1", "0"] if pin else ["0"]), f"vcd2fst: {name} went {went}"
        # The session's marks: one mapping before the pins, one unmapping
        # after them, and the tool's client gone last.
        marks = {name: [t for t, _ in gtkwave[name]] for name in ("map", "unmap", "client_gone")}
        assert len(marks["map"]) == 1 and len(marks["unmap"]) == 1, f"marks: {marks}"
        assert marks["map"][0] == mapped[1][0] and marks["unmap"][0] == mapped[2][0], \
            f"map and unmap marked at {marks}, mapped from {mapped[1][0]} to {mapped[2][0]}"
        assert marks["client_gone"] and marks["client_gone"][-1] >= marks["unmap"][0], \
            f"no client gone after the unmapping: {marks}"


if __name__ == "__main__":
    e2e.run_test(test, tools=("Xvfb", "xdotool", "sigrok-cli", "vcd2fst", "fst2vcd"))
