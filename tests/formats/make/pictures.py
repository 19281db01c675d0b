"""The pictures every fixture holds: a photo-like landscape at 8 and 16 bits,
an alpha ramp, their grey versions, and the same turned for each EXIF
orientation."""
import struct

import numpy as np
from PIL import Image

W, H = 32, 24


def photo16():
    """A landscape: sky, sun, hills, a house, noise; 16-bit RGB, float."""
    rng = np.random.RandomState(20240612)
    y, x = np.mgrid[0:H, 0:W].astype(float)
    img = np.zeros((H, W, 3))
    t = y / H
    img[..., 0] = 70 + 120 * t
    img[..., 1] = 110 + 90 * t
    img[..., 2] = 200 + 40 * t
    sun = np.clip(4.0 - np.hypot(x - 24.5, y - 5.0), 0, 1)
    img = img * (1 - sun[..., None]) + sun[..., None] * np.array([255, 236, 150])
    horizon = 14 + 2.5 * np.sin(x / 4.0) + 0.08 * x
    ground = np.clip(y - horizon + 0.5, 0, 1)[..., None]
    grass = np.stack([60 + 40 * np.sin(x * 1.3 + y), 120 + 30 * np.cos(x * 0.7 - y * 1.1), 40 + 10 * np.sin(y)], -1)
    img = img * (1 - ground) + grass * ground
    house = (x >= 5) & (x < 12) & (y >= 11) & (y < 18)
    img[house] = [170, 40, 35]
    img[(x >= 7) & (x < 9) & (y >= 13) & (y < 15)] = [250, 230, 120]
    img[(x >= 10) & (x < 12) & (y >= 14) & (y < 18)] = [60, 30, 20]
    img += rng.normal(0, 5, img.shape)
    return np.clip(img * 257, 0, 65535)


def to8(img16):
    return np.clip(np.round(img16 / 257), 0, 255).astype(np.uint8)


def alpha_ramp():
    """Alpha rising left to right, squared so that the low levels where
    premultiplying loses colour (1, 2, 3...) are all there."""
    y, x = np.mgrid[0:H, 0:W].astype(float)
    a = 255 * ((x + (y % 4) / 4) / (W - 1)) ** 2
    a[:, 0] = 0
    a[:, -1] = 255
    return np.clip(np.round(a), 0, 255).astype(np.uint8)


PHOTO16 = photo16()
PHOTO = to8(PHOTO16)
ALPHA = alpha_ramp()
RGBA = np.dstack([PHOTO, ALPHA])
RGBA16 = np.dstack([PHOTO16, ALPHA.astype(float) * 257 + (np.arange(W) % 7)[None, :] * (ALPHA < 255)])
GREY = np.round(PHOTO @ [0.299, 0.587, 0.114]).astype(np.uint8)
GREY16 = np.round(PHOTO16 @ [0.299, 0.587, 0.114]).astype(np.uint16)


def quantise(rgb_or_rgba, colours):
    mode = "RGBA" if rgb_or_rgba.shape[2] == 4 else "RGB"
    im = Image.fromarray(rgb_or_rgba, mode)
    method = Image.Quantize.FASTOCTREE if mode == "RGBA" else Image.Quantize.MEDIANCUT
    q = im.quantize(colours, method=method, dither=Image.Dither.NONE)
    pal = np.array(q.getpalette()[:3 * colours], np.uint8).reshape(-1, 3)
    if len(pal) < colours:
        pal = np.vstack([pal, np.zeros((colours - len(pal), 3), np.uint8)])
    indices = np.array(q)
    alpha = None
    if mode == "RGBA":
        # Each entry's alpha: the mean of the pixels it stands for.
        alpha = np.full(colours, 255, np.uint8)
        for i in range(colours):
            chosen = indices == i
            if chosen.any():
                alpha[i] = int(round(rgb_or_rgba[..., 3][chosen].mean()))
    return indices, pal, alpha


def grey_levels(depth):
    levels = (1 << depth) - 1
    return np.round(GREY.astype(float) * levels / 255).astype(np.uint8)


def exif(orientation, big_endian=False):
    """An EXIF block with IFD0 holding only the orientation."""
    e = ">" if big_endian else "<"
    tiff = (b"MM\0*" if big_endian else b"II*\0") + struct.pack(e + "I", 8)
    tiff += struct.pack(e + "H", 1) + struct.pack(e + "HHI", 0x0112, 3, 1)
    tiff += struct.pack(e + "HH", orientation, 0) + struct.pack(e + "I", 0)
    return b"Exif\0\0" + tiff


def stored_for(upright, orientation):
    """What a camera stores so that a viewer applying `orientation` shows
    `upright`: the inverse of the viewer's transform."""
    im = upright
    inverse = {1: [], 2: [Image.Transpose.FLIP_LEFT_RIGHT], 3: [Image.Transpose.ROTATE_180],
               4: [Image.Transpose.FLIP_TOP_BOTTOM], 5: [Image.Transpose.TRANSPOSE],
               6: [Image.Transpose.ROTATE_90], 7: [Image.Transpose.TRANSVERSE], 8: [Image.Transpose.ROTATE_270]}
    for op in inverse[orientation]:
        im = im.transpose(op)
    return im
