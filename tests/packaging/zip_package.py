#!/usr/bin/env python3
"""CPack's .zip of the Windows program: the .exe, carrying its icon, manifest,
version and copyright notice, and beside it a short text on what it needs
(the board-support driver) and how to start it, and the licence (LICENSE, as
a Windows text file); nothing else (no test driver, no test tool)."""

import argparse
import glob
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402  (every test's main)

HERE = os.path.dirname(os.path.abspath(__file__))


def test(args):
    with tempfile.TemporaryDirectory(prefix="tavro-zip-") as work:
        result = subprocess.run(
            [args.cpack, "-G", "ZIP", "--config",
             os.path.join(args.build, "CPackConfig.cmake"), "-B", work],
            capture_output=True, text=True, timeout=300)
        assert result.returncode == 0, f"cpack failed:\n{result.stdout}\n{result.stderr}"
        zips = glob.glob(os.path.join(work, "*.zip"))
        assert len(zips) == 1, f"cpack made {zips}"
        assert os.path.basename(zips[0]) == \
            f"tavro-gpio-gui-{args.version}-windows-x86.zip", zips[0]
        with zipfile.ZipFile(zips[0]) as z:
            names = sorted(z.namelist())
            assert names == ["LICENSE.txt", "README.txt", "TAVRO_FPGA_IO.exe"], \
                f"in the .zip: {names}"
            text = z.read("README.txt").decode("ascii")
            license_text = z.read("LICENSE.txt").decode("utf-8")
            z.extract("TAVRO_FPGA_IO.exe", work)
        for name, shipped in (("README.txt", text), ("LICENSE.txt", license_text)):
            assert "\r\n" in shipped and "\n" not in shipped.replace("\r\n", ""), \
                f"{name}: not CRLF line ends"
        with open(args.license) as f:
            assert license_text.replace("\r\n", "\n") == f.read(), "LICENSE.txt is not LICENSE"
        # What a Windows user meets: the driver, the unsigned program's
        # warning and its way out, and each of the four messages.
        for needed in ("Bivrax", "driver", "TAVRO_FPGA_IO.exe", args.version, "not signed",
                       "SmartScreen", "Unblock", "Can't open Bivrax Device",
                       "This is not TAVRO board", "FPGA PCI device not found",
                       "FPGA PCI region can't be mapped into user space"):
            assert needed in text, f"README.txt does not mention {needed!r}"
        # The last message has three causes: the mapping refused, and none
        # asked for, the base unread or an I/O BAR.
        last = " ".join(text.split("FPGA PCI region can't be mapped into user space")[-1]
                        .split("\r\n- ")[0].split())
        for cause in ("refused", "could not be read", "I/O"):
            assert cause in last, f"README.txt: its last message, not {cause!r}: {last}"
        # The photograph covers the base-address label: the window does not show it.
        assert "base address" not in text, "README.txt: the window shows no base address"
        # The .exe as shipped still carries its resources.
        check = subprocess.run(
            [sys.executable, os.path.join(HERE, "..", "wine", "resources.py"), "--exe",
             os.path.join(work, "TAVRO_FPGA_IO.exe"), "--ico", args.ico,
             "--version", args.version, "--license", args.license],
            capture_output=True, text=True, timeout=60)
        assert check.returncode == 0, f"the shipped .exe: {check.stderr.strip()}"
        print(f"{os.path.basename(zips[0])}: {', '.join(names)}; {check.stdout.strip()}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the Windows cross build's tree")
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--ico", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--license", required=True)
    e2e.main(test, parser)


if __name__ == "__main__":
    main()
