#!/usr/bin/env python3
"""Remakes docs/windows.png: the Windows program's window under Wine, with the
test driver, after a few clicks (so that some buttons are down).

    tools/screenshots/make-windows-screenshot.py [BUILD_DIR] [--win64 --out docs/windows-wow64.png]

BUILD_DIR is a configured and built Linux build (default build/linux), which
holds the cross build in windows-i686/; the Wine prefix is booted there if no test
run has booted it yet. With --win64 the picture is taken in the 64-bit prefix,
the program through WOW64 against the x64 test driver."""

import argparse
import os
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# The Wine tests' session: the same prefix, driver start and clicks.
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import winetest  # noqa: E402
from winetest import e2e  # noqa: E402
CLICKS = [(0, "red"), (2, "green"), (3, "red"), (3, "green"), (8, "green")]


def take(cli):
    arch, bits, driver_arch = ("win64", 64, "x86_64") if cli.win64 else ("win32", 32, "i686")
    build = os.path.abspath(cli.build)
    win = os.path.join(build, "windows-i686")
    work = os.path.join(build, "tests", "wine", "work")
    args = argparse.Namespace(
        exe=os.path.join(win, "app", "TAVRO_FPGA_IO.exe"),
        simctl=os.path.join(win, "sim", "wine", "tavro-simctl.exe"),
        wintool=os.path.join(win, "tools", "wintool", "tavro-wintool.exe"),
        prefix=[os.path.join(work, f"prefix{bits}")], work=work)
    assert os.path.exists(args.exe), f"{args.exe} is missing: build {cli.build} first"
    if not os.path.isdir(args.prefix[0]):
        winetest.boot_prefix(args.prefix[0], os.path.join(build, f"windows-{driver_arch}", "sim",
                                                          "wine", "tavrosim.sys"), arch)
    with winetest.WineSession(args, "screenshot") as s:
        s.start_driver()
        program = s.start_exe()
        form = s.window(winetest.FORM_CLASS, proc=program)
        s.click_buttons(form, CLICKS)
        # The pointer away from the buttons, so that none shows as hot.
        s.click_screen(0, 0)
        shot = os.path.join(s.dir, "screen.png")
        result = s.run(["import", "-window", "root", shot], timeout=30)
        assert result.returncode == 0, result.stderr
        f = form["frame"]
        os.makedirs(os.path.dirname(cli.out), exist_ok=True)
        result = s.run(["convert", shot, "-crop", f"{f['width']}x{f['height']}+{f['x']}+{f['y']}",
                        "+repage", "-strip", cli.out], timeout=30)
        assert result.returncode == 0, result.stderr
        s.click_screen(form["close_box"]["x"], form["close_box"]["y"])
        s.wait_exit(program, "the program after the close box", 20)
    print(cli.out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "windows.png"))
    parser.add_argument("--win64", action="store_true", help="in the 64-bit prefix")
    e2e.main(take, parser, tools=("Xvfb", "xdotool", "wine", "wineserver", "import", "convert"))


if __name__ == "__main__":
    main()
