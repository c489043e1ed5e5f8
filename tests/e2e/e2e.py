"""What the end-to-end tests share: a private X display and runtime directory
per test, the real programs started as a user starts them, bounded waits,
xdotool for the mouse and keyboard, and the window manager's close request.

Everything a Session starts is stopped when it ends, whatever happened, and
dies with the test's process even when that is killed outright (SIGKILL);
what a killed test cannot clean up itself a reaper does (Session.if_killed).
"""

import argparse
import contextlib
import ctypes
import ctypes.util
import json
import os
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

MAIN_TITLE = "TAVRO GPIO GUI"
VIEW_TITLE = "TAVRO board (simulated)"

# Exit status ctest reads as "skipped": a tool these tests drive is missing.
SKIP = 77

# How AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer begin a report.
SANITIZER_REPORT = re.compile(r"ERROR: [A-Za-z]+Sanitizer|: runtime error: ")

# The main window's layout and the photograph's LED positions, as the program
# defines them (tools/layout_json writes the file from its headers).
LAYOUT_JSON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets",
                           "photo", "layout.json")
with open(LAYOUT_JSON) as _f:
    LAYOUT = json.load(_f)


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def dies_with_test():
    """A preexec_fn for every process a test starts: the kernel sends it
    SIGKILL when the test's process ends, however that ends, so a killed test
    leaves no simulator or display behind (holding ctest's pipe or not). A
    child whose parent died before the request took hold goes at once."""
    parent = os.getpid()

    def arm():
        _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if os.getppid() != parent:
            os._exit(127)

    return arm


def _rect(r):
    return r["x"], r["y"], r["width"], r["height"]


# As a user sees it: group boxes "LED D1".."LED D9" (left, top in the client
# area) of GROUP_BOX_SIZE and the two buttons inside each (left, top, width,
# height in the group box); the photograph's place in the client area.
GROUP_BOXES = [(b["x"], b["y"]) for b in LAYOUT["window"]["group_boxes"]]
GROUP_BOX_SIZE = _rect(LAYOUT["window"]["group_boxes"][0])[2:]
RED_BUTTON = _rect(LAYOUT["window"]["red_button"])
GREEN_BUTTON = _rect(LAYOUT["window"]["green_button"])
CLIENT_SIZE = (LAYOUT["window"]["client"]["width"], LAYOUT["window"]["client"]["height"])
PHOTO = _rect(LAYOUT["window"]["photo"])
# The photograph's own size, and D1 to D10 in it: (x, y, radius) in its pixels.
PHOTO_SIZE = (LAYOUT["photo"]["width"], LAYOUT["photo"]["height"])
LEDS = [(led["x"], led["y"], led["radius"]) for led in LAYOUT["photo"]["leds"]]

# What the program asks of the board, as its trace shows it: the requests of
# the bring-up before the pins are prepared, the WriteMemory requests that
# prepare them and those that release them at the close; the bits of the 18
# LED pins (D1 to D9, two colours each) and the two registers that enable them.
BRING_UP = ["Int15Call", "ReadPciConfig", "ReadPciConfig", "MapMemory"]
PREPARE_WRITES = 72
RELEASE_WRITES = 36
ALL_PINS = 0x3FFFF
ENABLE_REGISTERS = (0x488, 0x508)


def button_centre(led, colour):
    """Client coordinates of the "Red LED" or "Green LED" button of LED D(led+1)."""
    gx, gy = GROUP_BOXES[led]
    bx, by, bw, bh = RED_BUTTON if colour == "red" else GREEN_BUTTON
    return gx + bx + bw // 2, gy + by + bh // 2


def require_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        print(f"skipped: needs {', '.join(missing)}", file=sys.stderr)
        sys.exit(SKIP)


def main(body, parser, tools=()):
    """Every Python test's main: body(args) with the command line `parser`
    reads, skipped (SKIP) when one of `tools` is missing; a failed check ends
    the test with its message and status 1."""
    args = parser.parse_args()
    require_tools(*tools)
    try:
        body(args)
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        sys.exit(1)


