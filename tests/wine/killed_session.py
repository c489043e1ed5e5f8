"""A Wine test's process killed outright (SIGKILL) takes its Windows with it:
the persistent wineserver and the driver host under it, which belong to no
process of the test, are ended by the session's reaper, and the prefix copy
and its socket folder go.

A helper opens a WineSession and starts the test driver, as the tests do,
reports its prefix and folders, and is killed; then no process of that prefix
may be left, nor its files."""

import os
import select
import shutil
import subprocess
import sys

import winetest
from winetest import e2e

HELPER = """
import sys, time
sys.path.insert(0, sys.argv[1])
sys.argv = [sys.argv[0]] + sys.argv[2:]
import winetest


def body(args):
    with winetest.WineSession(args, "killed") as s:
        s.start_driver()
        print(s.prefix, s.dir, winetest.server_dir(s.prefix), flush=True)
        time.sleep(600)  # until killed


winetest.run_test(body)
"""

BOUND = 60  # seconds; generous, only a broken run waits it out


def processes_of(prefix):
    """The pids of the processes running in the Wine prefix `prefix`."""
    mark = f"WINEPREFIX={prefix}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass  # gone meanwhile, or not ours to read
    return found


def test(args):
    here = os.path.dirname(os.path.abspath(__file__))
    helper = subprocess.Popen([sys.executable, "-c", HELPER, here, *sys.argv[1:]],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              preexec_fn=e2e.dies_with_test())
    prefix = None
    paths = ()
    try:
        ready, _, _ = select.select([helper.stdout], [], [], 180)
        line = helper.stdout.readline().decode() if ready else ""
        if not line:
            raise AssertionError("the helper did not start its Wine session")
        prefix, session_dir, server_dir = line.split()
        paths = (prefix, session_dir, server_dir)
        running = processes_of(prefix)
        if not running:
            raise AssertionError(f"no process runs in {prefix}: the test proves nothing")

        helper.kill()
        helper.wait(10)
        e2e.wait_until("the killed session's Wine processes to end",
                       lambda: not processes_of(prefix), timeout=BOUND)
        e2e.wait_until("the killed session's files to go",
                       lambda: not any(os.path.exists(p) for p in paths),
                       timeout=BOUND)
        print(f"{len(running)} Wine processes and the prefix ended with the killed test")
    finally:
        if helper.poll() is None:
            helper.kill()
            helper.wait(10)
        helper.stdout.close()
        if prefix:
            for pid in processes_of(prefix):  # not left behind by us either
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
        for path in paths:
            shutil.rmtree(path, ignore_errors=True)


if __name__ == "__main__":
    winetest.run_test(test)
