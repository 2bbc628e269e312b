#!/usr/bin/env python3
"""Draws the program's own artwork beside this script and in ../icons:

  kalvar_skin.png   the main window's skin bitmap, 440 x 928
  Logo_klein.bmp    the small logo of the splash screen and the wizards, 200 x 156
  Setup.bmp         the side picture of the set-up dialogs (both wizards and the
                    system check's report), 200 x 439
  ../icons/kalvar.png  the application icon, 64 x 64

Every picture of the main window is a rectangle of the skin bitmap; the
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
  background            1, 511, 439 x 250 (the window's own coordinates + (1, 511))
  display panel         x 1, w 278, h 27; top 768 modem, 808 ISDN,
                        848 DSL free of charge, 888 DSL (at window 118, 179,
                        so that the lamps at window top 183 sit in its wells)
  mail button 29x37     x 323 without mails, 359 with mails; top 769,
                        mouse-over 811

The background is drawn for the main window's layout: the title band with the
banner at window (232, 1), the button column, the graph well (graphs at window
120..304 x 34..162, their texts right of them), the lamp row and the status
well. Only the standard library is needed; run it again after a change and keep
the generated files in the tree.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------
# Fonts

# A 3x5 font for the scale labels, rows top to bottom, "#" set.
TINY_ROWS = {
    "0": ("###", "#.#", "#.#", "#.#", "###"), "1": (".#.", "##.", ".#.", ".#.", "###"),
    "2": ("##.", "..#", ".#.", "#..", "###"), "3": ("###", "..#", ".##", "..#", "###"),
    "4": ("#.#", "#.#", "###", "..#", "..#"), "5": ("###", "#..", "##.", "..#", "##."),
    "6": (".##", "#..", "###", "#.#", "###"), "7": ("###", "..#", ".#.", ".#.", ".#."),
    "8": ("###", "#.#", "###", "#.#", "###"), "9": ("###", "#.#", "###", "..#", "##."),
}

# A proportional font: capitals and digits 7 rows high, small letters with
# descenders 9 rows; every glyph is as wide as its rows.
GLYPHS = {
    "A": (".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"),
    "B": ("####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."),
    "C": (".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."),
    "D": ("####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."),
    "E": ("####", "#...", "#...", "###.", "#...", "#...", "####"),
    "F": ("####", "#...", "#...", "###.", "#...", "#...", "#..."),
    "G": (".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."),
    "H": ("#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"),
    "I": ("###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"),
    "J": ("..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."),
    "K": ("#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"),
    "L": ("#...", "#...", "#...", "#...", "#...", "#...", "####"),
    "M": ("#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"),
    "N": ("#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"),
    "O": (".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."),
    "P": ("####.", "#...#", "#...#", "####.", "#....", "#....", "#...."),
    "Q": (".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"),
    "R": ("####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"),
    "S": (".####", "#....", "#....", ".###.", "....#", "....#", "####."),
    "T": ("#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."),
    "U": ("#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."),
    "V": ("#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."),
    "W": ("#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"),
    "X": ("#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"),
    "Y": ("#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."),
    "Z": ("#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"),
    "a": ("....", "....", ".##.", "...#", ".###", "#..#", ".###"),
    "b": ("#...", "#...", "###.", "#..#", "#..#", "#..#", "###."),
    "c": ("....", "....", ".###", "#...", "#...", "#...", ".###"),
    "d": ("...#", "...#", ".###", "#..#", "#..#", "#..#", ".###"),
    "e": ("....", "....", ".##.", "#..#", "####", "#...", ".###"),
    "f": (".##", "#..", "###", "#..", "#..", "#..", "#.."),
    "g": ("....", "....", ".###", "#..#", "#..#", "#..#", ".###", "...#", ".##."),
    "h": ("#...", "#...", "###.", "#..#", "#..#", "#..#", "#..#"),
    "i": ("#", ".", "#", "#", "#", "#", "#"),
    "j": (".#", "..", ".#", ".#", ".#", ".#", ".#", ".#", "#."),
    "k": ("#...", "#...", "#..#", "#.#.", "##..", "#.#.", "#..#"),
    "l": ("#", "#", "#", "#", "#", "#", "#"),
    "m": (".....", ".....", "####.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"),
    "n": ("....", "....", "###.", "#..#", "#..#", "#..#", "#..#"),
    "o": ("....", "....", ".##.", "#..#", "#..#", "#..#", ".##."),
    "p": ("....", "....", "###.", "#..#", "#..#", "#..#", "###.", "#...", "#..."),
    "q": ("....", "....", ".###", "#..#", "#..#", "#..#", ".###", "...#", "...#"),
    "r": ("...", "...", "#.#", "##.", "#..", "#..", "#.."),
    "s": ("....", "....", ".###", "#...", ".##.", "...#", "###."),
    "t": (".#.", ".#.", "###", ".#.", ".#.", ".#.", "..#"),
    "u": ("....", "....", "#..#", "#..#", "#..#", "#..#", ".###"),
    "v": (".....", ".....", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."),
    "w": (".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."),
    "x": ("....", "....", "#..#", "#..#", ".##.", "#..#", "#..#"),
    "y": ("....", "....", "#..#", "#..#", "#..#", "#..#", ".###", "...#", ".##."),
    "z": ("....", "....", "####", "...#", ".##.", "#...", "####"),
    "0": (".##.", "#..#", "#..#", "#..#", "#..#", "#..#", ".##."),
    "1": (".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"),
    "2": (".##.", "#..#", "...#", "..#.", ".#..", "#...", "####"),
    "3": ("###.", "...#", "...#", ".##.", "...#", "...#", "###."),
    "4": ("...#", "..##", ".#.#", "#..#", "####", "...#", "...#"),
    "5": ("####", "#...", "###.", "...#", "...#", "#..#", ".##."),
    "6": (".##.", "#...", "#...", "###.", "#..#", "#..#", ".##."),
    "7": ("####", "...#", "..#.", "..#.", ".#..", ".#..", ".#.."),
    "8": (".##.", "#..#", "#..#", ".##.", "#..#", "#..#", ".##."),
    "9": (".##.", "#..#", "#..#", ".###", "...#", "...#", ".##."),
    ".": (".", ".", ".", ".", ".", ".", "#"),
    ",": ("..", "..", "..", "..", "..", "..", ".#", "#."),
    ":": (".", ".", "#", ".", ".", ".", "#"),
    "-": ("...", "...", "...", "###", "...", "...", "..."),
    "/": ("...", "..#", "..#", ".#.", "#..", "#..", "..."),
    " ": ("..", "..", "..", "..", "..", "..", ".."),
}


def glyph(ch):
    return GLYPHS.get(ch, GLYPHS["-"])


def text_w(s, scale=1, bold=False):
    if not s:
        return 0
    w = sum(len(glyph(ch)[0]) + (1 if bold else 0) for ch in s) + len(s) - 1
    return w * scale


class Canvas:
    """An RGB picture with the few drawing operations the artwork needs."""

    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def rect(self, x, y, w, h, c):
        for j in range(max(0, y), min(self.h, y + h)):
            row = self.px[j]
            for i in range(max(0, x), min(self.w, x + w)):
                row[i] = c

    def blend(self, x, y, c, a):
        if 0 <= x < self.w and 0 <= y < self.h and a > 0:
            self.px[y][x] = mix(self.px[y][x], c, min(1.0, a))

    def gradient(self, x, y, w, h, top, bottom):
        for j in range(h):
            self.rect(x, y + j, w, 1, mix(top, bottom, j / max(1, h - 1)))

    def frame(self, x, y, w, h, light, dark):
        self.rect(x, y, w, 1, light)
        self.rect(x, y, 1, h, light)
        self.rect(x, y + h - 1, w, 1, dark)
        self.rect(x + w - 1, y, 1, h, dark)

    def text(self, s, x, y, c, scale=1, bold=False):
        """Writes s with the capitals' top at y; returns the width."""
        x0 = x
        for ch in s:
            rows = glyph(ch)
            gw = len(rows[0])
            for r, line in enumerate(rows):
                for col, bit in enumerate(line):
                    if bit == "#":
                        self.rect(x + col * scale, y + r * scale, scale * (2 if bold else 1), scale, c)
            x += (gw + (1 if bold else 0) + 1) * scale
        return x - x0

    def centred(self, s, x, y, w, h, c, scale=1, bold=False, shadow=None):
        tx = x + (w - text_w(s, scale, bold)) // 2
        ty = y + (h - 7 * scale) // 2
        if shadow:
            self.text(s, tx + 1, ty + 1, shadow, scale, bold)
        self.text(s, tx, ty, c, scale, bold)

    def tiny(self, s, x, y, c):
        for ch in s:
            rows = TINY_ROWS[ch]
            for r in range(5):
                for col in range(3):
                    if rows[r][col] == "#":
                        self.rect(x + col, y + r, 1, 1, c)
            x += 4

    def disc(self, cx, cy, r, colour, shine=0.5):
        """A round light with a highlight to the upper left, anti-aliased."""
        for j in range(int(cy - r - 1), int(cy + r + 2)):
            for i in range(int(cx - r - 1), int(cx + r + 2)):
                cover = 0
                for sj in range(4):
                    for si in range(4):
                        if math.hypot(i + (si + 0.5) / 4 - cx, j + (sj + 0.5) / 4 - cy) <= r:
                            cover += 1
                if not cover:
                    continue
                d = math.hypot(i + 0.5 - (cx - r * 0.35), j + 0.5 - (cy - r * 0.35))
                glow = max(0.0, 1 - d / (r * 1.1)) * shine
                self.blend(i, j, mix(colour, (255, 255, 255), glow), cover / 16)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# ---------------------------------------------------------------------------
