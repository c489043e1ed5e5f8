#!/usr/bin/env python3
"""The .exe carries the program's icon (the same images as the .ico the
artwork is rendered to), an application manifest that runs it as the
invoking user, names the Windows versions it supports and keeps the
fixed-pixel window at its size on a high-DPI screen, and the project's
version in its version resource. Read with a small PE reader: no Wine."""

import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402  (every test's main)

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
WINDOWS_7 = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"


class Pe:
    def __init__(self, data):
        self.data = data
        assert data[:2] == b"MZ", "not a PE file"
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "no PE signature"
        machine, sections, _, _, _, opt_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        assert machine == 0x14C, f"machine {machine:#x}, not i386"
        opt = pe + 24
        assert struct.unpack_from("<H", data, opt)[0] == 0x10B, "not a PE32 image"
        self.rsrc_rva, _ = struct.unpack_from("<II", data, opt + 96 + 2 * 8)
        self.sections = []
        for i in range(sections):
            at = opt + opt_size + 40 * i
            vsize, va, rsize, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((va, max(vsize, rsize), raw))
        assert self.rsrc_rva, "no resource directory"

    def at(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise AssertionError(f"RVA {rva:#x} is in no section")

    def resources(self):
        """{(type, name): bytes}, names as int ids or strings; first language."""
        base = self.at(self.rsrc_rva)

        def entries(offset):
            named, ids = struct.unpack_from("<HH", self.data, base + offset + 12)
            for i in range(named + ids):
                key, value = struct.unpack_from("<II", self.data, base + offset + 16 + 8 * i)
                if key & 0x80000000:
                    at = base + (key & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", self.data, at)[0]
                    key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                yield key, value

        found = {}
        for kind, names in entries(0):
            for name, langs in entries(names & 0x7FFFFFFF):
                _, leaf = next(entries(langs & 0x7FFFFFFF))
                rva, size = struct.unpack_from("<II", self.data, base + leaf)
                found[(kind, name)] = self.data[self.at(rva):self.at(rva) + size]
        return found


def ico_images(path):
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, f"{path}: not an icon file"
    images = []
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append(((w or 256, h or 256), data[offset:offset + size]))
    return images


def version_strings(block):
    """The StringFileInfo values of a VS_VERSIONINFO block."""
    text = block.decode("utf-16-le", errors="replace")
    values = {}
    for key in ("FileVersion", "ProductVersion", "ProductName", "FileDescription",
                "LegalCopyright"):
        at = text.find(key + "\0")
        if at >= 0:
            rest = text[at + len(key) + 1:].lstrip("\0")
            values[key] = rest.split("\0", 1)[0]
    return values


def check(args):
    with open(args.exe, "rb") as f:
        pe = Pe(f.read())
    res = pe.resources()

    # The icon: a group named MAINICON whose images are those of the .ico.
    group = res.get((RT_GROUP_ICON, "MAINICON"))
    assert group is not None, f"no MAINICON icon group in {sorted(res, key=str)}"
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    assert kind == 1 and count > 0, "empty icon group"
    in_exe = {}
    for i in range(count):
        w, h, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        in_exe[(w or 256, h or 256)] = res[(RT_ICON, icon_id)]
    wanted = dict(ico_images(args.ico))
    assert in_exe == wanted, (f"icon sizes {sorted(in_exe)}, the .ico has {sorted(wanted)}"
                              if in_exe.keys() != wanted.keys() else "icon images differ")
    for size in ((16, 16), (32, 32), (48, 48), (256, 256)):
        assert size in in_exe, f"no {size} icon"

    # The manifest, the one a program's own process uses (id 1).
    manifest = res.get((RT_MANIFEST, 1))
    assert manifest is not None, "no application manifest (RT_MANIFEST 1)"
    root = ET.fromstring(manifest)
    level = root.find(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                      f"{ASM_V3}requestedExecutionLevel")
    assert level is not None and level.get("level") == "asInvoker", "not asInvoker"
    oses = {e.get("Id") for e in root.iter(f"{COMPAT}supportedOS")}
    assert WINDOWS_10 in oses and WINDOWS_7 in oses, f"supportedOS: {sorted(oses)}"
    settings = {e.tag.split("}")[1]: (e.text or "").strip()
                for e in root.iter() if e.tag.endswith(("dpiAware", "dpiAwareness",
                                                        "gdiScaling"))}
    # Aware of DPI, Windows would not scale the fixed-pixel window: it would
    # shrink on a high-DPI screen.
    assert settings.get("dpiAware") == "false" and "dpiAwareness" not in settings, settings
    assert settings.get("gdiScaling") == "true", settings
    # Common controls 6, whose latched buttons wine*.latched_look sees down.
    controls = [e.get("name") for e in root.iter(f"{ASM_V1}assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    assert controls, "no dependency on common controls 6"
    identity = root.find(f"{ASM_V1}assemblyIdentity")
    assert identity is not None and identity.get("version") == args.version + ".0", \
        f"manifest version {identity.get('version') if identity is not None else None}"

    # The version resource: the fixed numbers and the strings.
    info = res.get((RT_VERSION, 1))
    assert info is not None, "no version resource"
    at = info.find(struct.pack("<I", 0xFEEF04BD))
    assert at >= 0, "no VS_FIXEDFILEINFO"
    ms, ls = struct.unpack_from("<II", info, at + 8)
    fixed = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    assert fixed == args.version + ".0", f"file version {fixed}, project {args.version}"
    strings = version_strings(info)
    for key in ("FileVersion", "ProductVersion"):
        assert strings.get(key) == args.version + ".0", f"{key}: {strings.get(key)!r}"
    assert strings.get("ProductName") == "TAVRO GPIO GUI", strings
    with open(args.license) as f:
        notice = next(line.strip() for line in f if line.startswith("Copyright "))
    assert strings.get("LegalCopyright") == notice, \
        f"LegalCopyright {strings.get('LegalCopyright')!r}, LICENSE says {notice!r}"
    print(f"icon {sorted(in_exe)}, manifest asInvoker, version {fixed}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--ico", required=True)
    parser.add_argument("--version", required=True, help="the project's version, X.Y.Z")
    parser.add_argument("--license", required=True, help="LICENSE, whose notice it carries")
    e2e.main(check, parser)


if __name__ == "__main__":
    main()
