#!/usr/bin/python3
"""Writes tests/formats/: one photo-like picture (and one with an alpha ramp)
in the encodings people's files come in, and for each the pixels an
independent decoder shows, as an 8-bit RGBA PNG in tests/formats/expected/.

Run once; the outputs are committed, so the tests need none of these tools.
Needs (Debian): python3-pil, python3-numpy, imagemagick (convert), gcc and
libjpeg62-turbo-dev (for the one YCCK file, which no tool here writes),
libavif-bin (avifenc, avifdec), libheif-examples (heif-enc, heif-convert),
libjxl-tools (cjxl, djxl).

Expected pixels: Pillow, with ImageOps.exif_transpose for the orientation
tag, except where it reads differently from how the file is meant:
 - 16-bit samples: ImageMagick (Q16), rounded to 8 bits here; Pillow keeps the high byte.
 - bit-field masks Pillow does not read: ImageMagick's colours, opaque.
 - RLE bitmaps with skipped pixels: Pillow's reading of the same runs without
   the skips (Pillow 9 misreads the delta escape), and opaque black where the
   file skips, as Windows shows them.
 - the BMP classes decoders get wrong (bmp-class-*): the definition of each
   field written again here (a field of n bits is v x 255 / (2^n - 1)).
 - AVIF, HEIF, JPEG XL: their libraries' own tools (avifdec, heif-convert,
   djxl); irot/imir (which avifdec 0.11 leaves undone) and coded colour
   other than sRGB (nclx) applied here from their definitions. avifdec
   writes 16-bit samples, made by libavif's own arithmetic; at 8 bits it
   takes libyuv's faster fixed-point one, a level off in one sample in six.
Each file is also decoded by ImageMagick; the largest difference is printed
as a second opinion.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

import numpy as np
from PIL import Image, ImageCms, ImageOps

OUT = Path(__file__).resolve().parent.parent / "tests" / "formats"
W, H = 32, 24
CONVERT = "/usr/bin/convert"  # ImageMagick itself


# ---------------------------------------------------------------- pictures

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


# ---------------------------------------------------------------- PNG by hand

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


# ---------------------------------------------------------------- BMP by hand

def bmp_file(header, palette, pixels, extra=b""):
    off = 14 + len(header) + len(extra) + len(palette)
    return b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off) + header + extra + palette + pixels


def info_header(w, h, bits, compression=0, size_image=0, colours=0):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, compression, size_image, 2835, 2835, colours, 0)


def rows_bottom_up(pixel_rows, top_down=False):
    order = pixel_rows if top_down else pixel_rows[::-1]
    return b"".join(r + b"\0" * (-len(r) % 4) for r in order)


def bgr_rows(rgb):
    return [bytes(rgb[y][:, ::-1].reshape(-1)) for y in range(rgb.shape[0])]


def pal_bytes(pal, quad=True):
    return b"".join(bytes([b, g, r]) + (b"\0" if quad else b"") for r, g, b in pal)


def rle_encode(indices, bits, skips=()):
    """Runs of one index and absolute runs, bottom row first; in `skips`
    (row, first, last) the pixels are left out with a delta, or with an
    end-of-line when they run to the end of the row."""
    h, w = indices.shape
    out = bytearray()
    per_byte = 8 // bits
    skipped = np.zeros((h, w), bool)
    for r, a, b in skips:
        skipped[r, a:b] = True
    for file_row in range(h):
        y = h - 1 - file_row
        row = indices[y]
        x = 0
        while x < w:
            if skipped[y, x]:
                end = x
                while end < w and skipped[y, end]:
                    end += 1
                if end == w:
                    break  # end of line skips the rest
                out += bytes([0, 2, end - x, 0])
                x = end
                continue
            run = 1
            while x + run < w and not skipped[y, x + run] and run < 255 and (
                    row[x + run] == row[x] if bits == 8 else row[x + run] == row[x + (run % 2)]):
                run += 1
            if run >= 3 or bits == 4 and run >= 2:
                value = row[x] if bits == 8 else (row[x] << 4) | (row[x + 1] if x + 1 < w else 0)
                out += bytes([run, value])
                x += run
                continue
            # Absolute: at least 3 pixels, until a run starts or a skip.
            end = x
            while end < w and not skipped[y, end] and end - x < 255:
                end += 1
            count = end - x
            if count < 3:
                value = row[x] if bits == 8 else (row[x] << 4) | (row[x + 1] if x + 1 < w and count > 1 else 0)
                out += bytes([count, value]) if bits == 4 else bytes([1, row[x]])
                x += count if bits == 4 else 1
                continue
            chunk = row[x:end]
            if bits == 8:
                data = bytes(int(v) for v in chunk)
            else:
                padded = list(chunk) + ([0] if count % 2 else [])
                data = bytes((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))
            out += bytes([0, count]) + data + (b"\0" if len(data) % 2 else b"")
            x = end
        out += bytes([0, 0])  # end of line
    out[-2:] = bytes([0, 1])  # the last end of line is the end of the bitmap
    return bytes(out), skipped


def write_bmps():
    rgb = PHOTO
    made = {}
    made["bmp-24"] = bmp_file(info_header(W, H, 24), b"", rows_bottom_up(bgr_rows(rgb)))
    made["bmp-24-top-down"] = bmp_file(info_header(W, -H, 24), b"", rows_bottom_up(bgr_rows(rgb), top_down=True))
    # 32-bit BI_RGB as Windows writes it: the fourth byte zero, not alpha.
    x8 = [bytes(np.hstack([rgb[y][:, ::-1], np.zeros((W, 1), np.uint8)]).reshape(-1)) for y in range(H)]
    made["bmp-32-x8"] = bmp_file(info_header(W, H, 32), b"", rows_bottom_up(x8))
    # Bit fields with red in the low byte.
    xbgr = [bytes(np.hstack([rgb[y], np.zeros((W, 1), np.uint8)]).reshape(-1)) for y in range(H)]
    made["bmp-32-bitfields"] = bmp_file(info_header(W, H, 32, 3), b"", rows_bottom_up(xbgr),
                                        struct.pack("<III", 0xFF, 0xFF00, 0xFF0000))
    r5, g5, b5 = (rgb[..., 0] >> 3).astype(int), (rgb[..., 1] >> 3).astype(int), (rgb[..., 2] >> 3).astype(int)
    g6 = (rgb[..., 1] >> 2).astype(int)
    w555 = [b"".join(struct.pack("<H", (r5[y, x] << 10) | (g5[y, x] << 5) | b5[y, x]) for x in range(W)) for y in range(H)]
    w565 = [b"".join(struct.pack("<H", (r5[y, x] << 11) | (g6[y, x] << 5) | b5[y, x]) for x in range(W)) for y in range(H)]
    made["bmp-16-555"] = bmp_file(info_header(W, H, 16), b"", rows_bottom_up(w555))
    made["bmp-16-565-bitfields"] = bmp_file(info_header(W, H, 16, 3), b"", rows_bottom_up(w565),
                                            struct.pack("<III", 0xF800, 0x07E0, 0x001F))
    idx256, pal256, _ = quantise(rgb, 256)
    idx16, pal16, _ = quantise(rgb, 16)
    idx2, pal2, _ = quantise(rgb, 2)
    made["bmp-8"] = bmp_file(info_header(W, H, 8, colours=256), pal_bytes(pal256),
                             rows_bottom_up([bytes(r.astype(np.uint8)) for r in idx256]))
    made["bmp-4"] = bmp_file(info_header(W, H, 4, colours=16), pal_bytes(pal16),
                             rows_bottom_up([pack_row(r, 4) for r in idx16]))
    made["bmp-1"] = bmp_file(info_header(W, H, 1, colours=2), pal_bytes(pal2),
                             rows_bottom_up([pack_row(r, 1) for r in idx2]))
    # OS/2 1.x: a 12-byte header, palette entries of three bytes.
    core = lambda bits: struct.pack("<IHHHH", 12, W, H, 1, bits)
    made["bmp-os2-24"] = bmp_file(core(24), b"", rows_bottom_up(bgr_rows(rgb)))
    made["bmp-os2-8"] = bmp_file(core(8), pal_bytes(pal256, quad=False),
                                 rows_bottom_up([bytes(r.astype(np.uint8)) for r in idx256]))
    skips = [(3, 4, 9), (10, 20, W), (11, 0, 6), (17, 13, 14)]
    skipped_masks = {}
    for bits, idx, pal in ((8, idx256, pal256), (4, idx16, pal16)):
        for name, sk in (("", ()), ("-delta", skips)):
            data, mask = rle_encode(idx, bits, sk)
            key = "bmp-rle%d%s" % (bits, name)
            made[key] = bmp_file(info_header(W, H, bits, 1 if bits == 8 else 2, len(data), len(pal)),
                                 pal_bytes(pal), data)
            if sk:
                skipped_masks[key] = mask
    for name, data in made.items():
        (OUT / (name + ".bmp")).write_bytes(data)
    return skipped_masks


# ---------------------------------------------------------------- BMP classes

def v5_header(w, h, bits, compression, masks, colours=0, size=124, space=b"sRGB", profile=(0, 0)):
    """A BITMAPV5HEADER (or V4 at 108) with the given R, G, B, A masks; its
    colour space type as the file's bytes hold it (a little-endian DWORD:
    PROFILE_EMBEDDED, 'MBED', is stored DEBM), and the profile's offset from
    the header's start and its size."""
    head = struct.pack("<IiiHHIIiiII", size, w, h, 1, bits, compression, 0, 2835, 2835, colours, 0)
    head += struct.pack("<IIII", *masks) + space + b"\0" * 36 + b"\0" * 12
    if size == 124:
        head += struct.pack("<IIII", 4, profile[0], profile[1], 0)
    assert len(head) == size
    return head


