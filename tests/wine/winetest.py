"""What the Wine tests share: the cross-built programs, the Wine prefixes
booted once per run and copied for each test (a 32-bit one with the x86 test
driver; a 64-bit one with the x64 driver, where the 32-bit programs run
through WOW64), the test driver installed in it, the Windows program started
under Wine on an X display of the test's own, and the driver's state read
through its control tool.

Everything a WineSession starts is stopped when it ends (wineserver -k with the
test's own WINEPREFIX), whatever happened.
"""

import argparse
import contextlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402  (the Linux end-to-end tests' session: Xvfb, xdotool, waits)

MAIN_TITLE = e2e.MAIN_TITLE
FORM_CLASS = "TavroForm"
DIALOG_CLASS = "#32770"
SERVICE = "tavrosim"
DRIVER_FILE = "tavrosim.sys"
CLIENT_SIZE = e2e.CLIENT_SIZE
# fonts-wine's TrueType Tahoma, the group boxes' and buttons' font.
TAHOMA = "/usr/share/wine/fonts/tahoma.ttf"
SKIP = e2e.SKIP


# The kinds of prefix, as WINEARCH names them.
ARCHES = ("win32", "win64")


def system_wine(arch):
    """The loader that runs the prefix's own system tools (sc, net). In a
    64-bit prefix plain `wine` runs the 32-bit ones, whose system32 is
    syswow64: sc would register a driver path that the 64-bit driver host
    cannot load."""
    return ["/usr/lib/wine/wine64"] if arch == "win64" else ["wine"]


def prefix_arch(prefix):
    """win32 or win64, as the booted prefix records it."""
    with open(os.path.join(prefix, "system.reg")) as f:
        for line in f:
            if line.startswith("#arch="):
                return line.strip().split("=", 1)[1]
    raise AssertionError(f"{prefix}: no #arch line in system.reg")


def wine_env(prefix, display=None, arch="win32"):
    env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
    env.update(WINEPREFIX=prefix, WINEARCH=arch, WINEDEBUG="-all",
               # No Mono or Gecko installer prompts while the prefix boots.
               WINEDLLOVERRIDES="mscoree,mshtml=")
    if display is not None:
        env["DISPLAY"] = display
    else:
        env.pop("DISPLAY", None)
    return env


def run_checked(argv, env, timeout, what=None):
    result = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=timeout, preexec_fn=e2e.dies_with_test())
    if result.returncode != 0:
        raise AssertionError(f"{what or ' '.join(argv)} failed ({result.returncode}): "
                             f"{(result.stdout + result.stderr).strip()[-2000:]}")
    return result.stdout


def quiet(argv, env, timeout):
    """Runs a Wine command whose output nobody reads. Programs that outlive it
    (wineserver, and services.exe and the driver hosts that the session's
    first program starts) inherit its standard handles, so they get no pipe of
    ours: its messages go to a file."""
    with tempfile.TemporaryFile("w+") as log:
        result = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, timeout=timeout,
                                preexec_fn=e2e.dies_with_test())
        if result.returncode != 0:
            log.seek(0)
            raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}): "
                                 f"{log.read().strip()[-2000:]}")


def stop_wineserver(env):
    """Ends the prefix's session, driver host included; bounded."""
    for args in (["-k"], ["-w"]):
        try:
            subprocess.run(["wineserver", *args], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30,
                           preexec_fn=e2e.dies_with_test())
        except subprocess.TimeoutExpired:
            pass


def server_dir(prefix):
    """The prefix's socket directory. Debian's Wine makes one under the
    temporary folder (wine-XXXXXX, a server-DEV-INODE in it) for a prefix
    that names none yet in its file `wineserver`, and keeps it. Every prefix
    here has its own (a session's copy is rid of the file it was copied
    with). None when the prefix has none."""
    try:
        with open(os.path.join(prefix, "wineserver")) as f:
            base = f.read().strip()
    except OSError:
        return None
    if base.startswith("wine-") and "/" not in base:
        return os.path.join(tempfile.gettempdir(), base)
    return None