# The skin bitmap

W, H = 440, 928
skin = Canvas(W, H, (255, 0, 255))  # magenta: unused

# Buttons: (face top, face bottom, label colour) by state picture.
STATE = {
    "disabled": ((92, 98, 112), (64, 70, 84), (140, 146, 160)),
    "normal": ((74, 118, 200), (28, 58, 128), (255, 255, 255)),
    "over": ((110, 160, 240), (48, 92, 176), (255, 255, 210)),
    "pressed": ((24, 48, 110), (58, 96, 176), (255, 224, 130)),
    "selected": ((236, 150, 40), (168, 84, 12), (255, 255, 255)),
}


def button(x, y, w, h, state, label, bold=False):
    top, bottom, ink = STATE[state]
    sunk = state in ("pressed", "selected")
    # A glossy face: the upper half lighter than the lower.
    half = h // 2
    skin.gradient(x, y, w, half, mix(top, (255, 255, 255), 0.12), top)
    skin.gradient(x, y + half, w, h - half, mix(top, bottom, 0.55), bottom)
    if sunk:
        skin.frame(x, y, w, h, (10, 16, 36), mix(bottom, (255, 255, 255), 0.45))
    else:
        skin.frame(x, y, w, h, mix(top, (255, 255, 255), 0.55), (10, 16, 36))
    # Rounded corners: the four corner pixels take the window's dark.
    for cx, cy in ((x, y), (x + w - 1, y), (x, y + h - 1), (x + w - 1, y + h - 1)):
        skin.rect(cx, cy, 1, 1, (16, 24, 50))
    off = 1 if sunk else 0
    shadow = None if state == "disabled" else mix(bottom, (0, 0, 0), 0.5)
    skin.centred(label, x + off, y + off, w, h, ink, 1, bold, shadow)


