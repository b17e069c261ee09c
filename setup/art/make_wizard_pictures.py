#!/usr/bin/env python3
"""Draws the installer's wizard pictures: 133.png for the wizard pages and
140.png for the main dialog, at the sizes their templates give them in a
9-point Tahoma (dialog base units 7 x 14: 90 x 140 and 150 x 176 units).

A night-blue gradient with a four-by-four wall of channel tiles, one of them
lit, above a camera lens. No text, so one picture serves every language.
Uses only the standard library; run it from anywhere, it writes beside
itself:  python3 setup/art/make_wizard_pictures.py
"""
import math
import os
import struct
import zlib

TOP, BOTTOM = (11, 42, 74), (31, 111, 139)
TILE, LIT, LENS, RING = (120, 170, 210), (250, 200, 90), (8, 24, 40), (190, 215, 235)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def draw(width, height):
    rows = []
    grid = min(width * 0.7, height * 0.45)  # the tile wall, centred, in the upper half
    gx, gy, cell = (width - grid) / 2, height * 0.14, grid / 4
    cx, cy = width / 2, height * 0.76       # the lens
    r = min(width, height) * 0.16
    for y in range(height):
        row = bytearray()
        for x in range(width):
            c = mix(TOP, BOTTOM, y / (height - 1))
            i, j = (x - gx) / cell, (y - gy) / cell
            if 0 <= i < 4 and 0 <= j < 4 and (i % 1) > 0.12 and (j % 1) > 0.12:
                lit = int(i) == 2 and int(j) == 1
                c = mix(c, LIT if lit else TILE, 0.85 if lit else 0.35)
            d = math.hypot(x - cx, y - cy)
            if d < r:
                c = mix(LENS, RING, 0.25) if d > r * 0.82 else (RING if d < r * 0.18 else LENS)
                if d < r * 0.82 and math.hypot(x - cx + r * 0.3, y - cy + r * 0.3) < r * 0.12:
                    c = (235, 245, 255)     # the glint
            row += bytes(c)
        rows.append(b"\0" + bytes(row))
    return rows


def png(path, width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    body = zlib.compress(b"".join(draw(width, height)), 9)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", body) + chunk(b"IEND", b""))


def pixels(units_x, units_y, base_x=7, base_y=14):
    return (units_x * base_x + 2) // 4, (units_y * base_y + 4) // 8


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    png(os.path.join(here, "133.png"), *pixels(90, 140))
    png(os.path.join(here, "140.png"), *pixels(150, 176))