def remove_server_dir(prefix):
    """The ended session's socket directory goes whole, and the prefix
    forgets it."""
    path = server_dir(prefix)
    with contextlib.suppress(OSError):
        os.remove(os.path.join(prefix, "wineserver"))
    if path:
        shutil.rmtree(path, True)


def boot_prefix(prefix, driver, arch="win32"):
    """A fresh prefix of the architecture with the test driver built for it
    registered as a demand-start kernel service, message boxes that return at
    once without a window manager (Managed=N), and Tahoma among its fonts."""
    if os.path.exists(prefix):
        shutil.rmtree(prefix)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    env = wine_env(prefix, arch=arch)
    try:
        run_checked(["wineboot", "-i"], env, 180, "wineboot -i")
        # Without this wait, services created next are lost.
        run_checked(["wineserver", "-w"], env, 120, "wineserver -w")
        shutil.copy(driver, os.path.join(prefix, "drive_c", "windows", "system32", "drivers",
                                         DRIVER_FILE))
        # Debian's Wine does not load the fonts of its own fonts-wine: without
        # this, Tahoma is Liberation Sans. The prefix's registry names it in
        # the Windows fonts folder, as Windows has it.
        shutil.copy(TAHOMA, os.path.join(prefix, "drive_c", "windows", "Fonts"))
        run_checked([*system_wine(arch), "sc", "create", SERVICE, "type=", "kernel", "start=",
                     "demand", "binPath=", "C:\\windows\\system32\\drivers\\" + DRIVER_FILE],
                    env, 60, "sc create")
        run_checked(["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed",
                     "/d", "N", "/f"], env, 60, "reg add")
    finally:
        stop_wineserver(env)
        remove_server_dir(prefix)


