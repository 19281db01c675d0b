#!/usr/bin/python3
"""The straightforward way to make a gamma-trick PNG in Python, for
comparison: Pillow to decode and encode, numpy for the pixel arithmetic.
Same maps, same layout and the same gAMA value as duoglint."""
import struct
import sys

import numpy as np
from PIL import Image, PngImagePlugin

GAMMA, FADE1, FADE2, SHIFT = 0.023, 220, 210, 10


def main(dark_path, bright_path, out_path):
    dark = np.asarray(Image.open(dark_path).convert("RGBA"), dtype=np.float64)
    bright = np.asarray(Image.open(bright_path).convert("RGBA"), dtype=np.float64)
    h, w = dark.shape[:2]

    d = np.floor(np.power((FADE1 / 255.0 * dark[..., :3] + SHIFT) / 255.0, GAMMA) * 255.0)
    b = np.where(bright[..., :3] * (FADE2 / 255.0) > 0,
                 np.floor(bright[..., :3] * (FADE2 / 255.0) + 0.5), 0)
    d = (d.astype(np.int64) & 255).astype(np.uint8)
    b = (b.astype(np.int64) & 255).astype(np.uint8)

    out = np.empty((2 * h, 2 * w, 4), dtype=np.uint8)
    for dy in (0, 1):
        for dx in (0, 1):
            cell = out[dy::2, dx::2]
            if dx == 0 and dy == 0:
                cell[..., :3] = d
                cell[..., 3] = dark[..., 3].astype(np.uint8)
            else:
                cell[..., :3] = b
                cell[..., 3] = bright[..., 3].astype(np.uint8)

    info = PngImagePlugin.PngInfo()
    info.add(b"gAMA", struct.pack(">I", int(GAMMA * 100000.0)))
    Image.fromarray(out, "RGBA").save(out_path, pnginfo=info)


if __name__ == "__main__":
    main(*sys.argv[1:4])