def run_test(body, tools=("Xvfb", "xdotool"), extra=()):
    """main() for a test of the Linux programs, whose paths it is given (and
    the (option, help) pairs of `extra`)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--gui", help="tavro-gpio-gui")
    parser.add_argument("--boardsim", help="tavro-boardsim")
    for option, text in extra:
        parser.add_argument(option, help=text)
    main(body, parser, tools)


def run_rows(rows, run, describe):
    """Runs run(*row) for each row of a table (its name first), whatever
    became of the rows before, with a line for each: describe(*row), then
    "passed" or why it failed. Fails naming the rows that failed."""
    failed = []
    for row in rows:
        try:
            run(*row)
            outcome = "passed"
        except AssertionError as error:
            outcome = f"FAILED: {error}"
            failed.append(row[0])
        print(f"{describe(*row)} {outcome}", flush=True)
    print(f"{len(rows) - len(failed)} of {len(rows)} scenarios passed")
    assert not failed, f"failed: {', '.join(failed)}"


def read_trace(path):
    """The requests a simulator started with --trace has written, in order."""
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def serving(path, timeout=20.0):
    """Whether a simulated board serves on the socket `path`: a connection is
    taken and greeted (a reply header, status 0), as every client's is and as
    `tavro-boardsim status` waits for. The one test of "serving": the socket
    file exists from bind(), before listen(), and a connection is accepted
    into the backlog before the simulator takes clients. The greeting is
    awaited within `timeout`."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as client:
        client.settimeout(timeout)
        try:
            client.connect(path)
            hello = client.recv(64)
        except OSError:
            return False
    return len(hello) == 16 and struct.unpack_from("<4sI", hello) == (b"TRP1", 0)


def wait_until(what, predicate, timeout=10.0, interval=0.05):
    """Polls predicate until it returns a true value, which is returned; fails
    with `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


# Every display number this test's sessions have had, each held for the rest
# of the test by the number's abstract socket name, bound and not listening.
# An X server claims a number by that name (Xvfb -displayfd passes over a
# number whose name is taken) and a client tries it first, so no other server
# gets the number while the test runs and a request still sent to it is
# refused. X hands the same program the same window ids on every new server:
# a number handed out again would take a late request meant for an ended
# session's window (a close, a click) to the next session's window. Our Xvfb
# listens on the number's socket file alone, which clients fall back to.
_held_displays = []


def _listens(path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        try:
            client.connect(path)
            return True
        except OSError:
            return False


def _hold_display_number():
    """A display number no X server has, held from now on."""
    for number in range(60000):
        holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM | socket.SOCK_CLOEXEC)
        try:
            holder.bind(b"\0/tmp/.X11-unix/X%d" % number)
        except OSError:
            holder.close()
            continue
        # A server on the socket file alone, whose name nobody holds: not ours.
        if _listens(f"/tmp/.X11-unix/X{number}"):
            holder.close()
            continue
        _held_displays.append(holder)
        return number
    raise AssertionError("no X display number is free")


# The reaper: a process that outlives a killed test just long enough to do
# what the test's own cleanup would have. It reads plans from its stdin, one
# JSON line each, the last replacing the others; "ended" says the test
# cleaned up itself. At end of input without it the test has died: it runs
# the plan's commands (bounded), then removes its paths.
_REAPER = r"""
import json, shutil, subprocess, sys
plan = None
for line in sys.stdin:
    if line.strip() == "ended":
        sys.exit(0)
    plan = json.loads(line)
