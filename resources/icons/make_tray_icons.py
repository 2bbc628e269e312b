#!/usr/bin/env python3
"""Draws the eight 16x16 tray icons (tray0.png .. tray7.png) beside this script.

0 not connected (grey globe), 1 to 3 the frames of the connection states
(a globe with a blinking signal: 1 and 2 green, 3 amber), 4 to 7 the same four
with a letter in the lower right corner. Only the standard library is needed;
run it again after a change and keep the PNG files in the tree.
"""
import math
import os
import struct
import zlib

SIZE = 16
SS = 4  # supersampling per axis

GREY = ((170, 170, 170), (110, 110, 110))
GREEN = ((90, 200, 90), (30, 120, 40))
AMBER = ((250, 190, 60), (180, 110, 20))
SIGNAL_ON = (255, 255, 255)
SIGNAL_OFF = (60, 60, 60)

# frame -> (colours, left signal lit, right signal lit)
FRAMES = {
    0: (GREY, False, False),
    1: (GREEN, True, False),
    2: (GREEN, True, True),
    3: (AMBER, False, True),
}


def sample(x, y, frame, mail):
    """The colour (r, g, b, a) at a point of the 16x16 square."""
    (light, dark), left, right = FRAMES[frame]
    if mail and 8.5 <= x <= 15.5 and 10.0 <= y <= 15.5:
        # The letter: a white envelope with a dark rim and flap.
        rim = x < 9.3 or x > 14.7 or y < 10.8 or y > 14.7
        flap = abs(y - (13.3 - 0.8 * abs(x - 12.0))) < 0.5
        if rim or flap:
            return (40, 40, 90, 255)
        return (255, 255, 255, 255)
    cx, cy, r = 7.5, 7.5, 6.6
    d = math.hypot(x - cx, y - cy)
    if d > r:
        return (0, 0, 0, 0)
    if d > r - 0.9:
        return dark + (255,)
    # The globe's grid: the equator, a meridian and two parallels.
    grid = abs(y - cy) < 0.45 or abs(x - cx) < 0.45 or abs(abs(y - cy) - 3.4) < 0.35
    # The two signal dots on the equator.
    for sx, lit in ((4.2, left), (10.8, right)):
        if math.hypot(x - sx, y - cy) < 1.5:
            return (SIGNAL_ON if lit else SIGNAL_OFF) + (255,)
    shade = 1.0 - 0.35 * (d / r)
    base = dark if grid else tuple(int(c * shade + 255 * (1 - shade) * 0.25) for c in light)
    return base + (255,)


def render(frame, mail):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type per row
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    c = sample(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS, frame, mail)
                    a = c[3]
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            alpha = acc[3] / (SS * SS)
            if acc[3]:
                rgb = [round(acc[i] / acc[3]) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [round(alpha)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for index in range(8):
        with open(os.path.join(here, "tray%d.png" % index), "wb") as f:
            f.write(png(render(index % 4, index >= 4)))


if __name__ == "__main__":
    main()
