"""The BMP classes decoders get wrong (bmp-class-*), each with the pixels
its definition says it shows: the definition of each field written again
here (a field of n bits is v x 255 / (2^n - 1))."""
import io
import struct

import numpy as np
from PIL import Image, ImageCms

from .bmp import bgr_rows, bmp_file, info_header, pal_bytes, rows_bottom_up
from .colour import SRGB_D50, matrix_profile, tag_srgb_curve
from .pictures import H, PHOTO, RGBA, W, quantise
from .tools import OUT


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