if plan:
    for command in plan["commands"]:
        try:
            subprocess.run(command["argv"], env=command["env"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            pass
    for path in plan["remove"]:
        shutil.rmtree(path, ignore_errors=True)
"""


class Session:
    """One test's world: an Xvfb display, an XDG_RUNTIME_DIR and the processes
    started in them."""

    def __init__(self, screen="1024x768x24"):
        self.screen = screen
        self.procs = []
        self.stack = contextlib.ExitStack()
        self._plan = {"commands": [], "remove": []}

    def if_killed(self, command=None, env=None, remove=None):
        """Adds to what the reaper does should this test be killed: run
        `command` (argv, in `env`), then remove the path `remove`."""
        if command:
            self._plan["commands"].append({"argv": command, "env": env or dict(os.environ)})
        if remove:
            self._plan["remove"].append(remove)
        self._reaper.stdin.write(json.dumps(self._plan) + "\n")
        self._reaper.stdin.flush()

    def _start_reaper(self):
        # Not killed with the test (no parent-death signal, a session of its
        # own), and holding no pipe but its own input.
        self._reaper = subprocess.Popen(
            [sys.executable, "-c", _REAPER], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, text=True, start_new_session=True)

        def ended():
            self._reaper.stdin.write("ended\n")
            self._reaper.stdin.close()
            self._reaper.wait(30)
        self.stack.callback(ended)

    def __enter__(self):
        self.stack.__enter__()
        try:
            self._start_reaper()
            self.dir = self.stack.enter_context(
                tempfile.TemporaryDirectory(prefix="tavro-e2e-"))
            self.if_killed(remove=self.dir)
            self.runtime = os.path.join(self.dir, "run")
            os.mkdir(self.runtime, 0o700)
            self.stack.callback(self._stop_all)
            self._start_display()
        except BaseException:
            self.stack.close()  # `with` calls no __exit__ when __enter__ fails
            raise
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None:
            # What the programs said, for whoever reads the failure.
            for proc in self.procs:
                text = self.output(proc).strip()
                if text:
                    name = os.path.basename(str(proc.args[0]))
                    print(f"--- {name} output ---\n{text[-3000:]}", file=sys.stderr)
        return self.stack.__exit__(kind, value, tb)

    # --- environment and processes ------------------------------------------

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")}
        env["DISPLAY"] = self.display
        env["XDG_RUNTIME_DIR"] = self.runtime
        env["HOME"] = self.dir  # no settings of the user's leak in, none leak out
        return env

    def start(self, argv, name=None, unset=(), extra_env=None, ignored=()):
        """Starts a program in the session; `unset` names variables it must not
        see, `extra_env` adds some; it inherits the signals `ignored` as
        ignored, as from nohup or a shell's background job."""
        env = {k: v for k, v in self.env().items() if k not in unset}
        env.update(extra_env or {})
        log = open(os.path.join(self.dir, (name or os.path.basename(argv[0])) + ".log"), "w+")
        arm = dies_with_test()

        def prepare():
            for sig in ignored:
                signal.signal(sig, signal.SIG_IGN)
            arm()
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True,
                                preexec_fn=prepare)
        proc.log = log
        self.procs.append(proc)
        return proc

    def output(self, proc):
        proc.log.flush()
        proc.log.seek(0)
        return proc.log.read()

    def wait_exit(self, proc, what, timeout=10.0):
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{what} did not exit within {timeout:.0f} s") from None

    def stop(self, proc, timeout=5.0):
        """Ends a process the test started (SIGTERM, then SIGKILL)."""
        if proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.kill(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(proc.pid, signal.SIGKILL)
                proc.wait(timeout)
        return proc.returncode

    def _stop_all(self):
        # Programs before their display: a client losing its X server exits
        # with an error of its own that would hide the test's.
        reports = []
        for proc in reversed(self.procs):
            self.stop(proc)
            text = self.output(proc)
            proc.log.close()
            if SANITIZER_REPORT.search(text):
                reports.append(f"--- {os.path.basename(str(proc.args[0]))} ---\n{text[-6000:]}")
        # A server killed outright (SIGKILL) leaves its socket file: no other
        # server's, since the number is still held.
        if hasattr(self, "display"):
            path = "/tmp/.X11-unix/X" + self.display.lstrip(":")
            if os.path.exists(path) and not _listens(path):
                with contextlib.suppress(OSError):
                    os.remove(path)
        # In a sanitizer build a report from any program fails the test,
        # whether or not the program's exit was looked at.
        if reports:
            raise AssertionError("a sanitizer reported an error:\n" + "\n".join(reports))

    def run(self, argv, timeout=10.0):
        return subprocess.run(argv, env=self.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout,
                              preexec_fn=dies_with_test())

    def _start_display(self):
        # A number of the test's own (_held_displays), whose abstract name the
        # test holds: Xvfb listens on its socket file, and says on the pipe
        # once it serves.
        held = _hold_display_number()
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.dir, "Xvfb.log"), "w+")
        proc = subprocess.Popen(
            ["Xvfb", f":{held}", "-displayfd", str(write_end), "-screen", "0", self.screen,
             "-nolisten", "tcp", "-nolisten", "local", "-noreset"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            pass_fds=(write_end,), start_new_session=True, preexec_fn=dies_with_test())
        os.close(write_end)
        proc.log = log
        self.procs.append(proc)
        self.xvfb = proc
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                raise AssertionError("Xvfb did not start: " + self.output(proc))
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    # --- windows ------------------------------------------------------------

    def xdotool(self, *args):
        result = self.run(["xdotool", *args])
        if result.returncode != 0:
            # A window gone under the test: whether its program had ended
            # tells a close from elsewhere from a lost display.
            ended = [f"{os.path.basename(str(p.args[0]))} exited {p.returncode}"
                     for p in self.procs if p.poll() is not None]
            raise AssertionError(f"xdotool {' '.join(args)} failed: {result.stderr.strip()} "
                                 f"({'; '.join(ended) or 'every program still runs'})")
        return result.stdout

    def visible_windows(self, title):
        # Anchored and visible only: X reuses window ids, and Qt keeps hidden
        # helper windows of its own.
        result = self.run(["xdotool", "search", "--onlyvisible", "--name",
                           "^" + re.escape(title) + "$"])
        return [int(w) for w in result.stdout.split()]

    def wait_window(self, title, proc=None, timeout=15.0):
        def found():
            if proc is not None and proc.poll() is not None:
                raise AssertionError(f"{proc.args[0]} exited ({proc.returncode}) before its "
                                     f"window '{title}' appeared:\n{self.output(proc)}")
            windows = self.visible_windows(title)
            return windows[0] if len(windows) == 1 else None
        return wait_until(f"one visible window named '{title}'", found, timeout)

    def dismiss_message(self, proc, what):
        """Waits for `what`, the box the program shows under its title instead
        of the main window, and dismisses it with Return as a user does; the
        program must then exit 0. Returns the box's size."""
        box = self.wait_window(MAIN_TITLE, proc)
        size = self.geometry(box)[2:]
        assert size != CLIENT_SIZE, f"the main window showed instead of {what}"
        self.xdotool("key", "Return")
        code = self.wait_exit(proc, f"tavro-gpio-gui after {what} was dismissed")
        assert code == 0, f"exit status {code}"
        return size

    def window_name(self, window):
        return self.xdotool("getwindowname", str(window)).rstrip("\n")

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def placement(self, window):
        """(frame, client) of a window as it is on the screen, each (x, y,
        width, height); the frame is what a window manager added around it
        (_NET_FRAME_EXTENTS), the client itself where there is none. Read with
        xwininfo: xdotool's geometry counts a reparenting frame's offset twice."""
        info = self.run(["xwininfo", "-id", str(window)])
        assert info.returncode == 0, f"xwininfo: {info.stderr.strip()}"
        fields = dict(line.strip().split(":", 1) for line in info.stdout.splitlines()
                      if ":" in line)
        client = tuple(int(fields[k]) for k in ("Absolute upper-left X",
                                                "Absolute upper-left Y", "Width", "Height"))
        extents = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout
        found = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", extents)
        left, right, top, bottom = (int(n) for n in found.groups()) if found else (0, 0, 0, 0)
        x, y, w, h = client
        return (x - left, y - top, w + left + right, h + top + bottom), client

    def start_window_manager(self):
        """Starts openbox on the session's display, as a desktop has a window
        manager, and waits until it manages windows: until it has run its
        --startup command, which it does once its start-up is over. Its
        _NET_SUPPORTING_WM_CHECK comes too early for that: openbox sets it
        first, then never manages a window that asks to be mapped while the
        rest of its start-up runs, which on a loaded machine is long."""
        started = os.path.join(self.dir, "openbox-started")
        wm = self.start(["openbox", "--sm-disable", "--startup",
                         "touch " + shlex.quote(started)], name="openbox")

        def managing():
            if wm.poll() is not None:
                raise AssertionError(f"openbox exited ({wm.returncode}):\n{self.output(wm)}")
            return os.path.exists(started)
        wait_until("openbox to manage the display", managing, timeout=30)
        return wm

    def click(self, window, x, y):
        self.xdotool("mousemove", "--window", str(window), str(x), str(y), "click", "1")

    def move(self, window, x, y):
        self.xdotool("windowmove", "--sync", str(window), str(x), str(y))

    def close_window(self, window):
        """What the close box does: a WM_DELETE_WINDOW client message."""
        send_delete_window(self.display, window)

    def screenshot(self, path):
        result = self.run(["import", "-window", "root", path], timeout=20)
        if result.returncode != 0:
            raise AssertionError(f"import failed: {result.stderr.strip()}")
        return path

    def screen_pixels(self, shot):
        """The screen now, saved as `shot` in the session's folder, read as
        pixel(x, y) -> (r, g, b)."""
        path = self.screenshot(os.path.join(self.dir, shot))
        ppm = path + ".ppm"
        result = self.run(["convert", path, "-depth", "8", "ppm:" + ppm])
        assert result.returncode == 0, f"convert: {result.stderr}"
        return read_ppm(ppm)[2]

    # --- the simulated board --------------------------------------------------

    def board_socket(self):
        return os.path.join(self.runtime, "tavro", "BivraxDevice0")

    def start_board(self, boardsim, *options, unset=()):
        """Starts tavro-boardsim in the session and waits until it serves."""
        proc = self.start([boardsim, *options], name="tavro-boardsim", unset=unset)

        def ready():
            if proc.poll() is not None:
                raise AssertionError(f"tavro-boardsim exited ({proc.returncode}):\n"
                                     f"{self.output(proc)}")
            return serving(self.board_socket())
        wait_until("the simulator to serve", ready, timeout=20)
        return proc

    def board_status(self, boardsim):
        result = self.run([boardsim, "status", "--json"])
        if result.returncode != 0:
            raise AssertionError(f"tavro-boardsim status failed ({result.returncode}): "
                                 f"{result.stderr.strip()}")
        return json.loads(result.stdout)


def lit_colours(status):
    """The set of (led, colour) pairs that are lit, led 0 for D1."""
    return {(int(name[1:]) - 1, colour)
            for name, led in status["leds"].items()
            for colour in ("red", "green") if led[colour]}


def lit_text(colours):
    """"D3 red, D5 green" for a set of (led, colour) pairs; "none" for none."""
    return ", ".join(f"D{led + 1} {colour}" for led, colour in sorted(colours)) or "none"


def wait_for_lit(what, status, expected, also_others=False, timeout=10.0):
    """Polls the board (status() its status) until the colours lit are
    `expected` (or, with also_others, include them), and returns those lit;
    fails naming the colours expected and those lit when it gave up."""
    lit = set()

    def settled():
        nonlocal lit
        lit = lit_colours(status())
        return lit >= expected if also_others else lit == expected
    try:
        wait_until(what, settled, timeout)
    except AssertionError:
        raise AssertionError(
            f"{what}: lit {lit_text(lit)}; expected {lit_text(expected)}"
            f"{' and any others' if also_others else ''} (waited {timeout:.0f} s)") from None
    return lit


def read_ppm(path):
    """(width, height, pixel(x, y) -> (r, g, b)) of a binary 8-bit PPM."""
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos:]

    def pixel(x, y):
        i = 3 * (y * width + x)
        return tuple(pixels[i:i + 3])
    return width, height, pixel


# --- X11: the close box ---------------------------------------------------------

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _XClientMessageEvent),
                ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33


def send_delete_window(display, window):
    """Sends WM_DELETE_WINDOW to a window, as a window manager's close box does
    (Debian's xdotool has no windowquit)."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = xlib.XOpenDisplay(display.encode())
    if not dpy:
        raise AssertionError(f"cannot open display {display}")
    try:
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not xlib.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)):
            raise AssertionError("XSendEvent failed")
        xlib.XFlush(dpy)
    finally:
        xlib.XCloseDisplay(dpy)