# Small buttons: minimise and close.
for y, kind in ((7, "min"), (21, "close")):
    for x, state in ((1, "normal"), (15, "over"), (29, "pressed")):
        top, bottom, ink = STATE[state]
        if kind == "close" and state != "normal":
            top, bottom = ((230, 90, 70), (160, 40, 30)) if state == "over" else ((150, 40, 30), (210, 80, 60))
        skin.gradient(x, y, 13, 13, top, bottom)
        skin.frame(x, y, 13, 13, mix(top, (255, 255, 255), 0.5), (10, 16, 36))
        if kind == "min":
            skin.rect(x + 3, y + 8, 7, 2, ink)
        else:
            for k in range(7):  # an X two pixels thick
                skin.rect(x + 3 + k, y + 3 + k, 2 if k < 6 else 1, 1, ink)
                skin.rect(x + 8 - k, y + 3 + k, 2 if k < 6 else 1, 1, ink)

# Big buttons.
for y, label in ((46, "Verbinden"), (81, "Trennen"), (116, "Turbo")):
    for x, state in ((1, "disabled"), (58, "over"), (115, "normal"), (172, "pressed"),
                     (229, "selected")):
        button(x, y, 56, 34, state, label)

# Option buttons.
for y, label in ((440, "Optionen"), (462, "Hilfe"), (484, "FAQ")):
    for x, state in ((1, "disabled"), (101, "normal"), (201, "over"), (301, "pressed")):
        button(x, y, 91, 19, state, label)

