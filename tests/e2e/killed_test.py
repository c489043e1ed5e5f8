"""A test's process killed outright (SIGKILL, as a timeout or a crash ends it)
takes the simulator and the X display it started with it: a left-over
simulator would hold ctest's output pipe until ctest's own timeout.

A helper process opens a Session and starts the board in it, as the tests
do, reports the pids, and is killed; the two must then be gone."""

import os
import select
import shutil
import signal
import subprocess
import sys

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


def test(args):
    here = os.path.dirname(os.path.abspath(__file__))
    helper = subprocess.Popen([sys.executable, "-c", HELPER, here, args.boardsim],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              preexec_fn=e2e.dies_with_test())
    session_dir = None
    pidfds = []
    try:
        ready, _, _ = select.select([helper.stdout], [], [], 30)
        line = helper.stdout.readline().decode() if ready else ""
        if not line:
            raise AssertionError("the helper did not start its session")
        board, xvfb, session_dir = line.split()
        # pidfds name these very processes, whatever pids are reused later.
        pidfds = [(name, os.pidfd_open(int(pid)))
                  for name, pid in (("tavro-boardsim", board), ("Xvfb", xvfb))]

        helper.kill()
        helper.wait(10)
        if helper.returncode != -signal.SIGKILL:
            raise AssertionError(f"the helper ended with {helper.returncode}, not SIGKILL")
        for name, fd in pidfds:
            ended, _, _ = select.select([fd], [], [], 20)
            if not ended:
                raise AssertionError(f"{name} outlived the killed test process")
        print("the simulator and the display ended with the killed test process")
    finally:
        for _, fd in pidfds:
            if not select.select([fd], [], [], 0)[0]:
                signal.pidfd_send_signal(fd, signal.SIGKILL)  # not left behind by us either
            os.close(fd)
        if helper.poll() is None:
            helper.kill()
            helper.wait(10)
        helper.stdout.close()
        if session_dir:
            # Its session could not clean up after itself.
            shutil.rmtree(session_dir, ignore_errors=True)


if __name__ == "__main__":
    e2e.run_test(test, tools=("Xvfb",))
