#!/usr/bin/env python3
"""Draws the LED breakout board's photograph.

Writes breakout.svg and led_positions.h beside this script, then renders
breakout.jpg (799 x 237) with rsvg-convert and ImageMagick's convert. The
LED positions are computed here once and written to the header, so the
picture and everything that draws on top of it agree.

Run by hand after a change; the build embeds the committed JPEG. Then rebuild
and rewrite layout.json, the positions for the tests in Python, with
tools/layout_json (the test gui.layout_json_is_current says how).
"""

import os
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 799, 237

# Board outline inside the picture: a thin strip of bench shows around it.
BOARD = (5, 5, 789, 227)  # x, y, width, height
BOARD_RADIUS = 9

# Ten two-colour 5 mm LEDs in a row; about 5.5 px per millimetre.
LED_COUNT = 10
LED_PITCH = 69
LED_Y = 52
LED_X0 = (WIDTH - (LED_COUNT - 1) * LED_PITCH) / 2
LED_RADIUS = 13  # the lens; the flange around it is a little wider
LED_FLANGE = 15.5

# Two series resistors under each LED (0805, standing vertically).
RES_Y = 108  # centre
RES_DX = 9  # each side of the LED's centre

# 2 x 20 box header, pitch 2.54 mm.
PIN_PITCH = 14
PINS_PER_ROW = 20
HEADER_CX = WIDTH / 2
HEADER_TOP_ROW_Y = 178
HEADER_ROW_GAP = 14
SHROUD = (HEADER_CX - 160, 156, 320, 50)  # x, y, width, height

SILK = "#f2f2ea"
FONT = "DejaVu Sans"


def led_centres():
    return [(LED_X0 + i * LED_PITCH, LED_Y) for i in range(LED_COUNT)]


def pin_x(k):
    return HEADER_CX + (k - (PINS_PER_ROW - 1) / 2) * PIN_PITCH


def fmt(v):
    return f"{v:.2f}".rstrip("0").rstrip(".")


class Svg:
    def __init__(self):
        self.parts = []

    def add(self, text):
        self.parts.append(text)

    def text(self):
        return "\n".join(self.parts)