# Lamps.
WELL = (10, 14, 28)
YELLOW, GREEN, BLUE, CYAN, ORANGE = ((255, 206, 40), (60, 235, 90), (90, 160, 255),
                                     (70, 225, 235), (255, 150, 40))
DARK_LIGHT = (52, 58, 72)


def lamp(x, y, w, colour, glow, label):
    """A lamp picture: its well, a round light (glow 0 dark .. 1 full) and its label."""
    skin.rect(x, y, w, 19, WELL)
    skin.frame(x, y, w, 19, (4, 6, 14), (46, 58, 90))
    base = mix(DARK_LIGHT, colour, glow)
    if glow > 0:
        # A halo around a lit light.
        for j in range(y + 1, y + 18):
            for i in range(x + 1, x + 16):
                d = math.hypot(i + 0.5 - (x + 8.5), j + 0.5 - (y + 9.5))
                skin.blend(i, j, colour, max(0.0, 0.45 * glow * (1 - d / 8.5)))
    skin.disc(x + 8.5, y + 9.5, 4.6, base, 0.55 if glow > 0 else 0.25)
    if label:
        ink = mix((100, 110, 130), (225, 232, 245), glow) if glow > 0 else (100, 110, 130)
        skin.text(label, x + 17, y + 6, ink)


lamp(1, 151, 21, ORANGE, 0, "")
lamp(1, 171, 21, ORANGE, 1, "")
lamp(1, 191, 21, ORANGE, 0.35, "")
lamp(23, 151, 49, CYAN, 0, "Kompr.")
lamp(23, 171, 49, CYAN, 1, "Kompr.")
for x, w, label in ((73, 44, "Eigen"), (118, 62, "Andere")):
    lamp(x, 151, w, GREEN, 0, label)
    for k in range(8):  # dialing: a yellow light that swells
        lamp(x, 171 + 20 * k, w, YELLOW, 0.25 + 0.75 * k / 7, label)
for x, w, label in ((181, 44, "Eigen"), (226, 62, "Andere")):
    for k in range(14):  # connected: a green light that breathes
        lamp(x, 151 + 20 * k, w, GREEN, 0.65 + 0.35 * abs(7 - k) / 7, label)
lamp(289, 151, 57, BLUE, 0, "Frei")
for k in range(8):
    lamp(289, 171 + 20 * k, 57, BLUE, 0.45 + 0.55 * abs(4 - k) / 4, "Frei")

