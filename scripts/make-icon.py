#!/usr/bin/python3
"""Draws the program icon: one 48 x 48 image, 32 bits per pixel, stored as a
classic BMP-format .ico entry (XOR image with alpha plus an AND mask)."""
import math
import struct
import sys
from pathlib import Path

S = 48


def pixel(x, y):
    """Two overlapping discs: a dark moon and a bright sun, like the two
    pictures a gamma-trick PNG carries."""
    cx, cy = x + 0.5, y + 0.5
    def disc(ox, oy, r):
        d = math.hypot(cx - ox, cy - oy)
        return max(0.0, min(1.0, r - d + 0.5))
    sun = disc(29, 19, 15)
    moon = disc(19, 29, 15)
    if moon > 0:
        a = moon
        return (150, 40, 25, int(255 * max(a, sun)))      # deep blue (B, G, R)
    if sun > 0:
        return (40, 200, 255, int(255 * sun))             # warm yellow
    return (0, 0, 0, 0)


def main():
    out = Path(sys.argv[1])
    rows = []
    for y in range(S - 1, -1, -1):                          # bottom-up
        rows.append(b"".join(struct.pack("4B", *pixel(x, y)) for x in range(S)))
    xor = b"".join(rows)
    mask_row = (S + 31) // 32 * 4
    and_mask = bytes(mask_row * S)                          # alpha decides; mask all opaque
    header = struct.pack("<IiiHHIIiiII", 40, S, 2 * S, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + and_mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", S, S, 0, 0, 1, 32, len(image), 6 + 16)
    out.write_bytes(icondir + entry + image)


if __name__ == "__main__":
    main()