class WineSession(e2e.Session):
    """One test's Windows: an X display, a copy of a booted prefix (the
    test's only one unless `prefix` names it) with its own wineserver, and
    the programs run in it."""

    def __init__(self, args, name, prefix=None, screen=None):
        super().__init__(**({"screen": screen} if screen else {}))
        self.args = args
        self.name = name
        if prefix is None and len(args.prefix) != 1:
            raise AssertionError(f"expected one --prefix, got {args.prefix}")
        self.source = prefix or args.prefix[0]
        self.arch = prefix_arch(self.source)

    def __enter__(self):
        super().__enter__()
        try:
            self._start_wine()
        except BaseException:
            # __exit__ does not run when __enter__ fails: stop what started.
            self.stack.close()
            raise
        return self

    def _start_wine(self):
        self.prefix = os.path.abspath(
            os.path.join(self.args.work, "run", f"{self.name}-{self.arch}-{os.getpid()}"))
        if os.path.exists(self.prefix):
            shutil.rmtree(self.prefix)
        os.makedirs(os.path.dirname(self.prefix), exist_ok=True)
        # Symbolic links inside the prefix (dosdevices) are copied as links.
        shutil.copytree(self.source, self.prefix, symlinks=True)
        # A socket directory of its own, not the booted prefix's.
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(self.prefix, "wineserver"))
        self.stack.callback(shutil.rmtree, self.prefix, True)
        self.wenv = wine_env(self.prefix, self.display, self.arch)
        self.wenv["HOME"] = self.dir
        # The session outlives every program of the test: the driver host
        # stays up between them.
        self.stack.callback(remove_server_dir, self.prefix)
        self.stack.callback(stop_wineserver, self.wenv)
        # The wineserver is persistent and the driver host runs under it, not
        # under the test: should the test be killed, the reaper ends them.
        self.if_killed(remove=self.prefix)
        quiet(["wineserver", "-p"], self.wenv, 30)
        # The session's first program starts its services: one whose output
        # is not read, so that they hold no pipe of a later command's.
        quiet(["wine", "reg", "query", "HKCU\\Software\\Wine"], self.wenv, 60)
        for args in (["-k"], ["-w"]):
            self.if_killed(command=["wineserver", *args], env=self.wenv)
        self.if_killed(remove=server_dir(self.prefix))

    # --- Windows programs -----------------------------------------------------

    def wine(self, argv, timeout=30.0, check=True, stdin=None, loader=("wine",)):
        """Runs a Windows program; our own are 32-bit, in either prefix."""
        argv = [*loader, *argv]
        result = subprocess.run(argv, env=self.wenv, input=stdin,
                                stdin=None if stdin is not None else subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=timeout,
                                preexec_fn=e2e.dies_with_test())
        if check and result.returncode != 0:
            # Some of Wine's own tools (net, sc) say why on stdout.
            said = (result.stdout.strip()[-1000:] + "\n" + result.stderr.strip()[-2000:]).strip()
            raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}): {said}")
        return result

    def start_exe(self, exe=None, dll_overrides=None, name="program"):
        """Starts the program as a user does; returns the process (`wine`).
        `dll_overrides` adds to WINEDLLOVERRIDES (such as "windowscodecs=d");
        `name` names its log, one per program the test runs at once."""
        argv = ["wine", exe or self.args.exe]
        env = dict(self.wenv)
        if dll_overrides:
            env["WINEDLLOVERRIDES"] += ";" + dll_overrides
        log = open(os.path.join(self.dir, name + ".log"), "w+")
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True,
                                preexec_fn=e2e.dies_with_test())
        proc.log = log
        self.procs.append(proc)
        return proc

    def window(self, window_class, title=MAIN_TITLE, timeout=20.0, proc=None):
        """The visible top-level window, as tavro-wintool describes it."""
        deadline = time.monotonic() + timeout
        while True:
            if proc is not None and proc.poll() is not None:
                raise AssertionError(f"the program exited ({proc.returncode}) before its "
                                     f"window {window_class} '{title}' appeared:\n"
                                     f"{self.output(proc)}")
            result = self.wine([self.args.wintool, "window", window_class, title, "1000"],
                               timeout=30, check=False)
            if result.returncode == 0:
                return json.loads(result.stdout)
            if time.monotonic() > deadline:
                raise AssertionError(f"no visible window {window_class} '{title}' within "
                                     f"{timeout:.0f} s")

    def click_screen(self, x, y):
        """A click at a screen point: without a window manager Wine's screen
        coordinates are the X screen's."""
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def click_client(self, form, x, y):
        client = form["client"]
        self.click_screen(client["x"] + x, client["y"] + y)

    def click_buttons(self, form, clicks):
        """Clicks each (led, colour) button in turn, each once the one before
        has reached the driver (a click reads register 0x500 once)."""
        for n, (led, colour) in enumerate(clicks, 1):
            self.click_client(form, *e2e.button_centre(led, colour))
            e2e.wait_until(f"click {n}", lambda: self.status()["requests"]["ReadMemory"] == n)

    def dismiss(self, box):
        """Presses the message box's OK button."""
        ok = [c for c in box["children"] if c["class"].lower() == "button"]
        if len(ok) != 1:
            raise AssertionError(f"message box buttons: {[c['text'] for c in ok]}")
        b = ok[0]["bounds"]
        self.click_client(box, b["x"] + b["width"] // 2, b["y"] + b["height"] // 2)

    def main_window_hidden(self, what):
        """Checks that the main window does not show behind `what`."""
        shown = self.wine([self.args.wintool, "window", FORM_CLASS, MAIN_TITLE, "0"],
                          check=False)
        assert shown.returncode != 0, f"the main window is visible behind {what}"

    def dismiss_and_exit(self, program, box, what):
        """Presses the box's OK; the program must then exit 0."""
        self.dismiss(box)
        code = self.wait_exit(program, f"the program after {what} was dismissed", 20)
        assert code == 0, f"exit status {code}"

    # --- the test driver ----------------------------------------------------

    def start_driver(self):
        self.wine(["net", "start", SERVICE], timeout=60, loader=system_wine(self.arch))

    def simctl(self, *argv, stdin=None):
        return self.wine([self.args.simctl, *argv], stdin=stdin).stdout

    def status(self):
        return json.loads(self.simctl("status", "--json"))

    def trace(self):
        return [json.loads(line) for line in self.simctl("trace").splitlines() if line.strip()]

    def handles(self):
        return json.loads(self.simctl("handles"))

    def caller(self):
        return json.loads(self.simctl("caller"))


def check_message_box(box, text, icon=False):
    """A box captioned like the program, showing `text` and only an OK
    button, with an icon or without."""
    assert box["title"] == MAIN_TITLE, f"caption {box['title']!r}"
    statics = [c for c in box["children"] if c["class"].lower() == "static" and c["visible"]]
    texts = [c["text"] for c in statics if c["text"]]
    assert texts == [text], f"message texts {texts}, expected {[text]}"
    buttons = [c["text"].replace("&", "") for c in box["children"]
               if c["class"].lower() == "button" and c["visible"]]
    assert buttons == ["OK"], f"buttons {buttons}"
    icons = [c for c in statics if c["icon"]]
    assert bool(icons) == icon, f"icon shown: {bool(icons)}, expected {icon}"


def options_now(s, options):
    """Board options for the session's driver: it counts each kind of request
    from its start, so "Name:N" (the program's Nth) is after those served."""
    served = s.status()["requests"]
    out = []
    for option in options:
        m = re.fullmatch(r"(\w+):(\d+)", option)
        out.append(f"{m[1]}:{served[m[1]] + int(m[2])}" if m else option)
    return out


def bring_up_failure(s, options, message, expected):
    """One failed bring-up with the driver set by `options`: `message` in the
    box, the device opened once and already closed while the box shows,
    exit 0 once it is dismissed, the requests `expected` and no more, and no
    window left mapped."""
    s.simctl("configure", *options_now(s, options))
    before = len(s.trace())
    opened = s.handles()["opened"]
    program = s.start_exe()
    box = s.window(DIALOG_CLASS, proc=program)
    check_message_box(box, message)
    handles = s.handles()
    # Besides the program's, the handle of the control tool's first count.
    opens = handles["opened"] - opened - 1
    assert opens == 1, f"device opened {opens} times"
    assert handles["open"] == 0, "the device is still open while the message is shown"
    s.dismiss_and_exit(program, box, "its message")
    requests = [t["request"] for t in s.trace()[before:]]
    assert requests == expected, f"requests {requests}, expected {expected}"
    assert s.status()["mapped"] is False, "a window is still mapped"


def controls(node):
    """Every control below a window, depth first, in the system's order."""
    for child in node["children"]:
        yield child
        yield from controls(child)


def run_test(body, tools=("Xvfb", "xdotool", "wine", "wineserver")):
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, help="TAVRO_FPGA_IO.exe")
    parser.add_argument("--simctl", required=True, help="tavro-simctl.exe")
    parser.add_argument("--wintool", required=True, help="tavro-wintool.exe")
    parser.add_argument("--rawcall", help="tavro-rawcall.exe (64-bit)")
    parser.add_argument("--calls-test", help="tavro-device-calls-test.exe")
    parser.add_argument("--click-test", help="tavro-click-exception-test.exe")
    parser.add_argument("--fonts-test", help="tavro-window-fonts-test.exe")
    parser.add_argument("--prefix", action="append", default=[],
                        help="a booted prefix to copy (parity takes one of each kind)")
    parser.add_argument("--work", required=True, help="where tests keep their prefixes")
    parser.add_argument("--gui", help="tavro-gpio-gui (Linux)")
    parser.add_argument("--boardsim", help="tavro-boardsim (Linux)")
    parser.add_argument("--objdump", help="i686-w64-mingw32-objdump")
    parser.add_argument("--photo", help="the board photograph (JPEG)")
    parser.add_argument("--out", help="where to write a picture")
    e2e.main(body, parser, tools)
