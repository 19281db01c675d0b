"""Writes tests/formats/: one photo-like picture (and one with an alpha ramp)
in the encodings people's files come in, and for each the pixels an
independent decoder shows, as an 8-bit RGBA PNG in tests/formats/expected/.
A module per format writes its files; those whose pixels no writer works out
itself are read in expected.py. Each file is also decoded by ImageMagick;
the largest difference is printed as a second opinion.
"""
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

from .avif import write_avifs
from .bmp import write_bmps
from .bmp_classes import write_bmp_classes
from .expected import expected_for
from .gif import write_gifs
from .heif import write_heics
from .jpeg import write_jpegs
from .jxl import write_jxls
from .pictures import PHOTO, PHOTO16, RGBA
from .png import write_png, write_pngs
from .tiff import write_tiffs
from .tools import OUT, magick_rgba
from .webp import write_webps


def write_phone_formats():
    """AVIF, HEIF and JPEG XL, encoded from the same PNG sources."""
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        rgb8, rgba8, rgb16 = tmp / "rgb8.png", tmp / "rgba8.png", tmp / "rgb16.png"
        write_png(str(rgb8), PHOTO, 8, 2)
        write_png(str(rgba8), RGBA, 8, 6)
        write_png(str(rgb16), PHOTO16.astype(np.uint16), 16, 2)
        return {**write_avifs(tmp, rgb8, rgba8, rgb16), **write_heics(tmp, rgb8, rgba8, rgb16),
                **write_jxls(tmp, rgb8, rgba8, rgb16)}


def write_all():
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / "expected").mkdir(exist_ok=True)
    for old in list(OUT.glob("*.*")) + list((OUT / "expected").glob("*.png")):
        old.unlink()
    write_pngs()
    write_jpegs()
    write_gifs()
    skipped = write_bmps()
    write_tiffs()
    write_webps()
    return skipped, {**write_bmp_classes(), **write_phone_formats()}


def main():
    skipped, written = write_all()
    total = 0
    for path in sorted(OUT.glob("*.*")):
        expected = expected_for(path, skipped, written)
        Image.fromarray(expected, "RGBA").save(OUT / "expected" / (path.stem + ".png"), optimize=True)
        second = magick_rgba(path)
        note = "ImageMagick cannot read it"
        if second is not None:
            if second.shape == expected.shape:
                d = np.abs(second.astype(int) - expected.astype(int))
                note = "ImageMagick differs by up to %d in colour, %d in alpha" % (d[..., :3].max(), d[..., 3].max())
            else:
                note = "ImageMagick gives another size"
        total += path.stat().st_size
        print("%-40s %5d bytes  %dx%d  %s" % (path.name, path.stat().st_size, expected.shape[1], expected.shape[0], note))
    expected_total = sum(p.stat().st_size for p in (OUT / "expected").glob("*.png"))
    print("fixtures %d bytes, expected pixels %d bytes" % (total, expected_total))