def field_of(mask):
    shift = (mask & -mask).bit_length() - 1 if mask else 0
    bits = bin(mask).count("1")
    return shift, bits


def quantise_field(values8, bits):
    """8-bit values to n-bit field values, nearest."""
    top = (1 << bits) - 1
    return np.round(values8.astype(float) * top / 255).astype(np.int64)


def expand_field(v, bits):
    """The definition: a field of n bits means v x 255 / (2^n - 1), rounded."""
    top = (1 << bits) - 1
    return np.floor(v.astype(float) * 255 / top + 0.5).astype(np.uint8)


def masked_bmp(masks, bits, rgba, header="v5"):
    """Rows of `bits`-bit pixels packed through masks (R, G, B, A), and the
    pixels the definition says they show."""
    fields = [field_of(m) for m in masks]
    words = np.zeros((H, W), np.int64)
    shown = np.zeros((H, W, 4), np.uint8)
    for c, (shift, n) in enumerate(fields):
        if n == 0:
            shown[..., c] = 255
            continue
        v = quantise_field(rgba[..., c], n)
        words |= v << shift
        shown[..., c] = expand_field(v, n)
    fmt = "<H" if bits == 16 else "<I"
    rows = [b"".join(struct.pack(fmt, int(words[y, x])) for x in range(W)) for y in range(H)]
    return rows, shown


