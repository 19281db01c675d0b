"""Where the fixtures go, and the outside tools that write and read them."""
import subprocess
from pathlib import Path

import numpy as np
from PIL import Image

OUT = Path(__file__).resolve().parent.parent
CONVERT = "/usr/bin/convert"  # ImageMagick itself


def run(*args):
    subprocess.run([str(a) for a in args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_png8(path):
    """A PNG as 8-bit RGBA; 16-bit samples rounded by the definition."""
    im = Image.open(path)
    if im.mode in ("I;16", "I;16B", "I") or "16" in str(im.info.get("bitdepth", "")):
        raise ValueError("grey 16-bit not expected here")
    out = subprocess.run([CONVERT, str(path), "-depth", "16", "-endian", "MSB", "rgba:-"], stdout=subprocess.PIPE,
                         check=True).stdout
    w, h = im.size
    wide = np.frombuffer(out, ">u2").reshape(h, w, 4).astype(float)
    return np.round(wide * 255 / 65535).astype(np.uint8), wide / 65535


def magick_rgba(path):
    """ImageMagick's reading, turned upright, as 8-bit RGBA; None if it cannot."""
    size = subprocess.run([CONVERT, str(path), "-auto-orient", "-format", "%w %h", "info:"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    out = subprocess.run([CONVERT, str(path), "-auto-orient", "-depth", "8", "rgba:-"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    if size.returncode != 0 or out.returncode != 0:
        return None
    w, h = map(int, size.stdout.split()[:2])
    return np.frombuffer(out.stdout, np.uint8).reshape(h, w, 4).copy()
