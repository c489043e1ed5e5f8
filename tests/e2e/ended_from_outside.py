#!/usr/bin/env python3
"""The program ended from outside, as a desktop session ends it. SIGTERM
(log-out, kill), SIGINT (Ctrl-C) and SIGHUP (its terminal closed) close the
window as its close box does: the pins released, the window unmapped, exit
0. One that comes during the bring-up, or before that while Qt is still
connecting to its display, is taken once the bring-up is done, and one that
comes while a bring-up failure's message shows ends the program as the box's
OK does. Signals the program inherits as ignored (nohup, a background job)
stay ignored. Last, the X server goes away under the window: the
program ends with an error, not a crash, the board released first.

The rows also start the program with arguments: Qt's own options reach Qt
(the display named by -display alone), anything else is ignored."""

import os
import signal

import e2e
from e2e import ALL_PINS, RELEASE_WRITES

DISPLAY = object()  # stands for the session's display in a row's arguments

# signal, the board's options (None: no board), the program's arguments,
# whether DISPLAY is unset, what it shows when the signal comes (the
# bring-up: nothing yet, the board's first answer awaited; connecting:
# nothing yet, the X server's first answer awaited; ignoring: the window,
# SIGHUP and SIGINT inherited as ignored and sent first).
ROWS = [
    (signal.SIGTERM, [], [], False, "window"),
    (signal.SIGINT, [], ["-style", "fusion", "--no-such-option", "file"], False, "window"),
    (signal.SIGHUP, [], ["-display", DISPLAY], True, "window"),
    (signal.SIGINT, [], [], False, "bring-up"),
    (signal.SIGHUP, [], [], False, "connecting"),
    (signal.SIGTERM, [], [], False, "ignoring"),
    (signal.SIGTERM, ["--board-id", "13"], [], False, "message"),
    (signal.SIGHUP, None, [], False, "message"),
]


def last_words(writes):
    """The last value written to each register, from WriteMemory trace lines."""
    return {w["window_offset"]: int.from_bytes(bytes.fromhex(w["data"]), "little")
            for w in writes}


def start_up(s, args, board_options, arguments=(), unset=()):
    """A board (if any) with a trace of its own and the program on it;
    returns the board, the program and the trace's path."""
    board, trace_path = None, None
    if board_options is not None:
        trace_path = os.path.join(s.dir, f"trace-{len(s.procs)}.jsonl")
        board = s.start_board(args.boardsim, "--trace", trace_path, *board_options)
    arguments = [s.display if a is DISPLAY else a for a in arguments]
    gui = s.start([args.gui, *arguments], unset=unset)
    return board, gui, trace_path


def click_one(s, args, gui):
    """The window up, its pins prepared and D1's red LED lit by a click."""
    window = s.wait_window(e2e.MAIN_TITLE, gui)
    e2e.wait_until("the pins prepared",
                   lambda: s.board_status(args.boardsim)["registers"]["0x508"] == ALL_PINS)
    s.click(window, *e2e.button_centre(0, "red"))
    e2e.wait_until("D1 red lit by its click",
                   lambda: e2e.lit_colours(s.board_status(args.boardsim)) == {(0, "red")})


def check_released(s, args, trace_path):
    """The board saw ReleaseLeds' writes, then the unmapping, and is left so."""
    trace = e2e.wait_until("the unmapping at the end of the trace",
                           lambda: (lambda t: t if t and t[-1]["request"] == "UnmapMemory"
                                    else None)(e2e.read_trace(trace_path)))
    release = trace[-1 - RELEASE_WRITES:-1]
    assert [t["request"] for t in release] == ["WriteMemory"] * RELEASE_WRITES, \
        f"before the unmapping: {[t['request'] for t in release]}"
    assert last_words(release) == {0x488: 0, 0x508: 0}, f"release: {last_words(release)}"
    board = s.board_status(args.boardsim)
    registers = board["registers"]
    assert (registers["0x488"], registers["0x508"]) == (0, 0), f"registers: {registers}"
    assert board["mapped"] is False, f"still mapped: {board}"


def pending_connections(socket):
    """Connections to `socket` the board that listens there has not dropped,
    taken or not yet (each is a socket of that name in /proc/net/unix beside
    the listener)."""
    with open("/proc/net/unix") as f:
        return sum(1 for line in f if line.split()[-1] == socket) - 1


def signal_during_bring_up(s, args, sig):
    """The board held still (SIGSTOP) while the program waits for its first
    answer: the signal comes in the middle of the bring-up."""
    trace_path = os.path.join(s.dir, f"trace-{len(s.procs)}.jsonl")
    board = s.start_board(args.boardsim, "--trace", trace_path)
    socket = s.board_socket()
    # The connection that found it serving has gone from its side first.
    e2e.wait_until("the board alone on its socket", lambda: pending_connections(socket) == 0)
    os.kill(board.pid, signal.SIGSTOP)
    try:
        gui = s.start([args.gui])
        e2e.wait_until("the program connecting to the board",
                       lambda: pending_connections(socket) > 0)
        os.kill(gui.pid, sig)
    finally:
        os.kill(board.pid, signal.SIGCONT)
    return board, gui, trace_path