def write_bmp_classes():
    """Files each of which some decoder shows wrongly, with what their
    definition says they show."""
    expected = {}
    rgba = RGBA
    opaque = np.dstack([PHOTO, np.full((H, W), 255, np.uint8)])

    # Rows where the file header says, after a gap the palette does not fill.
    idx256, pal256, _ = quantise(PHOTO, 256)
    gap = b"\x55" * 18
    head = info_header(W, H, 8, colours=256)
    rows = rows_bottom_up([bytes(r.astype(np.uint8)) for r in idx256])
    off = 14 + len(head) + 1024 + len(gap)
    (OUT / "bmp-class-offset-gap.bmp").write_bytes(
        b"BM" + struct.pack("<IHHI", off + len(rows), 0, 0, off) + head + pal_bytes(pal256) + gap + rows)
    expected["bmp-class-offset-gap"] = np.dstack([pal256[idx256], np.full((H, W), 255, np.uint8)])

    # OS/2 1.x, 8 bits, a palette of 40 entries (the rest of 256 absent).
    idx40, pal40, _ = quantise(PHOTO, 40)
    core = struct.pack("<IHHHH", 12, W, H, 1, 8)
    data = rows_bottom_up([bytes(r.astype(np.uint8)) for r in idx40])
    (OUT / "bmp-class-os2-short-palette.bmp").write_bytes(bmp_file(core, pal_bytes(pal40, quad=False), data))
    expected["bmp-class-os2-short-palette"] = np.dstack([pal40[idx40], np.full((H, W), 255, np.uint8)])

    # 16-bit 5-6-5 bit fields that also carry a (misleading) palette.
    masks = (0xF800, 0x07E0, 0x001F)
    words, shown = masked_bmp(masks + (0,), 16, opaque)
    junk = np.roll(pal256, 7, axis=0)
    head = info_header(W, H, 16, 3, colours=256)
    (OUT / "bmp-class-16-bitfields-palette.bmp").write_bytes(
        bmp_file(head, pal_bytes(junk), rows_bottom_up(words), struct.pack("<III", *masks)))
    expected["bmp-class-16-bitfields-palette"] = shown

    # Bit fields with alpha, V5 headers: 4-4-4-4, 5-5-5-1, 1-9-2-4 in 16
    # bits, 10-10-10-2 and 8-8-8-8 in 32.
    for name, bits, masks in (("16-4444", 16, (0x0F00, 0x00F0, 0x000F, 0xF000)),
                              ("16-5551", 16, (0x7C00, 0x03E0, 0x001F, 0x8000)),
                              ("16-1924", 16, (0x8000, 0x7FC0, 0x0030, 0x000F)),
                              ("32-10-10-10-2", 32, (0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000)),
                              ("32-alpha", 32, (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000))):
        rows, shown = masked_bmp(masks, bits, rgba)
        (OUT / ("bmp-class-%s.bmp" % name)).write_bytes(bmp_file(v5_header(W, H, bits, 3, masks), b"",
                                                                 rows_bottom_up(rows)))
        expected["bmp-class-" + name] = shown

    # Fields of odd widths, no alpha: 2-3-1 and 3-10-3 in 16 bits.
    for name, masks in (("16-231", (0x0030, 0x000E, 0x0001)),
                        ("16-3-10-3", (0xE000, 0x1FF8, 0x0007))):
        rows, shown = masked_bmp(masks + (0,), 16, opaque)
        (OUT / ("bmp-class-%s.bmp" % name)).write_bytes(bmp_file(info_header(W, H, 16, 3), b"", rows_bottom_up(rows),
                                                                 struct.pack("<III", *masks)))
        expected["bmp-class-" + name] = shown

    # 16 bits without bit fields mean 5-5-5 whatever the spare top bit
    # holds: set here on every other pixel, it is no alpha.
    words, shown = masked_bmp((0x7C00, 0x03E0, 0x001F, 0), 16, opaque)
    spare = [bytes(b ^ (0x80 if i % 4 == 1 else 0) for i, b in enumerate(row)) for row in words]
    (OUT / "bmp-class-16-spare-bit.bmp").write_bytes(bmp_file(info_header(W, H, 16), b"", rows_bottom_up(spare)))
    expected["bmp-class-16-spare-bit"] = shown

    # The default 5-5-5 masks written out as bit fields, and 32-bit fields
    # at the top of the word (X in the low byte).
    for name, bits, masks in (("16-bitfields-555", 16, (0x7C00, 0x03E0, 0x001F)),
                              ("32-bitfields-high", 32, (0xFF000000, 0x00FF0000, 0x0000FF00))):
        rows, shown = masked_bmp(masks + (0,), bits, opaque)
        (OUT / ("bmp-class-%s.bmp" % name)).write_bytes(
            bmp_file(info_header(W, H, bits, 3), b"", rows_bottom_up(rows), struct.pack("<III", *masks)))
        expected["bmp-class-" + name] = shown

    # A version 5 header with an embedded profile, the profile's colorants
    # red and green swapped and the rows stored swapped to match: shown
    # right only where the profile is applied. Expected: the stored pixels
    # converted through the profile by Pillow's colour engine.
    swapped = PHOTO[..., [1, 0, 2]]
    profile = matrix_profile("Duoglint swapped sRGB", SRGB_D50[1], SRGB_D50[0], SRGB_D50[2], tag_srgb_curve())
    rows = rows_bottom_up(bgr_rows(swapped))
    head = v5_header(W, H, 24, 0, (0, 0, 0, 0), space=b"DEBM", profile=(124 + len(rows), len(profile)))
    (OUT / "bmp-class-v5-profile.bmp").write_bytes(bmp_file(head, b"", rows + profile))
    converted = ImageCms.profileToProfile(Image.fromarray(swapped, "RGB"), ImageCms.ImageCmsProfile(io.BytesIO(profile)),
                                          ImageCms.createProfile("sRGB"),
                                          renderingIntent=ImageCms.Intent.PERCEPTUAL)
    expected["bmp-class-v5-profile"] = np.array(converted.convert("RGBA"))

    # A version 5 header that links its profile by a file name on the
    # machine that wrote it: nothing to read here, the pixels as stored.
    link = b"C:\\Windows\\System32\\spool\\drivers\\color\\swapped.icc\0"
    head = v5_header(W, H, 24, 0, (0, 0, 0, 0), space=b"KNIL", profile=(124 + len(rows), len(link)))
    (OUT / "bmp-class-v5-linked-profile.bmp").write_bytes(bmp_file(head, b"", rows + link))
    expected["bmp-class-v5-linked-profile"] = np.dstack([swapped, np.full((H, W), 255, np.uint8)])
    return expected