def defs():
    return f"""<defs>
  <linearGradient id="mask" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#287a43"/>
    <stop offset="0.55" stop-color="#1c6234"/>
    <stop offset="1" stop-color="#124a26"/>
  </linearGradient>
  <linearGradient id="copper" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#33894d"/>
    <stop offset="1" stop-color="#226a39"/>
  </linearGradient>
  <radialGradient id="tin" cx="0.35" cy="0.3" r="0.8">
    <stop offset="0" stop-color="#f4f4ee"/>
    <stop offset="0.5" stop-color="#c3c4bc"/>
    <stop offset="1" stop-color="#85877f"/>
  </radialGradient>
  <linearGradient id="tinbar" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#eeeee8"/>
    <stop offset="0.6" stop-color="#b9bab2"/>
    <stop offset="1" stop-color="#7d7f78"/>
  </linearGradient>
  <linearGradient id="gold" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#fff2b0"/>
    <stop offset="0.45" stop-color="#d9b040"/>
    <stop offset="1" stop-color="#8a6a18"/>
  </linearGradient>
  <radialGradient id="lens" cx="0.42" cy="0.38" r="0.7">
    <stop offset="0" stop-color="#fbfbf6"/>
    <stop offset="0.55" stop-color="#e4e5dd"/>
    <stop offset="0.85" stop-color="#c4c6bd"/>
    <stop offset="1" stop-color="#9ea198"/>
  </radialGradient>
  <radialGradient id="flange" cx="0.45" cy="0.4" r="0.65">
    <stop offset="0.75" stop-color="#d8d9d0"/>
    <stop offset="1" stop-color="#8d9087"/>
  </radialGradient>
  <radialGradient id="glint" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#ffffff" stop-opacity="0.95"/>
    <stop offset="1" stop-color="#ffffff" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="plastic" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#3b3c3e"/>
    <stop offset="1" stop-color="#1c1c1e"/>
  </linearGradient>
  <linearGradient id="light" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#ffffff" stop-opacity="0.16"/>
    <stop offset="0.5" stop-color="#ffffff" stop-opacity="0"/>
    <stop offset="1" stop-color="#000000" stop-opacity="0.22"/>
  </linearGradient>
  <radialGradient id="vignette" cx="0.45" cy="0.42" r="0.75">
    <stop offset="0.6" stop-color="#000000" stop-opacity="0"/>
    <stop offset="1" stop-color="#000000" stop-opacity="0.38"/>
  </radialGradient>
  <linearGradient id="bench" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#5a5d60"/>
    <stop offset="1" stop-color="#2c2e31"/>
  </linearGradient>
  <filter id="shadow" x="-20%" y="-20%" width="150%" height="160%">
    <feGaussianBlur in="SourceAlpha" stdDeviation="2.2"/>
    <feOffset dx="2.5" dy="3" result="blur"/>
    <feComponentTransfer><feFuncA type="linear" slope="0.55"/></feComponentTransfer>
    <feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge>
  </filter>
  <filter id="boardshadow" x="-5%" y="-10%" width="110%" height="125%">
    <feGaussianBlur in="SourceAlpha" stdDeviation="3"/>
    <feOffset dx="2" dy="3"/>
    <feComponentTransfer><feFuncA type="linear" slope="0.7"/></feComponentTransfer>
    <feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge>
  </filter>
  <filter id="weave" x="0" y="0" width="100%" height="100%">
    <feTurbulence type="fractalNoise" baseFrequency="0.55 0.08" numOctaves="2" seed="4"/>
    <feColorMatrix type="matrix" values="0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 0.09 0"/>
    <feComposite in2="SourceAlpha" operator="in"/>
  </filter>
  <filter id="soft"><feGaussianBlur stdDeviation="0.35"/></filter>
</defs>"""


def board(svg):
    x, y, w, h = BOARD
    svg.add(f'<rect width="{WIDTH}" height="{HEIGHT}" fill="url(#bench)"/>')
    svg.add(
        f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{BOARD_RADIUS}" '
        f'fill="url(#mask)" filter="url(#boardshadow)"/>'
    )
    # The cut edge of the laminate catches the light on the top and left.
    svg.add(
        f'<rect x="{x + 0.6}" y="{y + 0.6}" width="{w - 1.2}" height="{h - 1.2}" '
        f'rx="{BOARD_RADIUS}" fill="none" stroke="#9fc9a0" stroke-opacity="0.45" '
        f'stroke-width="1.2"/>'
    )
    svg.add(
        f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{BOARD_RADIUS}" '
        f'fill="#000" filter="url(#weave)"/>'
    )


def ground_pour(svg):
    # Copper pour under the mask on both sides of the header, lighter than bare laminate.
    sx, sy, sw, sh = SHROUD
    for x0, x1 in ((22, sx - 26), (sx + sw + 26, WIDTH - 22)):
        svg.add(
            f'<rect x="{x0}" y="132" width="{x1 - x0}" height="84" rx="5" '
            f'fill="url(#copper)" opacity="0.4"/>'
        )
        # Stitching vias along the pour.
        for vx in range(int(x0) + 12, int(x1) - 6, 22):
            for vy in (142, 206):
                via(svg, vx, vy)


def via(svg, x, y, r=2.6):
    svg.add(f'<circle cx="{fmt(x)}" cy="{fmt(y)}" r="{r}" fill="#4aa465" opacity="0.9"/>')
    svg.add(f'<circle cx="{fmt(x)}" cy="{fmt(y)}" r="{r * 0.45:.2f}" fill="#0f3a1e"/>')


