#!/usr/bin/env python3
"""What sits in the private socket folder is used only if it is what it
should be, by every program alike; anything else is refused with a message
that names it and says what to do, and is left as it is.

The folder itself, with a board serving in it, opened to the group or to
others: the tool shows its first message and says on stderr which folder and
to chmod it, without a request to the board; `tavro-boardsim status` refuses
it alike, and a simulator started there refuses to serve. Nobody changes the
folder's mode.

The one-copy lock (TAVRO_GPIO_GUI.lock) a folder, a dangling symbolic link or
another user's file, its socket beside it (TAVRO_GPIO_GUI.instance) a regular
file: the tool says which and to remove it, in a message box and on stderr,
opens no device, and exits 0 once the box is dismissed. Nothing is created
where a link points."""

import os
import stat

import e2e

LOCK = "TAVRO_GPIO_GUI.lock"
INSTANCE = "TAVRO_GPIO_GUI.instance"


def opened(s, args):
    return s.board_status(args.boardsim)["handles"]["opened"]


def refused_folders(s, args, board, trace_path):
    folder = os.path.dirname(s.board_socket())

    def run(name, mode):
        os.chmod(folder, mode)
        try:
            requests = len(e2e.read_trace(trace_path))
            gui = s.start([args.gui], name=f"gui-{name}")
            s.dismiss_message(gui, "the first message")
            said = s.output(gui)
            expected = (f"folder {folder} is not private (mode {mode:04o})",
                        f"chmod 700 {folder}")
            assert all(e in said for e in expected), f"the tool said:\n{said}"
            assert len(e2e.read_trace(trace_path)) == requests, "the tool reached the board"
            status = s.run([args.boardsim, "status"])
            assert status.returncode == 1 and expected[0] in status.stderr, \
                f"status ({status.returncode}): {status.stderr}"
            assert stat.S_IMODE(os.stat(folder).st_mode) == mode, "the folder's mode changed"
        finally:
            os.chmod(folder, 0o700)

    e2e.run_rows([("open to all", 0o777), ("open to the group", 0o770)], run,
                 lambda name, mode: f"socket folder {mode:04o}, {name}:")

    # A simulator that would serve there refuses, and leaves the mode.
    s.stop(board)
    os.chmod(folder, 0o770)
    try:
        second = s.run([args.boardsim])
        assert second.returncode == 1, f"the simulator exited with {second.returncode}"
        assert f"folder {folder} is not private (mode 0770)" in second.stderr, second.stderr
        assert stat.S_IMODE(os.stat(folder).st_mode) == 0o770, "the simulator changed the mode"
    finally:
        os.chmod(folder, 0o700)


def refused_lock(s, args):
    folder = os.path.dirname(s.board_socket())
    target = os.path.join(s.dir, "link-target")
    lock = os.path.join(folder, LOCK)
    instance = os.path.join(folder, INSTANCE)

    def make_folder():
        os.mkdir(lock)
        return lock, "is not a regular file (a folder of yours): remove it"

    def make_link():
        os.symlink(target, lock)
        return lock, "is not a regular file (a symbolic link of yours): remove it"

    def make_foreign():
        with open(lock, "w"):
            pass
        os.chown(lock, 65534, 65534)
        return lock, "belongs to user 65534: remove it"

    def make_file():
        with open(instance, "w"):
            pass
        return instance, "is not a socket (a regular file of yours): remove it"

    rows = [("a folder", make_folder), ("a dangling link", make_link),
            ("the socket a regular file", make_file)]
    if os.geteuid() == 0:
        rows.append(("another user's", make_foreign))

    def run(name, make):
        path, why = make()
        try:
            before = opened(s, args)
            gui = s.start([args.gui], name=f"gui-lock-{len(s.procs)}")
            s.dismiss_message(gui, "the refusal")
            said = s.output(gui)
            assert f"Can't tell whether another copy runs: {path} {why}" in said, \
                f"the tool said:\n{said}"
            # Each status opens the device once itself.
            assert opened(s, args) == before + 1, "the tool opened the device"
            assert not os.path.lexists(target), "the link's target was created"
        finally:
            if os.path.isdir(path) and not os.path.islink(path):
                os.rmdir(path)
            else:
                os.unlink(path)

    e2e.run_rows(rows, run, lambda name, _: f"lock {name}:")


def test(args):
    with e2e.Session() as s:
        board = s.start_board(args.boardsim)
        refused_lock(s, args)
        s.stop(board)
        trace_path = os.path.join(s.dir, "trace.jsonl")
        board = s.start_board(args.boardsim, "--trace", trace_path)
        refused_folders(s, args, board, trace_path)


if __name__ == "__main__":
    e2e.run_test(test)
