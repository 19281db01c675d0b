"""TIFF as scanners and editors write it: Pillow's, and ImageMagick's for
16 bits and associated alpha."""
import subprocess
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

from .pictures import ALPHA, GREY, PHOTO, PHOTO16, RGBA, RGBA16, stored_for
from .png import write_png
from .tools import CONVERT, OUT


def write_tiffs():
    photo = Image.fromarray(PHOTO, "RGB")
    rgba = Image.fromarray(RGBA, "RGBA")
    f = lambda name: str(OUT / name)
    photo.save(f("tiff-none.tif"), compression="raw")
    photo.save(f("tiff-lzw.tif"), compression="tiff_lzw")
    photo.save(f("tiff-deflate.tif"), compression="tiff_adobe_deflate")
    Image.fromarray(GREY, "L").save(f("tiff-grey-lzw.tif"), compression="tiff_lzw")
    for o in range(1, 9):
        stored_for(photo, o).save(f("tiff-orientation%d.tif" % o), compression="tiff_lzw", tiffinfo={274: o})
    rgba.save(f("tiff-straight-alpha.tif"), compression="tiff_lzw")  # ExtraSamples 2: unassociated
    Image.fromarray(np.dstack([GREY, ALPHA]), "LA").save(f("tiff-grey-straight-alpha.tif"), compression="tiff_lzw")
    with tempfile.TemporaryDirectory() as tmp:
        src8, src16 = Path(tmp) / "rgba8.png", Path(tmp) / "rgba16.png"
        write_png(str(src8), RGBA, 8, 6)
        write_png(str(src16), RGBA16.astype(np.uint16), 16, 6)
        rgb16 = Path(tmp) / "rgb16.png"
        write_png(str(rgb16), PHOTO16.astype(np.uint16), 16, 2)
        im = lambda *a: subprocess.run([CONVERT, *map(str, a)], check=True)
        im(rgb16, "-depth", "16", "-compress", "zip", f("tiff-16-deflate.tif"))
        im(src8, "-depth", "8", "-define", "tiff:alpha=associated", "-compress", "lzw", f("tiff-premultiplied-alpha.tif"))
        im(src16, "-depth", "16", "-define", "tiff:alpha=unassociated", "-compress", "zip",
           f("tiff-16-straight-alpha.tif"))
        im(src16, "-depth", "16", "-define", "tiff:alpha=associated", "-compress", "none",
           f("tiff-16-premultiplied-alpha.tif"))
