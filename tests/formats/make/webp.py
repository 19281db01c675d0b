"""WebP: lossy as cameras' sharing menus write it, lossless as editors do."""
from PIL import Image

from .pictures import PHOTO, RGBA, exif, stored_for
from .tools import OUT


def write_webps():
    photo = Image.fromarray(PHOTO, "RGB")
    rgba = Image.fromarray(RGBA, "RGBA")
    f = lambda name: str(OUT / name)
    photo.save(f("webp-lossy.webp"), quality=90)
    photo.save(f("webp-lossless.webp"), lossless=True)
    rgba.save(f("webp-lossy-alpha.webp"), quality=90)
    rgba.save(f("webp-lossless-alpha.webp"), lossless=True, exact=True)
    for o in range(1, 9):
        stored_for(photo, o).save(f("webp-exif-orientation%d.webp" % o), lossless=True, exif=exif(o))