def mounting_holes(svg):
    x, y, w, h = BOARD
    for cx, cy in ((x + 18, y + 18), (x + w - 18, y + 18), (x + 18, y + h - 18),
                   (x + w - 18, y + h - 18)):
        svg.add(f'<circle cx="{cx}" cy="{cy}" r="10" fill="url(#tin)"/>')
        svg.add(f'<circle cx="{cx}" cy="{cy}" r="10" fill="none" stroke="#6f716a" '
                f'stroke-width="0.8"/>')
        svg.add(f'<circle cx="{cx}" cy="{cy}" r="5.6" fill="#26282a"/>')
        svg.add(f'<circle cx="{cx + 0.8}" cy="{cy + 0.8}" r="4.6" fill="#3a3d40"/>')


def traces(svg):
    # The header's outer row fans out to the twenty resistors; the inner row
    # drops to vias and runs on the bottom layer.
    sx, sy, sw, sh = SHROUD
    leds = led_centres()
    res_x = []
    for lx, _ in leds:
        res_x += [lx - RES_DX, lx + RES_DX]
    top = RES_Y + 9
    low = sy - 4
    half = PINS_PER_ROW // 2
    step = (low - top - 6) / (half - 1)
    paths = []
    for k in range(PINS_PER_ROW):
        px = pin_x(k)
        rx = res_x[k]
        # Outermost traces turn lowest so that none of them cross.
        rank = k if k < half else PINS_PER_ROW - 1 - k
        cy = low - rank * step
        d = 3.0 if rx < px else -3.0
        paths.append(
            f"M{fmt(px)},{HEADER_TOP_ROW_Y} L{fmt(px)},{fmt(cy + abs(d))} "
            f"L{fmt(px - d)},{fmt(cy)} L{fmt(rx + d)},{fmt(cy)} L{fmt(rx)},{fmt(cy - abs(d))} "
            f"L{fmt(rx)},{top}"
        )
    # From each resistor's top pad to its LED.
    for i, (lx, ly) in enumerate(leds):
        for side in (-1, 1):
            rx = lx + side * RES_DX
            paths.append(
                f"M{fmt(rx)},{RES_Y - 9} L{fmt(rx)},{ly + 24} "
                f"L{fmt(lx + side * 4)},{ly + 18} L{fmt(lx + side * 4)},{ly + 6}"
            )
        # The common lead runs to a via beside the LED.
        paths.append(f"M{fmt(lx)},{ly} L{fmt(lx)},{ly + 6}")
        paths.append(f"M{fmt(lx - 19)},{ly - 22} L{fmt(lx - 9)},{ly - 12}")
    for d in paths:
        svg.add(f'<path d="{d}" fill="none" stroke="#348c4e" stroke-width="2.2" '
                f'stroke-linejoin="round" stroke-linecap="round" opacity="0.85"/>')
    for lx, ly in leds:
        via(svg, lx - 19, ly - 22, 2.3)
    # Inner row: short stubs to staggered vias below the header.
    for k in range(PINS_PER_ROW):
        px = pin_x(k)
        vy = sy + sh + 6 + (k % 2) * 7
        svg.add(f'<path d="M{fmt(px)},{HEADER_TOP_ROW_Y + HEADER_ROW_GAP} L{fmt(px)},{vy}" '
                f'stroke="#348c4e" stroke-width="2.2" opacity="0.85"/>')
        via(svg, px, vy, 2.4)
    # Wide supply track along the top edge.
    svg.add(f'<path d="M40,20 L{WIDTH - 40},20" stroke="#348c4e" stroke-width="5" '
            f'stroke-linecap="round" opacity="0.7"/>')