# Scale labels: the graphs' limit in kB/s.
for k, v in enumerate((8, 16, 24, 48, 96, 128, 256, 384)):
    for x, ink in ((18, (120, 235, 150)), (35, (255, 185, 100))):
        skin.rect(x, 250 + 8 * k, 16, 7, (8, 12, 28))
        s = str(v)
        skin.tiny(s, x + (16 - (len(s) * 4 - 1)) // 2, 251 + 8 * k, ink)

# Connection banners.
for y, label in ((364, "Modem"), (387, "ISDN"), (410, "DSL")):
    skin.gradient(1, y, 170, 11, (58, 86, 150), (34, 52, 100))
    skin.gradient(1, y + 11, 170, 11, (24, 38, 78), (14, 22, 50))
    skin.frame(1, y, 170, 22, (110, 140, 210), (4, 8, 24))
    for i in range(3):  # a signal in front of the name
        skin.rect(12 + 4 * i, y + 15 - 3 * i, 2, 3 + 3 * i, (255, 214, 120))
    skin.centred(label, 2, y + 1, 170, 22, (8, 12, 30), 2)
    skin.centred(label, 1, y, 170, 22, (255, 226, 140), 2)

# Background 439 x 250 at (1, 511): window point (x, y) is skin (1 + x, 511 + y).
BX, BY = 1, 511


def bg_rect(x, y, w, h, c):
    skin.rect(BX + x, BY + y, w, h, c)


def bg_frame(x, y, w, h, light, dark):
    skin.frame(BX + x, BY + y, w, h, light, dark)


skin.gradient(BX, BY, 439, 250, (34, 48, 88), (14, 20, 44))
# The title band.
skin.gradient(BX, BY, 439, 24, (70, 104, 180), (26, 42, 92))
bg_rect(0, 24, 439, 1, (110, 140, 210))
skin.text("Norlit Kalvar", BX + 9, BY + 9, (10, 16, 40), 1, True)
skin.text("Norlit Kalvar", BX + 8, BY + 8, (240, 244, 255), 1, True)
bg_frame(0, 0, 439, 250, (120, 150, 220), (4, 8, 22))
# The button column.
bg_frame(4, 30, 88, 134, (8, 12, 30), (70, 92, 150))
bg_rect(5, 31, 86, 132, (22, 32, 64))
# The graph well: graphs at 120..304 x 34..162, their texts at 312..424.
bg_rect(96, 30, 334, 136, (8, 12, 28))
bg_frame(96, 30, 334, 136, (4, 6, 16), (80, 100, 150))
GX, GY, GW, GH = 120, 34, 184, 128
for gy in range(GY, GY + GH, 16):  # dim grid
    bg_rect(GX, gy, GW, 1, (22, 32, 58))
for gx in range(GX, GX + GW, 23):
    bg_rect(gx, GY, 1, GH, (22, 32, 58))
bg_rect(GX, GY + GH // 2, GW, 1, (60, 80, 128))  # zero: received above, sent below
bg_frame(GX - 1, GY - 1, GW + 2, GH + 2, (40, 56, 96), (40, 56, 96))
skin.tiny("0", BX + 109, BY + GY + GH // 2 - 2, (150, 170, 210))
bg_rect(308, 36, 1, 124, (40, 56, 96))  # between graphs and texts
for y, label, ink in ((37, "Empfangen", (110, 235, 140)), (101, "Gesendet", (255, 180, 90))):
    # An arrow: data coming in points down, data going out points up.
    down = label == "Empfangen"
    for k in range(4):
        w = 7 - 2 * k
        row = y + 1 + (k if down else 3 - k)
        bg_rect(315 + k, row, w, 1, ink)
    skin.text(label, BX + 326, BY + y, ink)
# The status well.
bg_rect(96, 210, 334, 36, (8, 12, 28))
bg_frame(96, 210, 334, 36, (4, 6, 16), (80, 100, 150))
# Around the lamp row and the mail button.
bg_frame(116, 177, 282, 31, (4, 6, 16), (80, 100, 150))
bg_frame(396, 167, 33, 41, (4, 6, 16), (80, 100, 150))

# Display panels behind the lamps: a well per lamp of the arrangement.
PANELS = {  # top: (lamp left, width) on the window (panel at window x 118)
    768: ((124, 49), (190, 44), (252, 62), (332, 57)),
    808: ((130, 21), (154, 49), (211, 44), (263, 62), (335, 57)),
    848: ((146, 44), (244, 62), (335, 57)),
    888: ((165, 44), (295, 62)),
}
for y, wells in PANELS.items():
    skin.gradient(1, y, 278, 27, (40, 56, 98), (18, 26, 54))
    skin.frame(1, y, 278, 27, (100, 124, 190), (4, 8, 20))
    for left, w in wells:
        x = 1 + left - 118
        skin.rect(x - 1, y + 3, w + 2, 21, (4, 6, 14))

# Mail button: a letter, pale without mails, orange with mails; the lower
# part is left for the counter.
for x, paper, edge in ((323, (221, 242, 255), (120, 140, 170)), (359, (255, 176, 40), (150, 80, 0))):
    for y, hover in ((769, False), (811, True)):
        skin.gradient(x, y, 29, 37, (64, 98, 170) if hover else (40, 62, 116), (16, 26, 58))
        skin.frame(x, y, 29, 37, (130, 160, 230), (4, 8, 22))
        skin.rect(x + 4, y + 4, 21, 14, paper)
        skin.frame(x + 4, y + 4, 21, 14, edge, edge)
        for k in range(10):
            skin.rect(x + 5 + k, y + 5 + k // 2, 1, 1, edge)
            skin.rect(x + 23 - k, y + 5 + k // 2, 1, 1, edge)
        skin.rect(x + 3, y + 19, 23, 15, (10, 14, 30))


# ---------------------------------------------------------------------------
# The small logo and the application icon

def globe_colour(x, y, cx, cy, r):
    """The program's globe at (x, y): None outside; ocean, grid and a bright rim."""
    d = math.hypot(x - cx, y - cy)
    if d > r:
        return None
    if d > r - r * 0.07:
        return (20, 60, 40)
    lat = (y - cy) / r
    lon = (x - cx) / (r * math.sqrt(max(1e-6, 1 - lat * lat)))
    grid = abs(lat * 4 - round(lat * 4)) < 0.06 or abs(lon * 3 - round(lon * 3)) < 0.07
    shade = 1.0 - 0.45 * (d / r)
    light = max(0.0, 1 - math.hypot(x - (cx - r * 0.4), y - (cy - r * 0.4)) / (r * 1.2))
    base = (40, 170, 90) if grid else (50, 120, 210)
    c = tuple(int(v * shade) for v in base)
    return mix(c, (255, 255, 255), light * 0.45)


def paint_globe(canvas, cx, cy, r, ss=4, alpha=None):
    for j in range(int(cy - r - 1), int(cy + r + 2)):
        for i in range(int(cx - r - 1), int(cx + r + 2)):
            acc, n = [0, 0, 0], 0
            for sj in range(ss):
                for si in range(ss):
                    c = globe_colour(i + (si + 0.5) / ss, j + (sj + 0.5) / ss, cx, cy, r)
                    if c:
                        n += 1
                        for k in range(3):
                            acc[k] += c[k]
            if n:
                canvas.blend(i, j, tuple(v // n for v in acc), n / (ss * ss))
                if alpha is not None:
                    alpha[j][i] = max(alpha[j][i], n / (ss * ss))


def paint_signal(canvas, cx, cy, r0, colour, alpha=None, ss=4, width=0.1):
    """Three arcs to the upper right of (cx, cy): the line is up."""
    for k in range(3):
        rr = r0 * (1 + 0.55 * k)
        for j in range(int(cy - rr - 2), int(cy + 2)):
            for i in range(int(cx - 2), int(cx + rr + 2)):
                n = 0
                for sj in range(ss):
                    for si in range(ss):
                        px, py = i + (si + 0.5) / ss - cx, j + (sj + 0.5) / ss - cy
                        ang = math.atan2(-py, px)
                        if 0.25 < ang < 1.32 and abs(math.hypot(px, py) - rr) < rr * width:
                            n += 1
                if n:
                    canvas.blend(i, j, colour, n / (ss * ss))
                    if alpha is not None and 0 <= j < len(alpha) and 0 <= i < len(alpha[0]):
                        alpha[j][i] = max(alpha[j][i], n / (ss * ss))


logo = Canvas(200, 156, (0, 0, 0))
logo.gradient(0, 0, 200, 156, (44, 66, 124), (12, 18, 42))
logo.frame(0, 0, 200, 156, (120, 150, 220), (4, 8, 22))
paint_globe(logo, 92, 58, 38)
paint_signal(logo, 112, 40, 26, (255, 214, 90), width=0.08)
logo.centred("Norlit Kalvar", 0, 105, 200, 14, (8, 12, 30), 2, True)
logo.centred("Norlit Kalvar", -1, 104, 200, 14, (245, 248, 255), 2, True)
logo.centred("Internet-Einwahl", 0, 132, 200, 8, (160, 190, 240))

# The set-up side picture: a tall night-blue band, the globe with its signal
# in the upper half, the name below, and a dial-up line running down to a
# small modem at the foot.
setup = Canvas(200, 439, (0, 0, 0))
setup.gradient(0, 0, 200, 439, (52, 78, 146), (8, 12, 32))
for k in range(1, 8):
    # Faint horizon lines that widen towards the foot.
    y = 200 + k * k * 4
    setup.rect(0, y, 200, 1, mix(setup.px[y][0], (120, 150, 220), 0.18))
paint_globe(setup, 90, 124, 56)
paint_signal(setup, 118, 96, 30, (255, 214, 90), width=0.08)
setup.centred("Norlit Kalvar", 0, 212, 200, 14, (8, 12, 30), 2, True)
setup.centred("Norlit Kalvar", -1, 211, 200, 14, (245, 248, 255), 2, True)
setup.centred("Einrichtung", 0, 240, 200, 8, (160, 190, 240))
# The line from the globe down to the modem, and the modem with its lamps.
setup.rect(99, 262, 2, 112, (120, 150, 220))
setup.rect(56, 374, 88, 26, (30, 44, 88))
setup.frame(56, 374, 88, 26, (140, 170, 235), (4, 8, 22))
for n, colour in enumerate([(90, 220, 120), (90, 220, 120), (255, 214, 90), (230, 80, 70)]):
    setup.disc(72 + n * 18, 392, 3, colour)
setup.frame(0, 0, 200, 439, (120, 150, 220), (4, 8, 22))

ICON = 64
icon = Canvas(ICON, ICON, (0, 0, 0))
icon_alpha = [[0.0] * ICON for _ in range(ICON)]
# A rounded tile, then the globe and the signal on it.
for j in range(ICON):
    for i in range(ICON):
        n = 0
        for sj in range(4):
            for si in range(4):
                x, y = i + (si + 0.5) / 4, j + (sj + 0.5) / 4
                dx, dy = max(0.0, abs(x - 32) - 20), max(0.0, abs(y - 32) - 20)
                if math.hypot(dx, dy) <= 10:
                    n += 1
        if n:
            icon.px[j][i] = mix((54, 84, 156), (16, 26, 60), j / ICON)
            icon_alpha[j][i] = n / 16
paint_globe(icon, 28, 36, 19, alpha=icon_alpha)
paint_signal(icon, 38, 26, 11, (255, 214, 90), alpha=icon_alpha, width=0.12)


# ---------------------------------------------------------------------------
# Files

def png_bytes(w, h, rows, alpha=None):
    raw = bytearray()
    for j, row in enumerate(rows):
        raw.append(0)
        for i, px in enumerate(row):
            raw += bytes(px)
            if alpha is not None:
                raw.append(int(round(alpha[j][i] * 255)))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    colour_type = 6 if alpha is not None else 2
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def bmp_bytes(w, h, rows):
    """A 24-bit Windows bitmap, rows bottom-up, each padded to four bytes."""
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


with open(os.path.join(HERE, "kalvar_skin.png"), "wb") as f:
    f.write(png_bytes(W, H, skin.px))
with open(os.path.join(HERE, "Logo_klein.bmp"), "wb") as f:
    f.write(bmp_bytes(200, 156, logo.px))
with open(os.path.join(HERE, "Setup.bmp"), "wb") as f:
    f.write(bmp_bytes(200, 439, setup.px))
with open(os.path.join(HERE, "..", "icons", "kalvar.png"), "wb") as f:
    f.write(png_bytes(ICON, ICON, icon.px, icon_alpha))
