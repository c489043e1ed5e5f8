"""A test's process killed outright (SIGKILL, as a timeout or a crash ends it)
takes the simulator and the X display it started with it: a left-over
simulator would hold ctest's output pipe until ctest's own timeout. And the
session's folder goes too, removed by the session's reaper.

A helper process opens a Session and starts the board in it, as the tests
do, reports the pids and the folder, and is killed; then they must be gone.

Before that, what the session takes for a board that serves: not a socket
file, which a board has from bind(), before it listens, nor a connection
taken into the backlog, but one that is greeted as served."""

import os
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading

import e2e

HELPER = """
import os, sys, time
sys.path.insert(0, sys.argv[1])
import e2e
with e2e.Session() as s:
    board = s.start_board(sys.argv[2])
    print(board.pid, s.xvfb.pid, s.dir, flush=True)
    time.sleep(600)  # until killed
"""

BOUND = 20  # seconds; generous, only a broken run waits it out


def kill_and_check(helper, pids, paths):
    """Kills the helper; every process of `pids` (name: pid) must end and
    every path of `paths` go, within the bound."""
    # pidfds name these very processes, whatever pids are reused later.
    fds = {name: os.pidfd_open(pid) for name, pid in pids.items()}
    try:
        helper.kill()
        helper.wait(10)
        if helper.returncode != -signal.SIGKILL:
            raise AssertionError(f"the helper ended with {helper.returncode}, not SIGKILL")
        for name, fd in fds.items():
            if not select.select([fd], [], [], BOUND)[0]:
                raise AssertionError(f"{name} outlived the killed test process")
        e2e.wait_until("the killed session's files to go",
                       lambda: not any(os.path.exists(p) for p in paths), timeout=BOUND)
    finally:
        for fd in fds.values():
            if not select.select([fd], [], [], 0)[0]:
                signal.pidfd_send_signal(fd, signal.SIGKILL)  # not left behind by us either
            os.close(fd)


def start_helper(code, *argv):
    """Runs `code` with the e2e folder and `argv`; returns it and the words
    of its first line."""
    here = os.path.dirname(os.path.abspath(__file__))
    helper = subprocess.Popen([sys.executable, "-c", code, here, *argv],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              preexec_fn=e2e.dies_with_test())
    ready, _, _ = select.select([helper.stdout], [], [], 120)
    line = helper.stdout.readline().decode() if ready else ""
    if not line:
        helper.kill()
        helper.wait(10)
        raise AssertionError("the helper did not start its session")
    return helper, line.split()


def serving_needs_a_greeting():
    with tempfile.TemporaryDirectory(prefix="tavro-e2e-") as folder:
        path = os.path.join(folder, "socket")
        assert not e2e.serving(path, timeout=0.1), "serving with no socket"
        for what, listens, greeting, serves in [
                ("bound, not listening", False, None, False),
                ("listening, taking no client", True, None, False),
                ("busy", True, 170, False),
                ("served", True, 0, True)]:
            with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as listener:
                if os.path.exists(path):
                    os.remove(path)
                listener.bind(path)
                if listens:
                    listener.listen(4)

                def greet(status=greeting):
                    client, _ = listener.accept()
                    with client:
                        client.send(struct.pack("<4sIII", b"TRP1", status, 0, 0))
                server = threading.Thread(target=greet)
                if greeting is not None:
                    server.start()
                said = e2e.serving(path, timeout=0.1 if greeting is None else 20)
                if greeting is not None:
                    server.join()
                assert said == serves, f"{what}: serving() said {said}"


def test(args):
    serving_needs_a_greeting()
    helper, (board, xvfb, session_dir) = start_helper(HELPER, args.boardsim)
    try:
        kill_and_check(helper, {"tavro-boardsim": int(board), "Xvfb": int(xvfb)},
                       [session_dir])
    finally:
        helper.stdout.close()
    print("serving is a greeting; the simulator, the display and the session's folder "
          "ended with the killed test")


if __name__ == "__main__":
    e2e.run_test(test, tools=("Xvfb",))
