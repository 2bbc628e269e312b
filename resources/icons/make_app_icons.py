#!/usr/bin/env python3
"""Draws the program's menu icon in the hicolor sizes (hicolor/NxN/kalvar.png)
and as a scalable picture (hicolor/scalable/kalvar.svg), after kalvar.png: a
globe on a dark blue tile with a signal in the upper right corner. Both come
from the one description below, so the sizes match. Only the standard library
is needed; run it again after a change and keep the files in the tree.
"""
import math
import os
import struct
import zlib

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SS = 4  # supersampling per axis

# The picture on a 64-unit tile.
TILE = (22, 40, 90)
TILE_EDGE = (60, 90, 160)
GLOBE = ((70, 150, 210), (20, 70, 120))  # light side, dark side
GRID = (150, 210, 240)
SIGNAL = (250, 180, 40)
CORNER = 10
GLOBE_C, GLOBE_R = (28.0, 36.0), 18.0
ARC_C = (40.0, 22.0)
ARCS = ((8.0, 11.0), (14.0, 17.0), (20.0, 23.0))  # inner and outer radius of each arc


def inside_tile(x, y):
    cx = min(max(x, CORNER), 64 - CORNER)
    cy = min(max(y, CORNER), 64 - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def colour_at(x, y):
    """The colour (r, g, b, a) at a point of the 64-unit tile."""
    if not inside_tile(x, y):
        return (0, 0, 0, 0)
    if not inside_tile(x - 1.5, y - 1.5) or not inside_tile(x + 1.5, y + 1.5):
        return TILE_EDGE + (255,)
    gx, gy = x - GLOBE_C[0], y - GLOBE_C[1]
    d = math.hypot(gx, gy)
    if d <= GLOBE_R:
        # Two meridians, the equator and two parallels.
        on_grid = (abs(gy) < 0.8 or abs(abs(gy) - 9) < 0.8 or abs(gx) < 0.8 or
                   abs(math.hypot(gx * 2.2, gy) - GLOBE_R) < 1.2)
        if on_grid:
            return GRID + (255,)
        t = min(1.0, max(0.0, (gx + gy) / (2 * GLOBE_R) + 0.5))
        light, dark = GLOBE
        return tuple(int(light[i] + (dark[i] - light[i]) * t) for i in range(3)) + (255,)
    ax, ay = x - ARC_C[0], y - ARC_C[1]
    if ax > 0 and ay < 0 and ax > -ay * 0.25 and -ay > ax * 0.25:
        r = math.hypot(ax, ay)
        for inner, outer in ARCS:
            if inner <= r <= outer:
                return SIGNAL + (255,)
    return TILE + (255,)


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) * 64 / size
                    y = (py + (sy + 0.5) / SS) * 64 / size
                    r, g, b, a = colour_at(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            if acc[3]:
                row += bytes([acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], acc[3] // n])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    head = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) +
            chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


def hexc(c):
    return "#%02x%02x%02x" % c


def svg():
    arcs = []
    for inner, outer in ARCS:
        r = (inner + outer) / 2
        # A quarter circle from straight up to straight right, trimmed a little.
        a0, a1 = math.radians(-76), math.radians(-14)
        x0, y0 = ARC_C[0] + r * math.cos(a0), ARC_C[1] + r * math.sin(a0)
        x1, y1 = ARC_C[0] + r * math.cos(a1), ARC_C[1] + r * math.sin(a1)
        arcs.append('<path d="M%.2f %.2f A%.2f %.2f 0 0 1 %.2f %.2f" stroke-width="%.1f"/>'
                    % (x0, y0, r, r, x1, y1, outer - inner))
    gx, gy = GLOBE_C
    r = GLOBE_R
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs>
    <linearGradient id="globe" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="{hexc(GLOBE[0])}"/>
      <stop offset="1" stop-color="{hexc(GLOBE[1])}"/>
    </linearGradient>
    <clipPath id="ball"><circle cx="{gx}" cy="{gy}" r="{r}"/></clipPath>
  </defs>
  <rect x="0.75" y="0.75" width="62.5" height="62.5" rx="{CORNER}" fill="{hexc(TILE)}" stroke="{hexc(TILE_EDGE)}" stroke-width="1.5"/>
  <circle cx="{gx}" cy="{gy}" r="{r}" fill="url(#globe)"/>
  <g fill="none" stroke="{hexc(GRID)}" stroke-width="1.6" clip-path="url(#ball)">
    <line x1="{gx - r}" y1="{gy}" x2="{gx + r}" y2="{gy}"/>
    <line x1="{gx - r}" y1="{gy - 9}" x2="{gx + r}" y2="{gy - 9}"/>
    <line x1="{gx - r}" y1="{gy + 9}" x2="{gx + r}" y2="{gy + 9}"/>
    <line x1="{gx}" y1="{gy - r}" x2="{gx}" y2="{gy + r}"/>
    <ellipse cx="{gx}" cy="{gy}" rx="{r / 2.2:.2f}" ry="{r}"/>
  </g>
  <g fill="none" stroke="{hexc(SIGNAL)}" stroke-linecap="round">
    {chr(10).join('    ' + a for a in arcs).strip()}
  </g>
</svg>
"""


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hicolor")
    for size in SIZES:
        folder = os.path.join(here, "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "kalvar.png"), "wb") as f:
            f.write(png(size, render(size)))
    os.makedirs(os.path.join(here, "scalable"), exist_ok=True)
    with open(os.path.join(here, "scalable", "kalvar.svg"), "w") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