# ---------------------------------------------------------------- EXIF, ICC, YCCK

def exif(orientation, big_endian=False):
    """An EXIF block with IFD0 holding only the orientation."""
    e = ">" if big_endian else "<"
    tiff = (b"MM\0*" if big_endian else b"II*\0") + struct.pack(e + "I", 8)
    tiff += struct.pack(e + "H", 1) + struct.pack(e + "HHI", 0x0112, 3, 1)
    tiff += struct.pack(e + "HH", orientation, 0) + struct.pack(e + "I", 0)
    return b"Exif\0\0" + tiff


def s15(v):
    return struct.pack(">i", int(round(v * 65536)))


def tag_xyz(x, y, z):
    return b"XYZ \0\0\0\0" + s15(x) + s15(y) + s15(z)


def tag_curv(gamma):
    return b"curv\0\0\0\0" + struct.pack(">I", 1) + struct.pack(">H", int(round(gamma * 256)))


def tag_srgb_curve():
    """sRGB's curve as a parametric curve of type 3."""
    params = (2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045)
    return b"para\0\0\0\0" + struct.pack(">HH", 3, 0) + b"".join(s15(v) for v in params)


def tag_desc(text):
    t = text.encode() + b"\0"
    return b"desc\0\0\0\0" + struct.pack(">I", len(t)) + t + b"\0" * 12 + b"\0" * 67


# sRGB's colorants adapted to D50, as ICC profiles hold them.
SRGB_D50 = ((0.4361, 0.2225, 0.0139), (0.3851, 0.7169, 0.0971), (0.1431, 0.0606, 0.7141))


def icc_profile():
    """A matrix/TRC RGB profile far from sRGB (Adobe RGB's primaries under a
    1.8 gamma), so that a decoder which ignores it shows different colours."""
    # D50-adapted colorants of Adobe RGB (1998).
    return matrix_profile("Duoglint test RGB", (0.6097, 0.3111, 0.0195), (0.2053, 0.6257, 0.0609),
                          (0.1492, 0.0632, 0.7446), tag_curv(1.8))


def matrix_profile(description, red, green, blue, curve):
    """A matrix/TRC RGB display profile with these colorants (D50) and one
    tone curve for all three channels."""
    tags = [(b"desc", tag_desc(description)), (b"wtpt", tag_xyz(0.9642, 1.0, 0.8249)),
            (b"rXYZ", tag_xyz(*red)), (b"gXYZ", tag_xyz(*green)),
            (b"bXYZ", tag_xyz(*blue)), (b"rTRC", curve), (b"gTRC", curve),
            (b"bTRC", curve), (b"cprt", b"text\0\0\0\0" + b"No copyright\0")]
    offset = 128 + 4 + 12 * len(tags)
    table, body = b"", b""
    for sig, data in tags:
        data += b"\0" * (-len(data) % 4)
        table += sig + struct.pack(">II", offset + len(body), len(data))
        body += data
    size = offset + len(body)
    header = struct.pack(">I", size) + b"lcms" + struct.pack(">I", 0x02100000) + b"mntrRGB XYZ "
    header += struct.pack(">6H", 2024, 6, 12, 0, 0, 0) + b"acsp" + b"APPL" + b"\0" * 4 + b"\0" * 8
    header += b"\0" * 8 + struct.pack(">I", 0) + s15(0.9642) + s15(1.0) + s15(0.8249) + b"lcms" + b"\0" * 44
    assert len(header) == 128
    return header + struct.pack(">I", len(tags)) + table + body


