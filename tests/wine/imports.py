#!/usr/bin/env python3
"""The .exe is one 32-bit Windows GUI program that needs nothing beyond
Windows' own DLLs: a DLL of the toolchain's (libstdc++, libgcc, winpthread)
left to load at run time would be missing on the board."""

import re
import subprocess

import winetest

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "ole32.dll",
               "oleaut32.dll", "windowscodecs.dll", "gdiplus.dll", "msvcrt.dll"}


def test(args):
    dump = subprocess.run([args.objdump, "-p", args.exe], capture_output=True, text=True,
                          timeout=30)
    assert dump.returncode == 0, f"objdump failed: {dump.stderr.strip()}"
    text = dump.stdout
    imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", text)}
    assert imports, "no imports found: not a Windows program?"
    foreign = imports - SYSTEM_DLLS
    assert not foreign, f"imports DLLs that are not Windows' own: {sorted(foreign)}"
    assert re.search(r"file format pei-i386", text), "not a 32-bit x86 PE file"
    subsystem = re.search(r"^Subsystem\s+\S+\s+\((.*)\)", text, re.M)
    assert subsystem and subsystem.group(1) == "Windows GUI", f"subsystem: {subsystem}"
    # The version resource: its strings are UTF-16 in the resource section.
    with open(args.exe, "rb") as f:
        data = f.read()
    assert "TAVRO GPIO GUI".encode("utf-16-le") in data, "no version resource"
    print("imports:", " ".join(sorted(imports)))


if __name__ == "__main__":
    winetest.run_test(test, tools=())
