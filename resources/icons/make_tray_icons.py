#!/usr/bin/env python3
"""Draws the eight tray icons beside this script: tray0.png .. tray7.png at
16x16, the same at the sizes panels ask for in tray/<N>x<N>/ and as drawings in
tray/scalable/.

0 not connected (grey globe), 1 to 3 the frames of the connection states
(a globe with a blinking signal: 1 and 2 green, 3 amber), 4 to 7 the same four
with a letter in the lower right corner. Only the standard library is needed;
run it again after a change and keep the PNG files in the tree.
"""
import math
import os
import struct
import zlib

SIZE = 16  # the drawing's own grid; larger icons are the same drawing scaled
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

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


def render(frame, mail, size):
    ss = 4 if size <= 64 else 2  # supersampling per axis
    unit = SIZE / size
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type per row
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    c = sample((px + (sx + 0.5) / ss) * unit, (py + (sy + 0.5) / ss) * unit,
                               frame, mail)
                    a = c[3]
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            alpha = acc[3] / (ss * ss)
            if acc[3]:
                rgb = [round(acc[i] / acc[3]) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [round(alpha)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw, size):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def hexcolour(c):
    return "#%02x%02x%02x" % c


def svg(frame, mail):
    """The same drawing as a scalable picture on the 16x16 grid."""
    (light, dark), left, right = FRAMES[frame]
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">',
           '<defs><clipPath id="g"><circle cx="7.5" cy="7.5" r="6.6"/></clipPath>',
           '<radialGradient id="s"><stop offset="0" stop-color="%s"/>'
           '<stop offset="1" stop-color="%s"/></radialGradient></defs>'
           % (hexcolour(light), hexcolour(dark)),
           '<circle cx="7.5" cy="7.5" r="6.6" fill="url(#s)"/>',
           '<g clip-path="url(#g)" stroke="%s" fill="none">' % hexcolour(dark),
           '<path d="M0 7.5H16M7.5 0V16" stroke-width="0.9"/>',
           '<path d="M0 4.1H16M0 10.9H16" stroke-width="0.7"/></g>',
           '<circle cx="7.5" cy="7.5" r="6.15" fill="none" stroke="%s" stroke-width="0.9"/>'
           % hexcolour(dark)]
    for sx, lit in ((4.2, left), (10.8, right)):
        out.append('<circle cx="%s" cy="7.5" r="1.5" fill="%s"/>'
                   % (sx, hexcolour(SIGNAL_ON if lit else SIGNAL_OFF)))
    if mail:
        out.append('<rect x="8.9" y="10.4" width="6.2" height="4.7" fill="#ffffff" '
                   'stroke="#28285a" stroke-width="0.8"/>')
        out.append('<path d="M8.9 10.5L12 13.3L15.1 10.5" fill="none" stroke="#28285a" '
                   'stroke-width="0.8"/>')
    out.append('</svg>')
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        folder = here if size == SIZE else os.path.join(here, "tray", "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        for index in range(8):
            with open(os.path.join(folder, "tray%d.png" % index), "wb") as f:
                f.write(png(render(index % 4, index >= 4, size), size))
    folder = os.path.join(here, "tray", "scalable")
    os.makedirs(folder, exist_ok=True)
    for index in range(8):
        with open(os.path.join(folder, "tray%d.svg" % index), "w") as f:
            f.write(svg(index % 4, index >= 4))


if __name__ == "__main__":
    main()
