#!/usr/bin/env python3
"""Renders the program's icon from tavro-gpio-gui.svg.

Writes, beside this script, the PNG sizes the hicolor theme and the Qt
window icon use (hicolor/SIZExSIZE/apps/com.tavro.GpioGui.png) and
tavro-gpio-gui.ico for the Windows program: 16 to 48 px as 32-bit bitmaps,
which every Windows version draws, and 256 px as PNG.

Run by hand after a change to the SVG (it needs rsvg-convert, from
librsvg2-bin); the build installs and embeds the committed files. With
--out DIR it writes them there instead (a test compares them with the
committed ones).
"""

import argparse
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SVG = os.path.join(HERE, "tavro-gpio-gui.svg")
NAME = "com.tavro.GpioGui"
PNG_SIZES = (16, 24, 32, 48, 64, 128, 256)
ICO_BITMAP_SIZES = (16, 24, 32, 48)
ICO_PNG_SIZES = (256,)


def render(size, out):
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", out, SVG],
                   check=True)


def read_rgba(path):
    """Decodes a non-interlaced 8-bit RGBA PNG (what rsvg-convert writes)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                sys.exit(f"{path}: expected 8-bit RGBA, not interlaced")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for x in range(stride):
            a = cur[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if kind == 1:
                cur[x] = (cur[x] + a) & 0xFF
            elif kind == 2:
                cur[x] = (cur[x] + b) & 0xFF
            elif kind == 3:
                cur[x] = (cur[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                cur[x] = (cur[x] + pred) & 0xFF
        rows.append(bytes(cur))
        prev = cur
    return width, height, rows


def ico_bitmap(width, height, rows):
    """A 32-bit BGRA DIB with its AND mask, bottom row first."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(width):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def write_ico(path, entries):
    """entries: (size, image bytes) in the order written."""
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, image in entries:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(out + b"".join(image for _, image in entries))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=HERE, help="where to write (default: beside this)")
    out = parser.parse_args().out
    entries = {}
    for size in PNG_SIZES:
        folder = os.path.join(out, "hicolor", f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        png = os.path.join(folder, f"{NAME}.png")
        render(size, png)
        if size in ICO_BITMAP_SIZES:
            entries[size] = ico_bitmap(*read_rgba(png))
        elif size in ICO_PNG_SIZES:
            with open(png, "rb") as f:
                entries[size] = f.read()
    write_ico(os.path.join(out, "tavro-gpio-gui.ico"), sorted(entries.items()))


if __name__ == "__main__":
    main()
