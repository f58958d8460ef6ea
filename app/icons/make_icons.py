#!/usr/bin/env python3
"""Draws the tool bar's 16 icons (16 x 16, indexes 0-15) as PNG files beside this script, and the
program's own icon (brevanto-SIZE.png, for the window and the desktop's hicolor theme).

Run it again after changing a picture; the PNGs are committed so the build needs no Python.
Only the index and meaning of each icon matter to the window; the pictures are our own.
"""
import math
import os
import struct
import zlib

SIZE = 16
HERE = os.path.dirname(os.path.abspath(__file__))

# Colours as (r, g, b); transparent pixels are None.
K = (32, 32, 32)          # outline
W = (255, 255, 255)
GRAY = (160, 160, 160)
DGRAY = (96, 96, 96)
LGRAY = (212, 212, 212)
RED = (200, 30, 30)
DRED = (130, 10, 10)
GREEN = (30, 150, 40)
LGREEN = (90, 200, 90)
BLUE = (30, 70, 170)
LBLUE = (110, 160, 230)
YELLOW = (240, 200, 40)
DYELLOW = (170, 130, 10)
AQUA = (0, 200, 220)
BROWN = (140, 90, 40)


class Canvas:
    def __init__(self):
        self.px = [[None] * SIZE for _ in range(SIZE)]

    def set(self, x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Filled rectangle, corners inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def polygon(self, pts, fill, outline=None):
        """Even-odd fill sampled at pixel centres, then the outline."""
        for y in range(SIZE):
            for x in range(SIZE):
                if inside(pts, x + 0.5, y + 0.5):
                    self.set(x, y, fill)
        if outline:
            for i in range(len(pts)):
                (ax, ay), (bx, by) = pts[i], pts[(i + 1) % len(pts)]
                self.line(round(ax), round(ay), round(bx), round(by), outline)

    def disc(self, cx, cy, r, fill, outline=None):
        for y in range(SIZE):
            for x in range(SIZE):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if d <= r:
                    self.set(x, y, outline if outline and d > r - 1 else fill)

    def ring(self, cx, cy, r, width, c):
        for y in range(SIZE):
            for x in range(SIZE):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r - width < d <= r:
                    self.set(x, y, c)

    def glyph(self, x0, y0, rows, c):
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch == "#":
                    self.set(x0 + dx, y0 + dy, c)


def inside(pts, x, y):
    result = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def pause(c):
    c.rect(3, 2, 6, 13, K)
    c.rect(4, 3, 5, 12, LBLUE)
    c.rect(9, 2, 12, 13, K)
    c.rect(10, 3, 11, 12, LBLUE)


def rewind(c):
    c.polygon([(8, 3), (8, 13), (1, 8)], LBLUE, K)
    c.polygon([(15, 3), (15, 13), (8, 8)], LBLUE, K)


def stop(c):
    c.rect(3, 3, 12, 12, K)
    c.rect(4, 4, 11, 11, RED)
    c.rect(5, 5, 6, 6, (240, 120, 120))


def forward(c):
    c.polygon([(1, 3), (1, 13), (8, 8)], LBLUE, K)
    c.polygon([(8, 3), (8, 13), (15, 8)], LBLUE, K)


def open_folder(c):
    c.polygon([(1, 3), (6, 3), (7, 5), (13, 5), (13, 13), (1, 13)], DYELLOW, K)
    c.polygon([(3, 7), (15, 7), (13, 13), (1, 13)], YELLOW, K)


def play(c):
    c.polygon([(4, 2), (4, 14), (13, 8)], LGREEN, K)


def save(c):
    c.rect(1, 1, 14, 14, K)
    c.rect(2, 2, 13, 13, BLUE)
    c.rect(4, 2, 11, 6, W)
    c.rect(9, 3, 10, 5, DGRAY)
    c.rect(4, 9, 11, 13, LGRAY)


def exit_program(c):
    # An open door with an arrow leaving it.
    c.rect(2, 1, 9, 14, K)
    c.rect(3, 2, 8, 13, BROWN)
    c.polygon([(3, 2), (7, 4), (7, 15), (3, 13)], (190, 130, 70), K)
    c.set(6, 9, YELLOW)
    c.rect(9, 7, 13, 8, RED)
    c.polygon([(12, 4), (12, 11), (15.5, 7.5)], RED)


def web(c):
    c.disc(8, 8, 7.2, LBLUE, K)
    c.ring(8, 8, 4.3, 1, BLUE)
    c.rect(1, 8, 14, 8, BLUE)
    c.rect(8, 1, 8, 14, BLUE)
    c.polygon([(3, 4), (7, 3), (6, 7), (3, 7)], LGREEN)
    c.polygon([(9, 9), (13, 9), (11, 13)], LGREEN)


def listen(c):
    # A speaker with sound waves: hear a cut piece.
    c.rect(1, 5, 4, 10, K)
    c.rect(2, 6, 3, 9, GRAY)
    c.polygon([(4, 5), (8, 1), (8, 15), (4, 10)], GRAY, K)
    for x, y0, y1 in ((10, 6, 9), (12, 4, 11), (14, 2, 13)):
        c.line(x, y0, x, y1, BLUE)
        c.set(x - 1, y0 - 1, BLUE)
        c.set(x - 1, y1 + 1, BLUE)


def play_source(c):
    # A page with a play mark: back to the opened file.
    c.polygon([(2, 1), (10, 1), (13, 4), (13, 14), (2, 14)], W, K)
    c.line(10, 1, 10, 4, K)
    c.line(10, 4, 13, 4, K)
    c.polygon([(5, 6), (5, 13), (11, 9.5)], GREEN, K)


B_GLYPH = ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."]
A_GLYPH = [".##.", "#..#", "#..#", "####", "#..#", "#..#", "#..#"]


def end_mark(c):
    c.rect(11, 1, 12, 14, DYELLOW)
    c.rect(11, 1, 11, 14, YELLOW)
    c.polygon([(11, 2), (14, 4), (11, 6)], YELLOW, K)
    c.glyph(3, 5, B_GLYPH, K)


def start_mark(c):
    c.rect(3, 1, 4, 14, (0, 140, 160))
    c.rect(3, 1, 3, 14, AQUA)
    c.polygon([(4, 2), (1, 4), (4, 6)], AQUA, K)
    c.glyph(8, 5, A_GLYPH, K)


def cut(c):
    # Scissors: two blades crossing above two finger rings.
    c.line(4, 1, 10, 10, DGRAY)
    c.line(5, 1, 11, 10, GRAY)
    c.line(11, 1, 5, 10, DGRAY)
    c.line(10, 1, 4, 10, GRAY)
    c.ring(4.5, 12, 3, 1.4, RED)
    c.ring(11.5, 12, 3, 1.4, RED)


def settings(c):
    for k in range(8):
        a = k * math.pi / 4
        x, y = 8 + 6 * math.cos(a), 8 + 6 * math.sin(a)
        c.rect(round(x - 1.5), round(y - 1.5), round(x + 0.5), round(y + 0.5), DGRAY)
    c.disc(8, 8, 5.2, GRAY, DGRAY)
    c.disc(8, 8, 2.2, W, DGRAY)


def auto_scroll(c):
    # A strip of chart with a two-way arrow over it.
    c.rect(1, 10, 14, 14, K)
    c.rect(2, 11, 13, 13, (58, 110, 165))
    for x, h in ((3, 1), (5, 2), (7, 1), (9, 2), (11, 1)):
        c.rect(x, 12 - h + 1, x, 12 + h - 1, LGREEN)
    c.rect(3, 5, 12, 6, BLUE)
    c.polygon([(4, 2), (4, 9), (0.5, 5.5)], BLUE)
    c.polygon([(12, 2), (12, 9), (15.5, 5.5)], BLUE)


ICONS = [pause, rewind, stop, forward, open_folder, play, save, exit_program,
         web, listen, play_source, end_mark, start_mark, cut, settings, auto_scroll]


# The program's icon: a strip of the chart with its waveform between a start and an end mark, and
# the cut's scissors below, in the tool bar's colours. Shapes are in a unit square and sampled
# several times a pixel, so that every size is drawn from the same art.
PROGRAM_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
CHART = (58, 110, 165)
LCHART = (88, 140, 195)


def program_icon_shapes():
    def rounded_square(x0, y0, x1, y1, r):
        def test(x, y):
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return math.hypot(x - cx, y - cy) <= r
        return (x0, y0, x1, y1), test

    def box(x0, y0, x1, y1):
        return (x0, y0, x1, y1), lambda x, y: True

    def ring(cx, cy, r, width):
        return (cx - r, cy - r, cx + r, cy + r), lambda x, y: r - width <= math.hypot(x - cx, y - cy) <= r

    def stroke(ax, ay, bx, by, width):
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy

        def test(x, y):
            t = min(max(((x - ax) * dx + (y - ay) * dy) / length2, 0.0), 1.0)
            return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2
        pad = width / 2
        return (min(ax, bx) - pad, min(ay, by) - pad, max(ax, bx) + pad, max(ay, by) + pad), test

    def triangle(pts):
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        return (min(xs), min(ys), max(xs), max(ys)), lambda x, y: inside(pts, x, y)

    shapes = [(rounded_square(0.03, 0.03, 0.97, 0.97, 0.16), K),
              (rounded_square(0.07, 0.07, 0.93, 0.93, 0.13), CHART),
              (box(0.30, 0.12, 0.70, 0.58), LCHART)]
    # The waveform: bars around the chart's middle line.
    heights = (0.05, 0.10, 0.16, 0.09, 0.19, 0.13, 0.20, 0.11, 0.17, 0.07, 0.12, 0.05)
    for i, h in enumerate(heights):
        x = 0.14 + i * 0.065
        shapes.append((box(x, 0.35 - h, x + 0.04, 0.35 + h), LGREEN))
    # Start mark (aqua, flag to the left) and end mark (yellow, flag to the right).
    shapes += [(box(0.28, 0.10, 0.32, 0.60), AQUA), (triangle([(0.30, 0.10), (0.16, 0.16), (0.30, 0.22)]), AQUA),
               (box(0.68, 0.10, 0.72, 0.60), YELLOW), (triangle([(0.70, 0.10), (0.84, 0.16), (0.70, 0.22)]), YELLOW)]
    # Scissors: two blades crossing above two finger rings.
    shapes += [(stroke(0.36, 0.50, 0.59, 0.76, 0.07), LGRAY), (stroke(0.64, 0.50, 0.41, 0.76, 0.07), W),
               (ring(0.38, 0.80, 0.10, 0.045), RED), (ring(0.62, 0.80, 0.10, 0.045), RED)]
    return shapes


def program_icon(size):
    shapes = program_icon_shapes()
    n = 4 if size <= 64 else 2
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    x, y = (px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size
                    colour = None
                    for (x0, y0, x1, y1), test, c in ((s[0][0], s[0][1], s[1]) for s in shapes):
                        if x0 <= x <= x1 and y0 <= y <= y1 and test(x, y):
                            colour = c
                    if colour:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            row.append((r // a, g // a, b // a, 255 * a // (n * n)) if a else (0, 0, 0, 0))
        rows.append(row)
    return rows


def write_png(path, c):
    write_rgba_png(path, [[p + (255,) if p else (0, 0, 0, 0) for p in row] for row in c.px])


def write_rgba_png(path, rows):
    raw = b""
    for row in rows:
        raw += b"\x00" + b"".join(bytes(p) for p in row)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def main():
    assert len(ICONS) == 16
    for index, draw in enumerate(ICONS):
        c = Canvas()
        draw(c)
        write_png(os.path.join(HERE, "%02d.png" % index), c)
    for size in PROGRAM_ICON_SIZES:
        write_rgba_png(os.path.join(HERE, "brevanto-%d.png" % size), program_icon(size))


if __name__ == "__main__":
    main()