def resistors(svg):
    for i, (lx, _) in enumerate(led_centres()):
        for j, side in enumerate((-1, 1)):
            rx = lx + side * RES_DX
            # Pads, then the part with its tinned end caps.
            for py in (RES_Y - 8, RES_Y + 5):
                svg.add(f'<rect x="{fmt(rx - 4.5)}" y="{py}" width="9" height="3.5" '
                        f'fill="url(#tinbar)"/>')
            svg.add(f'<g filter="url(#shadow)">'
                    f'<rect x="{fmt(rx - 3.6)}" y="{RES_Y - 8}" width="7.2" height="16" rx="0.6" '
                    f'fill="#1b1b1b"/>'
                    f'<rect x="{fmt(rx - 3.6)}" y="{RES_Y - 8}" width="7.2" height="3" '
                    f'fill="url(#tinbar)"/>'
                    f'<rect x="{fmt(rx - 3.6)}" y="{RES_Y + 5}" width="7.2" height="3" '
                    f'fill="url(#tinbar)"/></g>')
            svg.add(f'<text x="{fmt(rx + (7 if side > 0 else -7))}" y="{RES_Y + 3}" '
                    f'font-family="{FONT}" font-size="6" fill="{SILK}" '
                    f'text-anchor="{"start" if side > 0 else "end"}">'
                    f'R{2 * i + j + 1}</text>')


def capacitors(svg):
    # Decoupling at both ends of the header: beige ceramic bodies, tinned ends.
    sx, sy, sw, sh = SHROUD
    for n, cx in ((1, sx - 30), (2, sx + sw + 30)):
        cy = sy + 34
        for px in (cx - 9, cx + 4):
            svg.add(f'<rect x="{fmt(px)}" y="{cy - 4.5}" width="5" height="9" '
                    f'fill="url(#tinbar)"/>')
        svg.add(f'<g filter="url(#shadow)">'
                f'<rect x="{fmt(cx - 8)}" y="{cy - 3.6}" width="16" height="7.2" rx="0.8" '
                f'fill="#a88a62"/>'
                f'<rect x="{fmt(cx - 8)}" y="{cy - 3.6}" width="3.2" height="7.2" '
                f'fill="url(#tinbar)"/>'
                f'<rect x="{fmt(cx + 4.8)}" y="{cy - 3.6}" width="3.2" height="7.2" '
                f'fill="url(#tinbar)"/></g>')
        svg.add(f'<text x="{fmt(cx)}" y="{cy + 14}" font-family="{FONT}" font-size="7" '
                f'fill="{SILK}" text-anchor="middle">C{n}</text>')


def leds(svg):
    # The flange's flat marks the common lead, as on the silkscreen.
    flat = LED_FLANGE - 2.2
    chord = (LED_FLANGE**2 - flat**2) ** 0.5
    for i, (lx, ly) in enumerate(led_centres()):
        # Silkscreen outline with the flat on the common lead's side.
        r = 19
        svg.add(
            f'<path d="M{fmt(lx - 12)},{fmt(ly - 15)} A{r},{r} 0 1 1 {fmt(lx - 12)},{fmt(ly + 15)} '
            f'Z" fill="none" stroke="{SILK}" stroke-width="1.4"/>'
        )
        svg.add(f'<text x="{fmt(lx)}" y="{ly + 38}" font-family="{FONT}" font-weight="bold" '
                f'font-size="11" fill="{SILK}" text-anchor="middle">D{i + 1}</text>')
        svg.add(f'<g filter="url(#shadow)">'
                f'<path d="M{fmt(lx - flat)},{fmt(ly - chord)} '
                f'A{LED_FLANGE},{LED_FLANGE} 0 1 1 {fmt(lx - flat)},{fmt(ly + chord)} Z" '
                f'fill="url(#flange)"/>'
                f'<circle cx="{fmt(lx)}" cy="{ly}" r="{LED_RADIUS}" fill="url(#lens)"/></g>')
        # Inside the diffused lens: the two dies on their reflector cup.
        svg.add(f'<circle cx="{fmt(lx)}" cy="{ly}" r="4.2" fill="#b8bab2" opacity="0.55"/>')
        svg.add(f'<rect x="{fmt(lx - 2.6)}" y="{ly - 1.1}" width="1.6" height="1.6" '
                f'fill="#7d7468" opacity="0.6"/>')
        svg.add(f'<rect x="{fmt(lx + 1.0)}" y="{ly - 1.1}" width="1.6" height="1.6" '
                f'fill="#7d7468" opacity="0.6"/>')
        svg.add(f'<ellipse cx="{fmt(lx - 4.5)}" cy="{ly - 5}" rx="4.2" ry="2.8" '
                f'fill="url(#glint)" transform="rotate(-35 {fmt(lx - 4.5)} {ly - 5})"/>')


