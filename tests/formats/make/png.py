"""PNG: every colour type at every depth it allows, written chunk by chunk;
the same writer makes the sources the other formats' encoders read."""
import struct
import zlib
from pathlib import Path

import numpy as np
from PIL import Image

from .pictures import ALPHA, GREY, GREY16, PHOTO, PHOTO16, RGBA, RGBA16, exif, grey_levels, quantise, stored_for
from .tools import OUT


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def pack_row(samples, depth):
    """One row of samples (ints) at `depth` bits each, big-endian, padded."""
    if depth == 16:
        return b"".join(struct.pack(">H", int(v)) for v in samples)
    if depth == 8:
        return bytes(int(v) for v in samples)
    bits = "".join(format(int(v), "0%db" % depth) for v in samples)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def write_png(path, samples, depth, colour_type, palette=None, trns=None, interlace=False, exif=None):
    """samples: H x W x channels array of raw sample values."""
    h, w = samples.shape[:2]
    flat = samples.reshape(h, w, -1)
    raw = b""
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        if x0 >= w or y0 >= h:
            continue
        for yy in range(y0, h, dy):
            raw += b"\0" + pack_row(flat[yy, x0::dx].reshape(-1), depth)
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, 1 if interlace else 0))
    if palette is not None:
        data += png_chunk(b"PLTE", bytes(np.asarray(palette, np.uint8).reshape(-1)))
    if trns is not None:
        data += png_chunk(b"tRNS", trns)
    if exif is not None:
        data += png_chunk(b"eXIf", exif[6:])
    data += png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b"")
    Path(path).write_bytes(data)


def write_pngs():
    photo = Image.fromarray(PHOTO, "RGB")
    f = lambda name: str(OUT / name)
    for depth in (1, 2, 4, 8):
        write_png(f("png-grey%d.png" % depth), grey_levels(depth), depth, 0)
    write_png(f("png-grey16.png"), GREY16, 16, 0)
    grey_key = int(np.bincount(GREY.reshape(-1)).argmax())
    write_png(f("png-grey8-trns.png"), GREY, 8, 0, trns=struct.pack(">H", grey_key))
    write_png(f("png-grey-alpha8.png"), np.dstack([GREY, ALPHA]), 8, 4)
    write_png(f("png-grey-alpha16.png"), np.dstack([GREY16, RGBA16[..., 3].astype(np.uint16)]), 16, 4)
    write_png(f("png-rgb8.png"), PHOTO, 8, 2)
    write_png(f("png-rgb16.png"), PHOTO16.astype(np.uint16), 16, 2)
    key = PHOTO[20, 3]
    write_png(f("png-rgb8-trns.png"), PHOTO, 8, 2, trns=struct.pack(">HHH", *[int(v) for v in key]))
    write_png(f("png-rgba8.png"), RGBA, 8, 6)
    write_png(f("png-rgba16.png"), RGBA16.astype(np.uint16), 16, 6)
    write_png(f("png-rgba8-adam7.png"), RGBA, 8, 6, interlace=True)
    for depth in (1, 2, 4, 8):
        idx, pal, _ = quantise(PHOTO, 1 << depth)
        write_png(f("png-palette%d.png" % depth), idx, depth, 3, palette=pal)
    idx, pal, alpha = quantise(RGBA, 16)
    write_png(f("png-palette4-trns-adam7.png"), idx, 4, 3, palette=pal, trns=bytes(alpha), interlace=True)
    idx, pal, alpha = quantise(RGBA, 256)
    write_png(f("png-palette8-trns.png"), idx, 8, 3, palette=pal, trns=bytes(alpha))
    for o in range(1, 9):
        write_png(f("png-exif-orientation%d.png" % o), np.array(stored_for(photo, o)), 8, 2, exif=exif(o))
