"""GIF: a 256-colour palette, one entry transparent."""
import numpy as np
from PIL import Image

from .pictures import RGBA, quantise
from .tools import OUT


def write_gifs():
    f = lambda name: str(OUT / name)
    idx, pal, alpha = quantise(RGBA, 255)
    gif = Image.fromarray(np.where(alpha[idx] < 128, 255, idx).astype(np.uint8), "P")
    gif.putpalette(list(pal.reshape(-1)) + [0, 0, 0])
    gif.save(f("gif-transparency.gif"), transparency=255, interlace=False)
    gif.save(f("gif-transparency-interlaced.gif"), transparency=255, interlace=True)