def header(svg):
    sx, sy, sw, sh = SHROUD
    # Silkscreen around the header, pin-1 triangle, reference and pin numbers.
    svg.add(f'<rect x="{fmt(sx - 4)}" y="{sy - 4}" width="{sw + 8}" height="{sh + 8}" '
            f'fill="none" stroke="{SILK}" stroke-width="1.3"/>')
    p1 = pin_x(0)
    svg.add(f'<path d="M{fmt(sx - 11)},{HEADER_TOP_ROW_Y + HEADER_ROW_GAP - 5} '
            f'l7,5 l-7,5 Z" fill="{SILK}"/>')
    svg.add(f'<text x="{fmt(sx - 12)}" y="{sy + 6}" font-family="{FONT}" font-weight="bold" '
            f'font-size="12" fill="{SILK}" text-anchor="end">J1</text>')
    svg.add(f'<text x="{fmt(p1)}" y="{sy - 7}" font-family="{FONT}" font-size="7" '
            f'fill="{SILK}" text-anchor="middle">2</text>')
    svg.add(f'<text x="{fmt(pin_x(PINS_PER_ROW - 1))}" y="{sy - 7}" font-family="{FONT}" '
            f'font-size="7" fill="{SILK}" text-anchor="middle">40</text>')
    # The shroud.
    svg.add(f'<g filter="url(#shadow)">'
            f'<rect x="{fmt(sx)}" y="{sy}" width="{sw}" height="{sh}" rx="1.5" '
            f'fill="url(#plastic)"/>'
            f'<rect x="{fmt(sx + 5)}" y="{sy + 6}" width="{sw - 10}" height="{sh - 12}" '
            f'fill="#121213"/>'
            f'</g>')
    # The polarising slot in the lower wall: the board shows through it.
    svg.add(f'<rect x="{fmt(HEADER_CX - 14)}" y="{sy + sh - 6}" width="28" height="6" '
            f'fill="#103a1f"/>')
    svg.add(f'<rect x="{fmt(HEADER_CX - 14)}" y="{sy + sh - 6}" width="28" height="1.5" '
            f'fill="#050505" opacity="0.7"/>')
    # Top faces of the walls catch the light.
    svg.add(f'<rect x="{fmt(sx + 0.5)}" y="{sy + 0.5}" width="{sw - 1}" height="{sh - 1}" '
            f'rx="1.5" fill="none" stroke="#5b5d60" stroke-width="1"/>')
    svg.add(f'<rect x="{fmt(sx + 5)}" y="{sy + 6}" width="{sw - 10}" height="{sh - 12}" '
            f'fill="none" stroke="#050505" stroke-width="1"/>')
    for row in range(2):
        py = HEADER_TOP_ROW_Y - HEADER_ROW_GAP / 2 + row * HEADER_ROW_GAP
        for k in range(PINS_PER_ROW):
            px = pin_x(k)
            svg.add(f'<rect x="{fmt(px - 3.4)}" y="{fmt(py - 3.4)}" width="6.8" height="6.8" '
                    f'fill="#0a0a0a" opacity="0.8"/>')
            svg.add(f'<rect x="{fmt(px - 2.6)}" y="{fmt(py - 3.2)}" width="5.2" height="5.2" '
                    f'fill="url(#gold)"/>')
            svg.add(f'<rect x="{fmt(px - 1.4)}" y="{fmt(py - 2.2)}" width="2.6" height="2.6" '
                    f'fill="#fff6c8" opacity="0.55"/>')


