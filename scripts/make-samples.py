#!/usr/bin/python3
"""Draws the bundled sample pair: a night scene (picture 1, shown by viewers
that honour the gamma chunk) and a day scene (picture 2, shown by the rest).
Shapes only, so the two are easy to tell apart at a glance."""
import math
import random
import sys
from pathlib import Path

from PIL import Image, ImageDraw

W, H = 480, 320


def night():
    img = Image.new("RGB", (W, H))
    d = ImageDraw.Draw(img)
    for y in range(H):  # deep blue sky, lighter at the horizon
        t = y / H
        d.line([(0, y), (W, y)], fill=(int(10 + 30 * t), int(15 + 40 * t), int(60 + 70 * t)))
    rnd = random.Random(7)
    for _ in range(90):
        x, y, r = rnd.randrange(W), rnd.randrange(int(H * 0.7)), rnd.choice([1, 1, 2])
        d.ellipse([x - r, y - r, x + r, y + r], fill=(255, 255, 220))
    d.ellipse([300, 40, 400, 140], fill=(255, 240, 170))   # moon
    d.ellipse([330, 30, 430, 130], fill=(18, 26, 72))       # its shadow makes a crescent
    d.polygon([(0, H), (0, 250), (120, 200), (260, 260), (380, 215), (W, 240), (W, H)], fill=(5, 10, 20))
    return img


def day():
    img = Image.new("RGB", (W, H))
    d = ImageDraw.Draw(img)
    for y in range(H):
        t = y / H
        d.line([(0, y), (W, y)], fill=(int(120 + 100 * t), int(190 + 50 * t), 255))
    d.ellipse([40, 30, 130, 120], fill=(255, 220, 40))      # sun
    for k in range(12):
        a = k * math.pi / 6
        d.line([(85 + 55 * math.cos(a), 75 + 55 * math.sin(a)), (85 + 75 * math.cos(a), 75 + 75 * math.sin(a))],
               fill=(255, 200, 40), width=4)
    for cx, cy in [(260, 70), (330, 100), (400, 60)]:      # clouds
        for dx, dy, r in [(-25, 5, 22), (0, -8, 28), (28, 4, 22)]:
            d.ellipse([cx + dx - r, cy + dy - r, cx + dx + r, cy + dy + r], fill=(255, 255, 255))
    d.polygon([(0, H), (0, 230), (150, 190), (300, 240), (W, 200), (W, H)], fill=(70, 170, 60))
    d.rectangle([200, 215, 250, 255], fill=(200, 60, 50))   # a red house
    d.polygon([(192, 217), (225, 190), (258, 217)], fill=(120, 40, 30))
    return img


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "samples")
    out.mkdir(parents=True, exist_ok=True)
    night().save(out / "night.png", optimize=True)
    day().save(out / "day.png", optimize=True)


if __name__ == "__main__":
    main()
