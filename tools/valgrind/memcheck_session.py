#!/usr/bin/env python3
"""valgrind memcheck over one GUI session of the Linux program: against a
simulated board under an Xvfb of its own, the program starts, every one of the
18 buttons is clicked, then the close box. Not part of the test suite (it
takes a minute or two); run it after changes to the program or the GUI layer:

    tools/valgrind/memcheck_session.py [BUILD_DIR]     # default build/linux

It prints memcheck's summary, then each error that happens in our own code
(app/, board/, platform/: the top frame, or for a leak the allocating one),
and exits 1 if there is any such error or definite leak, 0 otherwise. Errors
and leaks inside system libraries are counted and named but not ours to fix. The full log is left in
memcheck.log in the current folder."""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import e2e  # noqa: E402  (the end-to-end tests' session: Xvfb, xdotool, close box)

# Our source files by name, as memcheck's frames give them: "(Mainf.cpp:140)".
OUR_FILES = {name for folder in ("app", "board", "platform")
             for _, _, files in os.walk(os.path.join(ROOT, folder))
             for name in files if name.endswith((".cpp", ".h"))}
FRAME = re.compile(r"==\d+==\s+(?:at|by) 0x[0-9A-F]+: .*?\(([^():]+):\d+\)$|"
                   r"==\d+==\s+(?:at|by) 0x[0-9A-F]+: (.*)$")
ALLOCATORS = re.compile(r"vgpreload|operator new|malloc|calloc|realloc")
SLOW = 120.0  # memcheck runs the program some 20 to 50 times slower


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build",
                                                                                  "linux"))
    gui = os.path.join(build, "app", "tavro-gpio-gui")
    boardsim = os.path.join(build, "sim", "boardsim", "tavro-boardsim")
    log = os.path.abspath("memcheck.log")
    e2e.require_tools("Xvfb", "xdotool", "valgrind")
    with e2e.Session() as s:
        s.start_board(boardsim)
        proc = s.start(["valgrind", "--tool=memcheck", "--leak-check=full",
                        "--show-leak-kinds=definite", "--num-callers=30",
                        # Only the program: not what a child forked by a
                        # library (D-Bus's autolaunch) does before it execs.
                        "--child-silent-after-fork=yes",
                        "--log-file=" + log, gui], name="tavro-gpio-gui")
        window = s.wait_window(e2e.MAIN_TITLE, proc, timeout=SLOW)
        e2e.wait_until("the pins prepared",
                       lambda: s.board_status(boardsim)["registers"]["0x508"] == e2e.ALL_PINS,
                       timeout=SLOW)
        for n, (led, colour) in enumerate(
                [(led, c) for led in range(9) for c in ("red", "green")], 1):
            s.click(window, *e2e.button_centre(led, colour))
            e2e.wait_until(f"click {n}",
                           lambda: s.board_status(boardsim)["requests"]["ReadMemory"] >= n,
                           timeout=SLOW)
        s.close_window(window)
        code = s.wait_exit(proc, "the program under memcheck after the close box", SLOW)
    with open(log) as f:
        text = f.read()
    # One error per block of lines between "==PID== " lines. An error is
    # ours when the first frame past the allocator (for a leak) or its top
    # frame (for anything else) is in one of our files.
    blocks = re.split(r"\n==\d+== \n", text)
    errors = [b for b in blocks if re.search(r"==\d+== (Invalid|Conditional|Use of|Syscall "
                                             r"param|Mismatched|Source and destination|"
                                             r"\d[\d,]* (\([\d,]+ direct, [\d,]+ indirect\) )?"
                                             r"bytes in [\d,]+ blocks are definitely)", b)]

    def ours(block):
        for line in block.splitlines():
            m = FRAME.match(line)
            if not m:
                continue
            if ALLOCATORS.search(line):
                continue
            return m.group(1) in OUR_FILES
        return False
    ours = [b for b in errors if ours(b)]
    summary = [line for line in text.splitlines()
               if "ERROR SUMMARY" in line or "definitely lost" in line]
    print("\n".join(summary))
    print(f"program exit status {code}; {len(errors)} errors or definite leaks in all, "
          f"{len(ours)} in our code")
    for block in errors:
        print("  " + block.strip().splitlines()[0].split("== ", 1)[-1])
    for block in ours:
        print(block)
    print(f"full log: {log}")
    return 1 if ours or code != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
