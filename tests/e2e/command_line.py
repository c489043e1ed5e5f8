#!/usr/bin/env python3
"""The program's command line, where there is no display at all. --help and
--version answer on stdout and exit 0 without trying to open a window;
--version names the project's version, as tavro-boardsim's does. Qt's own
options reach Qt: with -platform offscreen the program comes up without a
display, finds no board (and says on stderr, once, which socket it looked
for), and a stop signal ends it as its message's OK would, with 0.

A display that cannot be opened ends the program as no display at all does:
one line naming the display, status 1, not Qt's abort. Rows: DISPLAY unset,
nothing listening where DISPLAY names, a server that closes the connection
before Qt is through (gone as Qt connects), and -display naming a dead one."""

import contextlib
import os
import select
import signal
import socket
import subprocess
import tempfile
import threading
import time

import e2e

NO_DISPLAY = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")


def environment(folder):
    env = {k: v for k, v in os.environ.items() if k not in NO_DISPLAY}
    env["XDG_RUNTIME_DIR"] = folder
    env["HOME"] = folder
    return env


def answers(args, env):
    for option, starts in (("--help", "Usage: tavro-gpio-gui"), ("--version", "tavro-gpio-gui ")):
        # Anywhere on the line, after arguments that are ignored.
        result = subprocess.run([args.gui, "--no-such-option", option], env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=20, preexec_fn=e2e.dies_with_test())
        assert result.returncode == 0, f"{option}: exit status {result.returncode}"
        assert result.stdout.startswith(starts), f"{option} said:\n{result.stdout}"
        assert result.stderr == "", f"{option}, on stderr:\n{result.stderr}"
    help_text = subprocess.run([args.gui, "--help"], env=env, capture_output=True, text=True,
                               timeout=20).stdout
    for named in ("--help", "--version", "-display", "-platform", "-style",
                  "tavro-boardsim --view"):
        assert named in help_text, f"--help does not name {named}:\n{help_text}"
    version = subprocess.run([args.gui, "--version"], env=env, capture_output=True, text=True,
                             timeout=20).stdout.split()[-1]
    board = subprocess.run([args.boardsim, "--version"], env=env, capture_output=True,
                           text=True, timeout=20).stdout.split()[-1]
    assert version == board, f"versions: tavro-gpio-gui {version}, tavro-boardsim {board}"


def offscreen_without_board(args, env, folder):
    gui = subprocess.Popen([args.gui, "-platform", "offscreen"], env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, preexec_fn=e2e.dies_with_test())
    try:
        socket = os.path.join(folder, "tavro", "BivraxDevice0").encode()
        said = b""
        deadline = time.monotonic() + 20
        while socket not in said:
            left = deadline - time.monotonic()
            ready = select.select([gui.stderr], [], [], max(left, 0))[0]
            chunk = os.read(gui.stderr.fileno(), 4096) if ready else b""
            if not chunk:
                raise AssertionError(f"no word of the socket from the program:\n{said.decode()}")
            said += chunk
        gui.send_signal(signal.SIGTERM)
        try:
            code = gui.wait(20)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end after SIGTERM") from None
        said += gui.stderr.read()
        assert code == 0, f"exit status {code}:\n{said.decode()}"
        assert said.count(socket) == 1, f"on stderr:\n{said.decode()}"
        assert b"No display" not in said, f"-platform was not taken:\n{said.decode()}"
    finally:
        if gui.poll() is None:
            gui.kill()
            gui.wait()
        gui.stderr.close()


@contextlib.contextmanager
def closing_server(path):
    """A socket at `path` that takes each connection and closes it at once:
    an X server that goes while a client connects (libxcb takes a socket's
    full path for a display)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as server:
        server.bind(path)
        server.listen(8)
        server.settimeout(0.2)
        done = threading.Event()

        def serve():
            while not done.is_set():
                with contextlib.suppress(socket.timeout):
                    server.accept()[0].close()
        thread = threading.Thread(target=serve)
        thread.start()
        try:
            yield path
        finally:
            done.set()
            thread.join()


def unreachable_displays(args, env, folder):
    dead = os.path.join(folder, "no-server")
    with closing_server(os.path.join(folder, "closing-server")) as closing:
        rows = [
            ("DISPLAY unset", [], {}, "DISPLAY is not set"),
            ("nothing there", [], {"DISPLAY": dead}, f"can't open display {dead}"),
            ("gone as Qt connects", [], {"DISPLAY": closing}, f"can't open display {closing}"),
            ("-display", ["-display", dead], {}, f"can't open display {dead}"),
        ]

        def run(name, arguments, extra, names):
            result = subprocess.run([args.gui, *arguments], env={**env, **extra},
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=20, preexec_fn=e2e.dies_with_test())
            lines = result.stderr.splitlines()
            assert result.returncode == 1, f"exit status {result.returncode}:\n{result.stderr}"
            assert len(lines) == 1 and lines[0].startswith("No display to show the window on: ") \
                and names in lines[0], f"said:\n{result.stderr}"
        e2e.run_rows(rows, run, lambda name, *_: f"{name}:")
    assert not os.path.exists(os.path.join(folder, "tavro")), "a socket folder was made"


def test(args):
    with tempfile.TemporaryDirectory(prefix="tavro-cmdline-") as folder:
        os.chmod(folder, 0o700)
        env = environment(folder)
        answers(args, env)
        unreachable_displays(args, env, folder)
        offscreen_without_board(args, env, folder)


if __name__ == "__main__":
    e2e.run_test(test, tools=())
