#!/usr/bin/env python3
"""Draws the main window's skin bitmap (kalvar_skin.png, 440 x 928) beside this script.

Every picture of the main window is a rectangle of this one bitmap; the
rectangles below are the ones the main window cuts out (x, y, width, height):

  small buttons 13x13   minimise row y 7, close row y 21;
                        x 1 normal/disabled, 15 mouse-over, 29 pressed
  big buttons 56x34     connect row y 46, disconnect y 81, turbo y 116;
                        x 1 disabled, 58 mouse-over, 115 normal, 172 pressed,
                        229 pressed turbo (also shown while Turbo is on)
  lamps 19 high         tops 151 + 20*k; turbo x 1 w 21 (151 dark, 171/191
                        blink), compression x 23 w 49 (151 dark, 171 lit),
                        own x 73 w 44 and others x 118 w 62 (151 dark,
                        171..311 connecting frames), own connected x 181 w 44
                        and others connected x 226 w 62 (151..411, fourteen
                        frames), free of charge x 289 w 57 (151 dark, 171..311)
  scale labels 16x7     x 18 receive, x 35 send; tops 250..306 for
                        8, 16, 24, 48, 96, 128, 256, 384
  connection banner     x 1, w 170, h 22; top 364 modem, 387 ISDN, 410 DSL
  option buttons 91x19  options y 440, help 462, FAQ 484;
                        x 1 disabled, 101 normal, 201 mouse-over, 301 pressed
  background            1, 511, 439 x 250
  display panel         x 1, w 278, h 27; top 768 modem, 808 ISDN,
                        848 DSL free of charge, 888 DSL (meant for window 118, 179,
                        so that the lamps at window top 183 sit in its wells)
  mail button 29x37     x 323 without mails, 359 with mails; top 769,
                        mouse-over 811

Only the standard library is needed; run it again after a change and keep the
PNG in the tree.
"""
import os
import struct
import zlib

W, H = 440, 928
img = [[(255, 0, 255)] * W for _ in range(H)]  # magenta: unused

# A 3x5 font, rows top to bottom, "#" set.
FONT_ROWS = {
    "A": (".#.", "#.#", "###", "#.#", "#.#"), "B": ("##.", "#.#", "##.", "#.#", "##."),
    "C": (".##", "#..", "#..", "#..", ".##"), "D": ("##.", "#.#", "#.#", "#.#", "##."),
    "E": ("###", "#..", "##.", "#..", "###"), "F": ("###", "#..", "##.", "#..", "#.."),
    "G": (".##", "#..", "#.#", "#.#", ".##"), "H": ("#.#", "#.#", "###", "#.#", "#.#"),
    "I": ("###", ".#.", ".#.", ".#.", "###"), "K": ("#.#", "#.#", "##.", "#.#", "#.#"),
    "L": ("#..", "#..", "#..", "#..", "###"), "M": ("#.#", "###", "###", "#.#", "#.#"),
    "N": ("##.", "#.#", "#.#", "#.#", "#.#"), "O": (".#.", "#.#", "#.#", "#.#", ".#."),
    "P": ("##.", "#.#", "##.", "#..", "#.."), "Q": (".#.", "#.#", "#.#", "##.", ".##"),
    "R": ("##.", "#.#", "##.", "#.#", "#.#"), "S": (".##", "#..", ".#.", "..#", "##."),
    "T": ("###", ".#.", ".#.", ".#.", ".#."), "U": ("#.#", "#.#", "#.#", "#.#", "###"),
    "V": ("#.#", "#.#", "#.#", "#.#", ".#."), "W": ("#.#", "#.#", "###", "###", "#.#"),
    "X": ("#.#", "#.#", ".#.", "#.#", "#.#"), "Z": ("###", "..#", ".#.", "#..", "###"),
    "0": ("###", "#.#", "#.#", "#.#", "###"), "1": (".#.", "##.", ".#.", ".#.", "###"),
    "2": ("##.", "..#", ".#.", "#..", "###"), "3": ("###", "..#", ".##", "..#", "###"),
    "4": ("#.#", "#.#", "###", "..#", "..#"), "5": ("###", "#..", "##.", "..#", "##."),
    "6": (".##", "#..", "###", "#.#", "###"), "7": ("###", "..#", ".#.", ".#.", ".#."),
    "8": ("###", "#.#", "###", "#.#", "###"), "9": ("###", "#.#", "###", "..#", "##."),
    "?": ("##.", "..#", ".#.", "...", ".#."), " ": ("...", "...", "...", "...", "..."),
}
FONT = {k: "".join(v) for k, v in FONT_ROWS.items()}


