#!/usr/bin/env python3
"""Draws the Velmora product mark and writes every icon file the program ships.

The mark: a dark rounded square with a two-tone folded "V" and a small hex nut
resting between its arms. Everything is drawn from one set of shapes, so the
bitmaps and the SVG always agree. Only the standard library is used, so this
runs anywhere Python 3 does.

    tools/make-icons.py            rewrite icons/ in the repository
    tools/make-icons.py --check    exit 1 if a file in icons/ differs from what
                                   this script would write now
    tools/make-icons.py --out DIR  write into DIR instead

Output (all PNGs are 8-bit RGBA with fully transparent corners):
    32x32.png 128x128.png 128x128@2x.png   window and bundle icons
    icon.ico                               PNG entries 16, 32, 48, 256
    icon.icns                              PNG entries 16 to 512, with @2x
    hicolor/<n>x<n>/apps/com.velmora.desktop.png, n in 16 32 48 64 128 256 512
    hicolor/scalable/apps/com.velmora.desktop.svg
"""

import argparse
import math
import struct
import sys
import zlib
from pathlib import Path

APP_ID = "com.velmora.desktop"
HICOLOR_SIZES = (16, 32, 48, 64, 128, 256, 512)

# Colours (sRGB).
BG_TOP = (0x21, 0x23, 0x29)
BG_BOTTOM = (0x17, 0x18, 0x1B)
RIM = (0x33, 0x36, 0x3E)
ACCENT = (0x5B, 0x8C, 0xFF)
ACCENT_LIGHT = (0x9C, 0xBA, 0xFF)
NUT = (0xE9, 0xED, 0xF5)

# Geometry on a unit canvas (0..1, y down).
MARGIN = 0.0625  # keeps the square off the canvas edge, as icon themes expect
RADIUS = 0.21  # corner radius of the square
RIM_WIDTH = 0.018  # lighter edge so the mark stays visible on dark panels

# The "V": left arm and right arm meet in a flat foot; the right arm is drawn
# lighter, so the letter reads as a folded strip.
V_LEFT = [(0.225, 0.285), (0.385, 0.285), (0.530, 0.745), (0.420, 0.745)]
V_RIGHT = [(0.615, 0.285), (0.775, 0.285), (0.580, 0.745), (0.420, 0.745)]
# A hex nut sitting in the notch of the V.
NUT_CENTER = (0.495, 0.38)
NUT_RADIUS = 0.07
NUT_HOLE = 0.03


def hexagon(cx, cy, r):
    # Flat top and bottom, like a nut seen from above.
    return [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a)))
            for a in range(0, 360, 60)]


NUT_POLY = hexagon(NUT_CENTER[0], NUT_CENTER[1], NUT_RADIUS)


# ---------------------------------------------------------------- signed distances
# Negative inside, positive outside, in canvas units.

