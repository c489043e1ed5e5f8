#!/usr/bin/env python3
"""The committed icon files are the SVG's rendering: assets/icon/make_icon.py
run again gives the same PNG sizes (pixel for pixel, within a renderer's
rounding) and the same .ico, so that a change to the artwork cannot ship
without its renderings."""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402  (every test's main)


def ico_images(path, scratch):
    """{size: channel bytes} of an .ico: BGRA bitmaps with their mask, PNGs decoded."""
    import make_icon  # noqa: E402  (found on --icon-dir)
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 4)[0]
    images = {}
    for i in range(count):
        w, _, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        image = data[offset:offset + length]
        if image[:8] == b"\x89PNG\r\n\x1a\n":
            png = os.path.join(scratch, "entry.png")
            with open(png, "wb") as f:
                f.write(image)
            image = b"".join(make_icon.read_rgba(png)[2])
        images[w or 256] = image
    return images


def test(args):
    sys.path.insert(0, args.icon_dir)
    import make_icon  # noqa: E402
    with tempfile.TemporaryDirectory(prefix="tavro-icon-") as out:
        result = subprocess.run([sys.executable, os.path.join(args.icon_dir, "make_icon.py"),
                                 "--out", out], capture_output=True, text=True, timeout=120)
        assert result.returncode == 0, f"make_icon.py failed: {result.stderr}"
        for size in make_icon.PNG_SIZES:
            name = os.path.join("hicolor", f"{size}x{size}", "apps", f"{make_icon.NAME}.png")
            w1, h1, new = make_icon.read_rgba(os.path.join(out, name))
            w2, h2, old = make_icon.read_rgba(os.path.join(args.icon_dir, name))
            assert (w1, h1) == (w2, h2) == (size, size), f"{name}: {w2} x {h2}"
            worst = max(abs(a - b) for r1, r2 in zip(new, old) for a, b in zip(r1, r2))
            assert worst <= 8, f"{name} is not the SVG's rendering (off by {worst}): " \
                "run assets/icon/make_icon.py"
        new_ico = ico_images(os.path.join(out, "tavro-gpio-gui.ico"), out)
        old_ico = ico_images(os.path.join(args.icon_dir, "tavro-gpio-gui.ico"), out)
        assert sorted(new_ico) == sorted(old_ico), f"ico sizes {sorted(old_ico)}"
        for size, pixels in new_ico.items():
            worst = max(abs(a - b) for a, b in zip(pixels, old_ico[size]))
            assert len(pixels) == len(old_ico[size]) and worst <= 8, \
                f"the .ico's {size} px image is not the SVG's rendering: " \
                "run assets/icon/make_icon.py"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--icon-dir", required=True, help="assets/icon")
    # rsvg-convert: librsvg2-bin.
    e2e.main(test, parser, tools=("rsvg-convert",))


if __name__ == "__main__":
    main()