def rect(x, y, w, h, c):
    for j in range(max(0, y), min(H, y + h)):
        row = img[j]
        for i in range(max(0, x), min(W, x + w)):
            row[i] = c


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def gradient(x, y, w, h, top, bottom):
    for j in range(h):
        rect(x, y + j, w, 1, mix(top, bottom, j / max(1, h - 1)))


def frame(x, y, w, h, light, dark):
    rect(x, y, w, 1, light)
    rect(x, y, 1, h, light)
    rect(x, y + h - 1, w, 1, dark)
    rect(x + w - 1, y, 1, h, dark)


def text(s, x, y, c, scale=1):
    for ch in s.upper():
        g = FONT.get(ch, FONT["?"])
        for r in range(5):
            for col in range(3):
                if g[r * 3 + col] == "#":
                    rect(x + col * scale, y + r * scale, scale, scale, c)
        x += 4 * scale


def text_w(s, scale=1):
    return max(0, len(s) * 4 * scale - scale)


def centred(s, x, y, w, h, c, scale=1):
    text(s, x + (w - text_w(s, scale)) // 2, y + (h - 5 * scale) // 2, c, scale)


def lamp(x, y, w, colour, lit, label, glow=1.0):
    """A lamp picture: a dark well, a round light and its label."""
    rect(x, y, w, 19, (18, 24, 40))
    frame(x, y, w, 19, (8, 10, 20), (60, 70, 100))
    base = colour if lit else (45, 50, 60)
    if lit:
        base = mix((45, 50, 60), colour, glow)
    cx, cy = x + 8, y + 9
    for j in range(-5, 6):
        for i in range(-5, 6):
            d = (i * i + j * j) ** 0.5
            if d <= 5:
                shine = max(0.0, 1 - ((i + 2) ** 2 + (j + 2) ** 2) ** 0.5 / 5)
                rect(cx + i, cy + j, 1, 1, mix(base, (255, 255, 255), shine * 0.5))
    if label and w > 20:
        text(label, x + 16, y + 7, (200, 210, 230) if lit else (110, 120, 140))


# Buttons: (face top, face bottom, label colour) by state picture.
STATE = {
    "disabled": ((120, 124, 132), (90, 94, 100), (150, 152, 158)),
    "normal": ((70, 110, 190), (30, 60, 130), (255, 255, 255)),
    "over": ((100, 150, 230), (50, 90, 170), (255, 255, 200)),
    "pressed": ((30, 60, 130), (70, 110, 190), (255, 220, 120)),
    "selected": ((200, 120, 30), (150, 70, 10), (255, 255, 255)),
}


def button(x, y, w, h, state, label, scale=1):
    top, bottom, ink = STATE[state]
    gradient(x, y, w, h, top, bottom)
    if state == "pressed" or state == "selected":
        frame(x, y, w, h, (20, 30, 60), (170, 190, 230))
    else:
        frame(x, y, w, h, (190, 205, 240), (20, 30, 60))
    off = 1 if state in ("pressed", "selected") else 0
    centred(label, x + off, y + off, w, h, ink, scale)


# Small buttons: minimise "_" and close "X".
for y, label in ((7, "_"), (21, "X")):
    for x, state in ((1, "normal"), (15, "over"), (29, "pressed")):
        top, bottom, ink = STATE[state]
        gradient(x, y, 13, 13, top, bottom)
        frame(x, y, 13, 13, (190, 205, 240), (20, 30, 60))
        if label == "_":
            rect(x + 3, y + 9, 7, 2, ink)
        else:
            for k in range(7):
                rect(x + 3 + k, y + 3 + k, 1, 1, ink)
                rect(x + 9 - k, y + 3 + k, 1, 1, ink)

# Big buttons.
for y, label in ((46, "VERBINDEN"), (81, "TRENNEN"), (116, "TURBO")):
    for x, state in ((1, "disabled"), (58, "over"), (115, "normal"), (172, "pressed"),
                     (229, "selected")):
        button(x, y, 56, 34, state, label)

# Lamps.
YELLOW, GREEN, RED, BLUE, CYAN = (250, 200, 40), (60, 230, 80), (240, 70, 50), (80, 150, 255), (60, 220, 230)
lamp(1, 151, 21, YELLOW, False, "")
lamp(1, 171, 21, YELLOW, True, "")
lamp(1, 191, 21, YELLOW, True, "", 0.35)
lamp(23, 151, 49, CYAN, False, "KOMPR")
lamp(23, 171, 49, CYAN, True, "KOMPR")
for x, w, label in ((73, 44, "EIGEN"), (118, 62, "ANDERE")):
    lamp(x, 151, w, GREEN, False, label)
    for k in range(8):  # connecting: a yellow light that swells
        lamp(x, 171 + 20 * k, w, YELLOW, True, label, 0.3 + 0.1 * k)
for x, w, label in ((181, 44, "EIGEN"), (226, 62, "ANDERE")):
    for k in range(14):  # connected: a green light that pulses
        lamp(x, 151 + 20 * k, w, GREEN, True, label, 0.6 + 0.4 * abs(7 - k) / 7)
lamp(289, 151, 57, BLUE, False, "FREI")
for k in range(8):
    lamp(289, 171 + 20 * k, 57, BLUE, True, "FREI", 0.4 + 0.6 * abs(4 - k) / 4)

# Scale labels.
for k, v in enumerate((8, 16, 24, 48, 96, 128, 256, 384)):
    for x in (18, 35):
        rect(x, 250 + 8 * k, 16, 7, (20, 30, 55))
        centred(str(v), x, 250 + 8 * k, 16, 7, (170, 200, 255))

# Connection banners.
for y, label in ((364, "MODEM"), (387, "ISDN"), (410, "DSL")):
    gradient(1, y, 170, 22, (40, 60, 110), (15, 25, 55))
    frame(1, y, 170, 22, (90, 120, 190), (5, 10, 30))
    centred(label, 1, y, 170, 22, (255, 230, 150), 2)

# Option buttons.
for y, label in ((440, "OPTIONEN"), (462, "HILFE"), (484, "FAQ")):
    for x, state in ((1, "disabled"), (101, "normal"), (201, "over"), (301, "pressed")):
        button(x, y, 91, 19, state, label)

# Background 439 x 250 at (1, 511).
BX, BY = 1, 511
gradient(BX, BY, 439, 250, (40, 60, 105), (12, 20, 45))
gradient(BX, BY, 439, 18, (70, 100, 170), (35, 55, 110))
text("NORLIT KALVAR", BX + 8, BY + 6, (235, 240, 255))
frame(BX, BY, 439, 250, (120, 150, 220), (5, 10, 25))
rect(BX + 96, BY + 36, 334, 124, (10, 16, 34))  # the graphs' well
frame(BX + 96, BY + 36, 334, 124, (5, 8, 20), (80, 100, 150))
rect(BX + 96, BY + 208, 334, 36, (18, 28, 56))  # status and account lines
frame(BX + 96, BY + 208, 334, 36, (5, 8, 20), (80, 100, 150))

# Display panels behind the lamps: a well per lamp of the layout.
LAYOUTS = {  # top: lamp lefts on the window (panel at window x 118)
    768: ((124, 49), (190, 44), (252, 62), (332, 57)),
    808: ((130, 21), (154, 49), (211, 44), (263, 62), (335, 57)),
    848: ((146, 44), (244, 62), (335, 57)),
    888: ((165, 44), (295, 62)),
}
for y, wells in LAYOUTS.items():
    gradient(1, y, 278, 27, (30, 45, 80), (15, 22, 45))
    frame(1, y, 278, 27, (90, 110, 170), (5, 8, 20))
    for left, w in wells:
        x = 1 + left - 118 - 1
        rect(x, y + 3, w + 2, 21, (5, 8, 18))

# Mail button: a letter, pale without mails, orange with mails.
for x, paper, edge in ((323, (221, 242, 255), (150, 170, 190)), (359, (255, 166, 24), (160, 80, 0))):
    for y, hover in ((769, False), (811, True)):
        gradient(x, y, 29, 37, (50, 80, 140) if hover else (30, 50, 95), (15, 25, 55))
        frame(x, y, 29, 37, (120, 150, 220), (5, 10, 25))
        rect(x + 4, y + 4, 21, 14, paper)
        frame(x + 4, y + 4, 21, 14, edge, edge)
        for k in range(10):
            rect(x + 5 + k, y + 5 + k // 2, 1, 1, edge)
            rect(x + 23 - k, y + 5 + k // 2, 1, 1, edge)


def write_png(path):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in img)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


write_png(os.path.join(os.path.dirname(os.path.abspath(__file__)), "kalvar_skin.png"))
