"""The pixels an independent decoder shows, for the files whose writer did
not work them out itself: Pillow, with ImageOps.exif_transpose for the
orientation tag, except where it reads differently from how the file is
meant:
 - 16-bit samples: ImageMagick (Q16), rounded to 8 bits here; Pillow keeps the high byte.
 - bit-field masks Pillow does not read: ImageMagick's colours, opaque.
 - RLE bitmaps with skipped pixels: Pillow's reading of the same runs without
   the skips (Pillow 9 misreads the delta escape), and opaque black where the
   file skips, as Windows shows them.
The BMP classes, AVIF, HEIF and JPEG XL get theirs where they are written.
"""
import io
import subprocess

import numpy as np
from PIL import Image, ImageCms, ImageOps

from .tools import CONVERT, magick_rgba


def pillow_rgba(path):
    im = Image.open(path)
    im.load()
    # Pillow's libtiff reading turns a TIFF upright itself.
    if im.format != "TIFF":
        im = ImageOps.exif_transpose(im)
    if "icc_profile" in im.info and im.mode in ("RGB", "RGBA"):
        source = ImageCms.ImageCmsProfile(io.BytesIO(im.info["icc_profile"]))
        im = ImageCms.profileToProfile(im.convert("RGB"), source, ImageCms.createProfile("sRGB"),
                                       renderingIntent=ImageCms.Intent.PERCEPTUAL)
    if im.mode == "RGBa":
        # Pillow leaves premultiplied samples as read; undone here by the definition.
        a = np.array(im).astype(float)
        alpha = a[..., 3:4]
        straight = np.where(alpha > 0, np.minimum(255, np.round(a[..., :3] * 255 / np.maximum(alpha, 1))), 0)
        return np.dstack([straight, alpha]).astype(np.uint8)
    return np.array(im.convert("RGBA"))


def expected_for(path, skipped, written):
    name = path.stem
    if name in written:
        return written[name]
    if name.startswith(("png-", "tiff-")) and "16" in name:
        # Pillow keeps only the high byte of 16-bit samples: ImageMagick
        # reads all 16 bits, rounded to 8 here by the definition.
        out = subprocess.run([CONVERT, str(path), "-depth", "16", "-endian", "MSB", "rgba:-"], stdout=subprocess.PIPE,
                             check=True).stdout
        w, h = Image.open(path).size
        wide = np.frombuffer(out, ">u2").reshape(h, w, 4).astype(float)
        return np.round(wide * 255 / 65535).astype(np.uint8)
    if name in skipped:
        # Pillow 9 misreads deltas; the same runs without them are read
        # instead, and the pixels the deltas skip are black.
        pixels = pillow_rgba(path.with_name(name.replace("-delta", "") + path.suffix)).copy()
        pixels[skipped[name]] = [0, 0, 0, 255]
        return pixels
    try:
        pixels = pillow_rgba(path)
    except OSError:
        # Bit fields Pillow does not know: ImageMagick's colours. Without an
        # alpha mask the picture is opaque, whatever the spare bits hold
        # (ImageMagick takes them for alpha).
        pixels = magick_rgba(path)
        pixels[..., 3] = 255
        return pixels
    return pixels