def sd_rounded_square(x, y, inset=0.0):
    half = 0.5 - MARGIN - inset
    r = RADIUS - inset
    qx = abs(x - 0.5) - (half - r)
    qy = abs(y - 0.5) - (half - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def sd_polygon(x, y, pts):
    # Distance to the nearest edge, signed by the even-odd rule.
    best = float("inf")
    inside = False
    n = len(pts)
    for i in range(n):
        ax, ay = pts[i]
        bx, by = pts[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        wx, wy = x - ax, y - ay
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        dx, dy = wx - ex * t, wy - ey * t
        best = min(best, dx * dx + dy * dy)
        if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
            inside = not inside
    d = math.sqrt(best)
    return -d if inside else d


def sd_circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# Layers from bottom to top: (signed distance, colour at (x, y)). Below 24 px
# the nut would be a grey smudge, so small sizes show the "V" alone.
def layers(size):
    stack = [
        (lambda x, y: sd_rounded_square(x, y), lambda x, y: RIM),
        (lambda x, y: sd_rounded_square(x, y, RIM_WIDTH),
         lambda x, y: lerp(BG_TOP, BG_BOTTOM, (y - MARGIN) / (1 - 2 * MARGIN))),
        (lambda x, y: sd_polygon(x, y, V_LEFT), lambda x, y: ACCENT),
        (lambda x, y: sd_polygon(x, y, V_RIGHT), lambda x, y: ACCENT_LIGHT),
    ]
    if size >= 24:
        stack.append((lambda x, y: max(sd_polygon(x, y, NUT_POLY),
                          -sd_circle(x, y, NUT_CENTER[0], NUT_CENTER[1], NUT_HOLE)),
                      lambda x, y: NUT))
    return stack


# ---------------------------------------------------------------- rasterising

SUB = 4  # sub-samples per axis where a pixel straddles an edge


def coverage(sd, cx, cy, px):
    """Fraction of the pixel centred at (cx, cy) (side px) inside the shape."""
    d = sd(cx, cy)
    if d > px:
        return 0.0
    if d < -px:
        return 1.0
    # Near an edge: supersample, each sub-sample box-filtered by its distance.
    step = px / SUB
    total = 0.0
    for j in range(SUB):
        sy = cy - px / 2 + (j + 0.5) * step
        for i in range(SUB):
            sx = cx - px / 2 + (i + 0.5) * step
            total += min(1.0, max(0.0, 0.5 - sd(sx, sy)/ step))
    return total / (SUB * SUB)


def render(size):
    """Returns the mark as RGBA bytes, rows top to bottom."""
    px = 1.0 / size
    out = bytearray(size * size * 4)
    stack = layers(size)
    for row in range(size):
        cy = (row + 0.5) * px
        for col in range(size):
            cx = (col + 0.5) * px
            # Premultiplied "over" compositing, in sRGB as design tools do.
            r = g = b = a = 0.0
            for sd, colour in stack:
                c = coverage(sd, cx, cy, px)
                if c <= 0.0:
                    continue
                cr, cg, cb = colour(cx, cy)
                r = cr * c + r * (1 - c)
                g = cg * c + g * (1 - c)
                b = cb * c + b * (1 - c)
                a = c + a * (1 - c)
            i = (row * size + col) * 4
            if a > 0.0:
                out[i] = min(255, round(r / a))
                out[i + 1] = min(255, round(g / a))
                out[i + 2] = min(255, round(b / a))
                out[i + 3] = min(255, round(a * 255))
    return bytes(out)


# ---------------------------------------------------------------- file formats

def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = size * 4
    raw = bytearray()
    prev = bytes(stride)
    for row in range(size):
        line = rgba[row * stride:(row + 1) * stride]
        # Pick the filter with the smallest sum of absolute values (the usual heuristic).
        best = None
        for kind, data in enumerate(png_filters(line, prev)):
            score = sum(v if v < 128 else 256 - v for v in data)
            if best is None or score < best[0]:
                best = (score, kind, data)
        raw.append(best[1])
        raw += best[2]
        prev = line
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def png_filters(line, prev):
    n = len(line)
    left = bytes(4) + line[:-4]
    up_left = bytes(4) + prev[:-4]
    sub = bytes((line[i] - left[i]) & 0xFF for i in range(n))
    up = bytes((line[i] - prev[i]) & 0xFF for i in range(n))
    avg = bytes((line[i] - ((left[i] + prev[i]) >> 1)) & 0xFF for i in range(n))

    def paeth(a, b, c):
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        if pa <= pb and pa <= pc:
            return a
        return b if pb <= pc else c

    pae = bytes((line[i] - paeth(left[i], prev[i], up_left[i])) & 0xFF for i in range(n))
    return [bytes(line), sub, up, avg, pae]


def ico(pngs):
    # ICONDIR + one ICONDIRENTRY per image; PNG payloads are valid since Vista.
    count = len(pngs)
    head = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    entries = b""
    body = b""
    for size, data in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return head + entries + body


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def svg():
    def pts(poly):
        return " ".join(f"{x * 512:.2f},{y * 512:.2f}" for x, y in poly)

    def hexrgb(c):
        return "#%02X%02X%02X" % c

    s = 512
    o = MARGIN * s
    w = s - 2 * o
    ri = RIM_WIDTH * s
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" viewBox="0 0 {s} {s}">
  <title>Velmora</title>
  <defs>
    <linearGradient id="bg" x1="0" y1="{o:.2f}" x2="0" y2="{s - o:.2f}" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="{hexrgb(BG_TOP)}"/>
      <stop offset="1" stop-color="{hexrgb(BG_BOTTOM)}"/>
    </linearGradient>
  </defs>
  <rect x="{o:.2f}" y="{o:.2f}" width="{w:.2f}" height="{w:.2f}" rx="{RADIUS * s:.2f}" fill="{hexrgb(RIM)}"/>
  <rect x="{o + ri:.2f}" y="{o + ri:.2f}" width="{w - 2 * ri:.2f}" height="{w - 2 * ri:.2f}" rx="{(RADIUS - RIM_WIDTH) * s:.2f}" fill="url(#bg)"/>
  <polygon points="{pts(V_LEFT)}" fill="{hexrgb(ACCENT)}"/>
  <polygon points="{pts(V_RIGHT)}" fill="{hexrgb(ACCENT_LIGHT)}"/>
  <path fill="{hexrgb(NUT)}" fill-rule="evenodd" d="M {pts(NUT_POLY)} Z M {(NUT_CENTER[0] + NUT_HOLE) * s:.2f},{NUT_CENTER[1] * s:.2f} a {NUT_HOLE * s:.2f},{NUT_HOLE * s:.2f} 0 1 0 {-2 * NUT_HOLE * s:.2f},0 a {NUT_HOLE * s:.2f},{NUT_HOLE * s:.2f} 0 1 0 {2 * NUT_HOLE * s:.2f},0 Z"/>
</svg>
"""


def build():
    """Returns {relative path: bytes} for every file under icons/."""
    cache = {}

    def png_of(size):
        if size not in cache:
            cache[size] = png(size, render(size))
        return cache[size]

    files = {
        "32x32.png": png_of(32),
        "128x128.png": png_of(128),
        "128x128@2x.png": png_of(256),
        "icon.ico": ico([(n, png_of(n)) for n in (16, 32, 48, 256)]),
        "icon.icns": icns([
            (b"icp4", png_of(16)), (b"icp5", png_of(32)), (b"icp6", png_of(64)),
            (b"ic07", png_of(128)), (b"ic08", png_of(256)), (b"ic09", png_of(512)),
            (b"ic11", png_of(32)), (b"ic12", png_of(64)), (b"ic13", png_of(256)),
            (b"ic14", png_of(512)),
        ]),
    }
    for n in HICOLOR_SIZES:
        files[f"hicolor/{n}x{n}/apps/{APP_ID}.png"] = png_of(n)
    files[f"hicolor/scalable/apps/{APP_ID}.svg"] = svg().encode()
    return files


def main():
    here = Path(__file__).resolve().parent.parent / "icons"
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", type=Path, default=here, help="output folder (default: icons/)")
    ap.add_argument("--check", action="store_true",
                    help="compare with the files in the output folder instead of writing")
    args = ap.parse_args()
    files = build()
    if args.check:
        stale = [p for p, data in files.items()
                 if not (args.out / p).is_file() or (args.out / p).read_bytes() != data]
        for p in stale:
            print(f"out of date: {args.out / p}", file=sys.stderr)
        return 1 if stale else 0
    for p, data in files.items():
        dest = args.out / p
        dest.parent.mkdir(parents=True, exist_ok=True)
        dest.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