YCCK_WRITER = r"""
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>
/* Inverted CMYK on stdin (Adobe's convention), a YCCK JPEG on stdout. */
int main(int argc, char** argv) {
    int w = atoi(argv[1]), h = atoi(argv[2]);
    struct jpeg_compress_struct c; struct jpeg_error_mgr e;
    unsigned char* data = malloc((size_t)w * h * 4);
    if (fread(data, 1, (size_t)w * h * 4, stdin) != (size_t)w * h * 4) return 1;
    c.err = jpeg_std_error(&e); jpeg_create_compress(&c); jpeg_stdio_dest(&c, stdout);
    c.image_width = w; c.image_height = h; c.input_components = 4; c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c); jpeg_set_colorspace(&c, JCS_YCCK); jpeg_set_quality(&c, 92, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < h; ++y) { JSAMPROW row = data + (size_t)y * w * 4; jpeg_write_scanlines(&c, &row, 1); }
    jpeg_finish_compress(&c); jpeg_destroy_compress(&c); return 0;
}
"""


def cmyk_of(rgb):
    """Inks with real black (grey component replacement), as print files have."""
    f = rgb.astype(float) / 255
    k = 1 - f.max(axis=2)
    room = np.where(k < 1, 1 - k, 1)
    cmy = (1 - f - k[..., None]) / room[..., None]
    return np.clip(np.round(np.dstack([cmy, k]) * 255), 0, 255).astype(np.uint8)


def write_ycck(path, cmyk):
    with tempfile.TemporaryDirectory() as tmp:
        src, exe = Path(tmp) / "ycck.c", Path(tmp) / "ycck"
        src.write_text(YCCK_WRITER)
        subprocess.run(["gcc", "-O1", "-o", str(exe), str(src), "-ljpeg"], check=True)
        inverted = (255 - cmyk).tobytes()
        out = subprocess.run([str(exe), str(W), str(H)], input=inverted, stdout=subprocess.PIPE, check=True).stdout
    Path(path).write_bytes(out)


# ---------------------------------------------------------------- orientation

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


# ---------------------------------------------------------------- AVIF, HEIF, JPEG XL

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


# What EXIF orientation each turn-and-mirror pair of irot and imir shows,
# and the pairs a writer uses for each orientation.
IROT_IMIR = {1: (0, None), 2: (0, 1), 3: (2, None), 4: (0, 0), 5: (1, 0), 6: (3, None), 7: (3, 0), 8: (1, None)}


def apply_irot_imir(pixels, angle, mode):
    """irot: a turn anticlockwise by angle x 90 degrees; then imir: mode 0
    swaps top and bottom, mode 1 left and right."""
    pixels = np.rot90(pixels, angle)
    if mode == 0:
        pixels = pixels[::-1]
    elif mode == 1:
        pixels = pixels[:, ::-1]
    return np.ascontiguousarray(pixels)


P3_TO_XYZ_PRIMARIES = {12: ((0.680, 0.320), (0.265, 0.690), (0.150, 0.060)),
                       9: ((0.708, 0.292), (0.170, 0.797), (0.131, 0.046)),
                       1: ((0.640, 0.330), (0.300, 0.600), (0.150, 0.060))}


def rgb_to_xyz(primaries, white=(0.3127, 0.3290)):
    def xyz(x, y):
        return np.array([x / y, 1.0, (1 - x - y) / y])
    m = np.stack([xyz(*p) for p in primaries], axis=1)
    scale = np.linalg.solve(m, xyz(*white))
    return m * scale