def signal_while_connecting(s, args, sig):
    """The X server held still (SIGSTOP) while the program waits for its
    answer to the connection: the signal comes before Qt is up."""
    trace_path = os.path.join(s.dir, f"trace-{len(s.procs)}.jsonl")
    board = s.start_board(args.boardsim, "--trace", trace_path)
    number = s.display.lstrip(":")
    names = {f"/tmp/.X11-unix/X{number}", f"@/tmp/.X11-unix/X{number}"}

    def on_display():
        with open("/proc/net/unix") as f:
            return sum(1 for line in f if line.split()[-1] in names)
    idle = on_display()
    os.kill(s.xvfb.pid, signal.SIGSTOP)
    try:
        gui = s.start([args.gui])
        e2e.wait_until("the program connecting to its display", lambda: on_display() > idle)
        os.kill(gui.pid, sig)
    finally:
        os.kill(s.xvfb.pid, signal.SIGCONT)
    return board, gui, trace_path


def signal_mask(pid, field):
    """The signals /proc/PID/status lists under `field` (SigIgn, SigCgt)."""
    with open(f"/proc/{pid}/status") as f:
        mask = next(int(line.split()[1], 16) for line in f if line.startswith(field + ":"))
    return {sig for sig in signal.Signals if mask & (1 << (sig - 1))}


def ignoring(s, args, gui):
    """Inherited as ignored, SIGHUP and SIGINT stay so, and the window goes
    on: its next click still switches an LED."""
    click_one(s, args, gui)
    kept = {signal.SIGHUP, signal.SIGINT}
    assert kept <= signal_mask(gui.pid, "SigIgn"), \
        f"ignored: {signal_mask(gui.pid, 'SigIgn')}, caught: {signal_mask(gui.pid, 'SigCgt')}"
    for sig in kept:
        os.kill(gui.pid, sig)
    s.click(s.wait_window(e2e.MAIN_TITLE, gui), *e2e.button_centre(0, "green"))
    e2e.wait_until("D1 green lit after SIGHUP and SIGINT",
                   lambda: e2e.lit_colours(s.board_status(args.boardsim)) ==
                   {(0, "red"), (0, "green")})


def signal_row(s, args, sig, board_options, arguments, no_display, shows):
    if shows == "bring-up":
        board, gui, trace_path = signal_during_bring_up(s, args, sig)
    elif shows == "connecting":
        board, gui, trace_path = signal_while_connecting(s, args, sig)
    elif shows == "ignoring":
        trace_path = os.path.join(s.dir, f"trace-{len(s.procs)}.jsonl")
        board = s.start_board(args.boardsim, "--trace", trace_path)
        gui = s.start([args.gui], ignored=(signal.SIGHUP, signal.SIGINT))
        ignoring(s, args, gui)
    else:
        board, gui, trace_path = start_up(s, args, board_options, arguments,
                                          unset=("DISPLAY",) if no_display else ())
    if shows == "window":
        click_one(s, args, gui)
    elif shows == "message":
        box = s.wait_window(e2e.MAIN_TITLE, gui)
        assert s.geometry(box)[2:] != e2e.CLIENT_SIZE, "the main window showed, not a message"
    if shows not in ("bring-up", "connecting"):
        os.kill(gui.pid, sig)
    code = s.wait_exit(gui, f"tavro-gpio-gui after {sig.name}")
    assert code == 0, f"exit status {code}"
    if shows != "message":
        check_released(s, args, trace_path)
    if board is not None:
        s.stop(board)


def display_lost(s, args):
    _, gui, trace_path = start_up(s, args, [])
    click_one(s, args, gui)
    s.xvfb.kill()
    s.xvfb.wait(10)
    code = s.wait_exit(gui, "tavro-gpio-gui after its display went")
    assert code == 1, f"exit status {code}, expected 1 (negative: killed by that signal)"
    said = s.output(gui)
    assert "the connection to the display was lost; the board was released" in said, said
    check_released(s, args, trace_path)


def test(args):
    with e2e.Session() as s:
        # The display lost last: it takes the session's display with it.
        rows = [(f"{row[0].name}, {row[4]}, {row[2]}", lambda row=row: signal_row(s, args, *row))
                for row in ROWS]
        rows.append(("display lost", lambda: display_lost(s, args)))
        e2e.run_rows(rows, lambda name, run: run(), lambda name, _: f"{name}:")


if __name__ == "__main__":
    e2e.run_test(test)