def markings(svg):
    x, y, w, h = BOARD
    svg.add(f'<text x="40" y="{y + 160}" font-family="{FONT}" font-weight="bold" '
            f'font-size="17" fill="{SILK}" letter-spacing="1">TAVRO</text>')
    svg.add(f'<text x="40" y="{y + 178}" font-family="{FONT}" font-size="10" '
            f'fill="{SILK}" letter-spacing="0.5">LED BREAKOUT  2x20</text>')
    svg.add(f'<text x="40" y="{y + 192}" font-family="{FONT}" font-size="8" '
            f'fill="{SILK}">REV B  2019</text>')
    rx = x + w - 40
    svg.add(f'<text x="{rx}" y="{y + 160}" font-family="{FONT}" font-size="9" '
            f'fill="{SILK}" text-anchor="end">1-36: GPIO 0-35</text>')
    svg.add(f'<text x="{rx}" y="{y + 173}" font-family="{FONT}" font-size="9" '
            f'fill="{SILK}" text-anchor="end">37-40: GND</text>')
    svg.add(f'<text x="{rx}" y="{y + 190}" font-family="{FONT}" font-size="8" '
            f'fill="{SILK}" text-anchor="end">PB-0412  94V-0</text>')
    # A datecode box, left blank as they usually are.
    svg.add(f'<rect x="{rx - 32}" y="{y + 195}" width="32" height="10" fill="none" '
            f'stroke="{SILK}" stroke-width="1"/>')


def make_svg():
    svg = Svg()
    svg.add(f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
            f'viewBox="0 0 {WIDTH} {HEIGHT}">')
    svg.add("<!-- Written by make_photo.py; edit that instead. -->")
    svg.add(defs())
    board(svg)
    svg.add('<g filter="url(#soft)">')
    ground_pour(svg)
    traces(svg)
    mounting_holes(svg)
    markings(svg)
    svg.add("</g>")
    resistors(svg)
    capacitors(svg)
    header(svg)
    leds(svg)
    svg.add(f'<rect width="{WIDTH}" height="{HEIGHT}" fill="url(#light)"/>')
    svg.add(f'<rect width="{WIDTH}" height="{HEIGHT}" fill="url(#vignette)"/>')
    svg.add("</svg>")
    return svg.text() + "\n"


def make_header():
    cells = [f"{{{round(x)}, {round(y)}, {LED_RADIUS}}}," for x, y in led_centres()]
    width = max(len(c) for c in cells)
    # Aligned comments, as clang-format would leave them.
    rows = "\n".join(f"    {c.ljust(width)}  // D{i + 1}" for i, c in enumerate(cells))
    return f"""// Where the LEDs sit in the breakout board's photograph (breakout.jpg), in
// picture pixels from its top-left corner. Written by make_photo.py together
// with the picture; edit that instead.
#pragma once

#include <array>

namespace photo {{

inline constexpr int kWidth = {WIDTH};
inline constexpr int kHeight = {HEIGHT};

struct LedSpot {{
    int x;
    int y;
    int radius;  // of the lens
}};

// D1 to D{LED_COUNT}.
inline constexpr std::array<LedSpot, {LED_COUNT}> kLeds = {{{{
{rows}
}}}};

}}  // namespace photo
"""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    svg_path = os.path.join(here, "breakout.svg")
    with open(svg_path, "w") as f:
        f.write(make_svg())
    with open(os.path.join(here, "led_positions.h"), "w") as f:
        f.write(make_header())
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "breakout.png")
        subprocess.run(["rsvg-convert", "-w", str(WIDTH), "-h", str(HEIGHT), "-o", png, svg_path],
                       check=True)
        # A camera's touch: slight softness and sensor grain, then JPEG.
        subprocess.run(["convert", png, "-seed", "7", "-blur", "0x0.45",
                        "-attenuate", "0.35", "+noise", "Gaussian",
                        "-strip", "-sampling-factor", "4:2:0", "-quality", "88",
                        os.path.join(here, "breakout.jpg")], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