def srgb_decode(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def srgb_encode(v):
    v = np.clip(v, 0, 1)
    return np.where(v <= 0.0031308, 12.92 * v, 1.055 * v ** (1 / 2.4) - 0.055)


def pq_to_nits(e):
    m1, m2, c1, c2, c3 = 2610 / 16384, 2523 / 4096 * 128, 3424 / 4096, 2413 / 4096 * 32, 2392 / 4096 * 32
    p = np.clip(e, 0, 1) ** (1 / m2)
    return 10000 * (np.maximum(p - c1, 0) / (c2 - c3 * p)) ** (1 / m1)


def nits_to_pq(n):
    m1, m2, c1, c2, c3 = 2610 / 16384, 2523 / 4096 * 128, 3424 / 4096, 2413 / 4096 * 32, 2392 / 4096 * 32
    y = np.clip(n / 10000, 0, 1) ** m1
    return ((c1 + c2 * y) / (1 + c3 * y)) ** m2


def bt2390_to_sdr(nits, white=203.0):
    """ITU-R BT.2390's EETF onto a peak of SDR white, in PQ terms."""
    e, peak = nits_to_pq(nits), nits_to_pq(np.array(white))
    ks = 1.5 * peak - 0.5
    t = (e - ks) / (1 - ks)
    spline = (2 * t**3 - 3 * t**2 + 1) * ks + (t**3 - 2 * t**2 + t) * (1 - ks) + (-2 * t**3 + 3 * t**2) * peak
    return np.clip(pq_to_nits(np.where(e > ks, spline, e)) / white, 0, 1)


def hlg_to_nits(e):
    """BT.2100 HLG: the inverse OETF, then the OOTF of a 1000 cd/m2 display
    (system gamma 1.2), channel by channel."""
    a, b = 0.17883277, 1 - 4 * 0.17883277
    c = 0.5 - a * np.log(4 * a)
    scene = np.where(e <= 0.5, e * e / 3, (np.exp((e - c) / a) + b) / 12)
    return 1000 * np.clip(scene, 0, 1) ** 1.2


def coded_to_srgb(rgb, primaries, transfer):
    """Decoded samples (0-1) in the coded colour to 8-bit sRGB, by the definitions."""
    if transfer == 16:
        linear = bt2390_to_sdr(pq_to_nits(rgb))
    elif transfer == 18:
        linear = bt2390_to_sdr(hlg_to_nits(rgb))
    else:
        linear = srgb_decode(rgb)
    m = np.linalg.inv(rgb_to_xyz(P3_TO_XYZ_PRIMARIES[1])) @ rgb_to_xyz(P3_TO_XYZ_PRIMARIES[primaries])
    return np.round(srgb_encode(linear @ m.T) * 255).astype(np.uint8)


def box_at(data, at):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    return size, kind


def child_boxes(data, start, end):
    """The boxes in data[start:end] as (kind, offset, size), in order."""
    at, found = start, []
    while at + 8 <= end:
        size, kind = box_at(data, at)
        found.append((kind, at, size))
        at += size
    return found


def first_box(boxes, kind):
    return next((at, size) for k, at, size in boxes if k == kind)


def with_irot_imir(heif, angle, mode):
    """A HEIF file with irot (angle) and then imir (mode, or None) added to
    its primary item's properties, as a writer that stores pictures turned
    would have made it: the boxes grow and every file offset past them moves."""
    data = bytearray(heif)
    meta_at, meta_size = first_box(child_boxes(data, 0, len(data)), b"meta")
    inner = child_boxes(data, meta_at + 12, meta_at + meta_size)
    pitm_at = first_box(inner, b"pitm")[0]
    primary = struct.unpack(">H", data[pitm_at + 12:pitm_at + 14])[0]
    iprp_at, iprp_size = first_box(inner, b"iprp")
    props = child_boxes(data, iprp_at + 8, iprp_at + iprp_size)
    ipco_at, ipco_size = first_box(props, b"ipco")
    ipma_at, ipma_size = first_box(props, b"ipma")
    count = len(child_boxes(data, ipco_at + 8, ipco_at + ipco_size))
    added = struct.pack(">I4sB", 9, b"irot", angle)
    indices = [count + 1]
    if mode is not None:
        added += struct.pack(">I4sB", 9, b"imir", mode)
        indices.append(count + 2)
    # ipma (version 0, no large indices): entries of item id, count, indices.
    version, flags = data[ipma_at + 8], int.from_bytes(data[ipma_at + 9:ipma_at + 12], "big")
    assert version == 0 and flags & 1 == 0
    at = ipma_at + 16
    for _ in range(struct.unpack(">I", data[ipma_at + 12:ipma_at + 16])[0]):
        item, n = struct.unpack(">HB", data[at:at + 3])
        if item == primary:
            data[at + 2] = n + len(indices)
            data[at + 3 + n:at + 3 + n] = bytes(0x80 | i for i in indices)
            break
        at += 3 + n
    data[ipco_at + ipco_size:ipco_at + ipco_size] = added
    growth = len(added) + len(indices)
    for box_at_, old in ((ipma_at + len(added), ipma_size + len(indices)), (ipco_at, ipco_size + len(added)),
                         (iprp_at, iprp_size + growth), (meta_at, meta_size + growth)):
        data[box_at_:box_at_ + 4] = struct.pack(">I", old)
    # iloc (version 0 or 1): extents stored in the file (method 0) move with mdat.
    iloc_at = first_box(inner, b"iloc")[0]
    version = data[iloc_at + 8]
    sizes = data[iloc_at + 12] << 8 | data[iloc_at + 13]
    offset_size, length_size, base_size = sizes >> 12, (sizes >> 8) & 15, (sizes >> 4) & 15
    index_size = sizes & 15 if version >= 1 else 0
    read = lambda at, n: int.from_bytes(data[at:at + n], "big") if n else 0
    at = iloc_at + 14
    items = read(at, 2)
    at += 2
    for _ in range(items):
        at += 2
        method = 0
        if version >= 1:
            method = read(at, 2) & 15
            at += 2
        at += 2  # data reference index
        base = read(at, base_size)
        if method == 0 and base_size:
            data[at:at + base_size] = (base + growth).to_bytes(base_size, "big")
        at += base_size
        extents = read(at, 2)
        at += 2
        for _ in range(extents):
            at += index_size
            offset = read(at, offset_size)
            if method == 0 and not base_size and offset_size:
                data[at:at + offset_size] = (offset + growth).to_bytes(offset_size, "big")
            at += offset_size + length_size
    return bytes(data)


def write_phone_formats():
    expected = {}
    photo = Image.fromarray(PHOTO, "RGB")
    f = lambda name: OUT / name
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        rgb8, rgba8, rgb16 = tmp / "rgb8.png", tmp / "rgba8.png", tmp / "rgb16.png"
        write_png(str(rgb8), PHOTO, 8, 2)
        write_png(str(rgba8), RGBA, 8, 6)
        write_png(str(rgb16), PHOTO16.astype(np.uint16), 16, 2)
        icc = tmp / "test.icc"
        icc.write_bytes(icc_profile())
        decoded = tmp / "decoded.png"

        # AVIF as browsers and phones get it: lossy 4:4:4 (what avifenc
        # makes of RGB) and 4:2:0 (what most sites serve), lossless, alpha
        # straight and premultiplied, 10-bit, an ICC profile, Display P3 and
        # HDR coded colour.
        run("avifenc", "-s", "8", "--min", "8", "--max", "8", rgb8, f("avif-lossy.avif"))
        run("avifenc", "-s", "8", "--min", "8", "--max", "8", "-y", "420", rgb8, f("avif-lossy-420.avif"))
        run("avifenc", "-s", "8", "-l", rgb8, f("avif-lossless.avif"))
        run("avifenc", "-s", "8", "--min", "8", "--max", "8", "--minalpha", "0", "--maxalpha", "0", rgba8,
            f("avif-lossy-alpha.avif"))
        run("avifenc", "-s", "8", "-p", "-y", "444", "--min", "0", "--max", "0", "--minalpha", "0", "--maxalpha", "0",
            rgba8, f("avif-premultiplied-alpha.avif"))
        run("avifenc", "-s", "8", "-d", "10", "-y", "444", "--min", "0", "--max", "0", rgb16, f("avif-10bit.avif"))
        run("avifenc", "-s", "8", "-y", "444", "--min", "0", "--max", "0", "--icc", icc, rgb8, f("avif-icc.avif"))
        run("avifenc", "-s", "8", "-d", "10", "-y", "444", "--min", "0", "--max", "0", "--cicp", "12/13/6", rgb16,
            f("avif-p3-10bit.avif"))
        run("avifenc", "-s", "8", "-d", "10", "-y", "444", "--min", "0", "--max", "0", "--cicp", "9/16/9", rgb16,
            f("avif-pq-10bit.avif"))
        for name in ("avif-lossy", "avif-lossy-420", "avif-lossless", "avif-lossy-alpha", "avif-premultiplied-alpha",
                     "avif-10bit"):
            run("avifdec", "-d", "16", f(name + ".avif"), decoded)
            expected[name] = read_png8(decoded)[0]
        # 8-bit samples, then the profile: one level of this profile's red
        # near sRGB's edge is up to eleven of sRGB's.
        run("avifdec", "-d", "16", f("avif-icc.avif"), decoded)
        srgb = ImageCms.profileToProfile(Image.fromarray(read_png8(decoded)[0][..., :3], "RGB"),
                                         ImageCms.ImageCmsProfile(io.BytesIO(icc_profile())),
                                         ImageCms.createProfile("sRGB"), renderingIntent=ImageCms.Intent.PERCEPTUAL)
        expected["avif-icc"] = np.array(srgb.convert("RGBA"))
        run("avifenc", "-s", "8", "-d", "10", "-y", "444", "--min", "0", "--max", "0", "--cicp", "9/18/9", rgb16,
            f("avif-hlg-10bit.avif"))
        for name, primaries, transfer in (("avif-p3-10bit", 12, 13), ("avif-pq-10bit", 9, 16), ("avif-hlg-10bit", 9, 18)):
            run("avifdec", "-d", "16", f(name + ".avif"), decoded)
            wide = read_png8(decoded)[1]
            expected[name] = np.dstack([coded_to_srgb(wide[..., :3], primaries, transfer),
                                        np.full(wide.shape[:2], 255, np.uint8)])
            # A decoder may round R'G'B' at the file's 10 bits (libheif does)
            # rather than keep 16: what that alone moves here.
            at_file_depth = coded_to_srgb(np.round(wide[..., :3] * 1023) / 1023, primaries, transfer)
            print("%s: R'G'B' rounded at 10 bits is up to %d levels off" %
                  (name, np.abs(at_file_depth.astype(int) - expected[name][..., :3]).max()))
        # Every orientation as irot and imir, losslessly: shown upright exactly.
        for o in range(1, 9):
            angle, mode = IROT_IMIR[o]
            stored = tmp / ("stored%d.png" % o)
            write_png(str(stored), np.array(stored_for(photo, o)), 8, 2)
            args = ["--irot", str(angle)] + (["--imir", str(mode)] if mode is not None else [])
            name = "avif-orientation%d" % o
            run("avifenc", "-s", "8", "-l", *args, stored, f(name + ".avif"))
            run("avifdec", "-d", "8", f(name + ".avif"), decoded)
            expected[name] = apply_irot_imir(np.array(Image.open(decoded).convert("RGBA")), angle, mode)
        # A clean aperture (clap), cut before the picture is turned.
        angle, mode = IROT_IMIR[6]
        stored = tmp / "stored-clap.png"
        write_png(str(stored), np.array(stored_for(photo, 6)), 8, 2)
        run("avifenc", "-s", "8", "-l", "--crop", "2,3,19,25", "--irot", str(angle), stored, f("avif-clap-orientation6.avif"))
        run("avifdec", "-d", "8", f("avif-clap-orientation6.avif"), decoded)
        cut = np.array(Image.open(decoded).convert("RGBA"))[3:3 + 25, 2:2 + 19]
        expected["avif-clap-orientation6"] = apply_irot_imir(cut, angle, mode)
        # Alpha turns and mirrors with its picture: the colour's irot and
        # imir apply to both (the alpha item has none of its own). Turned a
        # quarter, the two differ in shape until turned.
        rgba = Image.fromarray(RGBA, "RGBA")
        for o in (2, 5):
            angle, mode = IROT_IMIR[o]
            stored = tmp / ("stored-alpha%d.png" % o)
            write_png(str(stored), np.array(stored_for(rgba, o)), 8, 6)
            args = ["--irot", str(angle)] if angle else []
            args += ["--imir", str(mode)] if mode is not None else []
            name = "avif-alpha-orientation%d" % o
            run("avifenc", "-s", "8", "-l", *args, stored, f(name + ".avif"))
            run("avifdec", "-d", "8", f(name + ".avif"), decoded)
            expected[name] = apply_irot_imir(np.array(Image.open(decoded).convert("RGBA")), angle, mode)

        # HEIC as iPhones write it (HEVC), 8- and 10-bit, with alpha.
        run("heif-enc", "-q", "90", "-o", f("heic-lossy.heic"), rgb8)
        run("heif-enc", "-q", "90", "-o", f("heic-alpha.heic"), rgba8)
        run("heif-enc", "-q", "90", "-b", "10", "-o", f("heic-10bit.heic"), rgb16)
        for name in ("heic-lossy", "heic-alpha", "heic-10bit"):
            run("heif-convert", f(name + ".heic"), decoded)
            expected[name] = read_png8(decoded)[0]
        # Turned and mirrored by irot and imir, which libheif applies: shown
        # as the definition turns the untransformed picture, and only once.
        for o in (2, 5, 6):
            angle, mode = IROT_IMIR[o]
            name = "heic-orientation%d" % o
            f(name + ".heic").write_bytes(with_irot_imir(f("heic-lossy.heic").read_bytes(), angle, mode))
            expected[name] = apply_irot_imir(expected["heic-lossy"], angle, mode)

        # JPEG XL: lossless (8- and 16-bit, with alpha) and lossy (XYB).
        run("cjxl", "-d", "0", rgb8, f("jxl-lossless.jxl"))
        run("cjxl", "-d", "0", rgba8, f("jxl-lossless-alpha.jxl"))
        run("cjxl", "-d", "0", rgb16, f("jxl-16bit.jxl"))
        run("cjxl", "-d", "1", rgb8, f("jxl-lossy.jxl"))
        for name in ("jxl-lossless", "jxl-lossless-alpha", "jxl-16bit", "jxl-lossy"):
            run("djxl", f(name + ".jxl"), decoded)
            expected[name] = read_png8(decoded)[0]
    return expected


# ---------------------------------------------------------------- writing

def write_all():
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / "expected").mkdir(exist_ok=True)
    for old in list(OUT.glob("*.*")) + list((OUT / "expected").glob("*.png")):
        old.unlink()
    photo = Image.fromarray(PHOTO, "RGB")
    rgba = Image.fromarray(RGBA, "RGBA")
    f = lambda name: str(OUT / name)

    # PNG: every colour type at every depth it allows.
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

    # JPEG as cameras, phones and editors write it.
    photo.save(f("jpeg-baseline.jpg"), quality=90)
    photo.save(f("jpeg-progressive.jpg"), quality=90, progressive=True)
    photo.save(f("jpeg-444.jpg"), quality=90, subsampling=0)
    Image.fromarray(GREY, "L").save(f("jpeg-grey.jpg"), quality=90)
    cmyk = cmyk_of(PHOTO)
    Image.fromarray(cmyk, "CMYK").save(f("jpeg-cmyk-adobe.jpg"), quality=92)
    write_ycck(f("jpeg-ycck-adobe.jpg"), cmyk)
    profile = icc_profile()
    photo.save(f("jpeg-icc.jpg"), quality=90, subsampling=0, icc_profile=profile)
    for o in range(1, 9):
        stored_for(photo, o).save(f("jpeg-exif-orientation%d.jpg" % o), quality=90, exif=exif(o))
    stored_for(photo, 6).save(f("jpeg-exif-orientation6-motorola.jpg"), quality=90, exif=exif(6, big_endian=True))

    # GIF: a 256-colour palette, one entry transparent.
    idx, pal, alpha = quantise(RGBA, 255)
    gif = Image.fromarray(np.where(alpha[idx] < 128, 255, idx).astype(np.uint8), "P")
    gif.putpalette(list(pal.reshape(-1)) + [0, 0, 0])
    gif.save(f("gif-transparency.gif"), transparency=255, interlace=False)
    gif.save(f("gif-transparency-interlaced.gif"), transparency=255, interlace=True)

    skipped = write_bmps()

    # TIFF: as scanners and editors write it.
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

    # WebP: lossy as cameras' sharing menus write it, lossless as editors do.
    photo.save(f("webp-lossy.webp"), quality=90)
    photo.save(f("webp-lossless.webp"), lossless=True)
    rgba.save(f("webp-lossy-alpha.webp"), quality=90)
    rgba.save(f("webp-lossless-alpha.webp"), lossless=True, exact=True)
    for o in range(1, 9):
        stored_for(photo, o).save(f("webp-exif-orientation%d.webp" % o), lossless=True, exif=exif(o))
    return skipped, {**write_bmp_classes(), **write_phone_formats()}


# ---------------------------------------------------------------- expectations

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


if __name__ == "__main__":
    sys.exit(main())
