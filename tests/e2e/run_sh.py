#!/usr/bin/env python3
"""scripts/run.sh as a user ends it: it exits with the tool's status and
leaves nothing of its own running, however the session ends. The tool
closed first (the script then stops its board), the board's view closed
first (the board has stopped when the tool closes), Ctrl-C (the terminal's
SIGINT to the script, its board and its tool alike): each exits 0, as the
tool does; the display going away ends the tool with 1, and the script
with it.

The script itself runs, on a tree of its own whose build folder holds the
programs under test: the build it would make (cmake, stood in for here) is
packaging.docs_install's."""

import os
import select
import signal

import e2e

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# The packages it looks for are there; the build is done.
STUBS = {
    "dpkg-query": "#!/bin/sh\nprintf 'install ok installed'\n",
    "cmake": "#!/bin/sh\nexit 0\n",
}


def stand_in_tree(s, args):
    """A tree with the real scripts and, where their build puts them, the
    programs under test; returns the tree and the PATH with the stubs."""
    tree = os.path.join(s.dir, "tree")
    os.makedirs(os.path.join(tree, "scripts"))
    for name in ("run.sh", "packages.sh"):
        os.symlink(os.path.join(SOURCE, "scripts", name), os.path.join(tree, "scripts", name))
    for program, path in ((args.gui, "app"), (args.boardsim, "sim/boardsim")):
        folder = os.path.join(tree, "build", "run", path)
        os.makedirs(folder)
        os.symlink(os.path.abspath(program), os.path.join(folder, os.path.basename(program)))
    stubs = os.path.join(s.dir, "stubs")
    os.mkdir(stubs)
    for name, text in STUBS.items():
        with open(os.path.join(stubs, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(stubs, name), 0o755)
    return tree, stubs + os.pathsep + os.environ["PATH"]


def children(pid):
    """The pids of a running process's children."""
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(child) for child in f.read().split()]


def still_running(fds):
    """Which of these processes (pid: pidfd) have not ended."""
    return [pid for pid, fd in fds.items() if not select.select([fd], [], [], 0)[0]]


def end_script(run):
    """Ends the script and all it started while it still runs: unreaped, its
    pid is still its group's id."""
    if run.poll() is None:
        os.killpg(run.pid, signal.SIGKILL)
        run.wait()


def kill_left(fds):
    for pid in still_running(fds):
        signal.pidfd_send_signal(fds[pid], signal.SIGKILL)
    for fd in fds.values():
        os.close(fd)


def close_tool(s, run, view, main):
    s.close_window(main)


def close_view_first(s, run, view, main):
    s.close_window(view)
    e2e.wait_until("the board stopped with its view",
                   lambda: not os.path.exists(s.board_socket()))
    s.close_window(main)


def ctrl_c(s, run, view, main):
    os.killpg(run.pid, signal.SIGINT)


def display_lost(s, run, view, main):
    s.xvfb.kill()
    s.xvfb.wait(10)


# name, how the session ends, the script's exit status (the tool's)
ROWS = [
    ("the tool closed", close_tool, 0),
    ("the view closed first", close_view_first, 0),
    ("Ctrl-C", ctrl_c, 0),
    ("the display lost", display_lost, 1),
]


def run_row(args, name, end, expected):
    with e2e.Session(screen="1280x800x24") as s:
        tree, path = stand_in_tree(s, args)
        run = s.start([os.path.join(tree, "scripts", "run.sh")], name="run.sh",
                      extra_env={"PATH": path})
        # A killed test takes the script with it (its parent-death signal),
        # not the board and the tool it started: the reaper ends its process
        # group, which they are in.
        s.if_killed(command=["kill", "-KILL", "--", f"-{run.pid}"])
        s.stack.callback(end_script, run)
        view = s.wait_window(e2e.VIEW_TITLE, run, timeout=30)
        main = s.wait_window(e2e.MAIN_TITLE, run, timeout=30)
        # Pidfds name the board and the tool whatever becomes of their pids.
        started = {pid: os.pidfd_open(pid) for pid in children(run.pid)}
        s.stack.callback(kill_left, started)
        assert len(started) == 2, f"the script runs {len(started)} programs, not its board " \
                                  "and its tool"
        end(s, run, view, main)
        code = s.wait_exit(run, f"scripts/run.sh after {name}", timeout=30)
        assert code == expected, f"exit status {code}, the tool's is {expected}:\n" \
                                 f"{s.output(run)[-3000:]}"
        # The script has waited for its board: nothing of it is left.
        assert not still_running(started), "its board or its tool still runs"


def test(args):
    e2e.run_rows(ROWS, lambda *row: run_row(args, *row),
                 lambda name, _, expected: f"{name:25} exit {expected}")


if __name__ == "__main__":
    e2e.run_test(test)
