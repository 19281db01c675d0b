"""BMP as Windows, OS/2 and editors write it, by hand: BI_RGB at every
depth, bit fields, OS/2 1.x headers, RLE with and without skipped pixels."""
import struct

import numpy as np

from .pictures import H, PHOTO, W, quantise
from .tools import OUT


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


def pack_row(samples, depth):
    """One row of samples (ints) at `depth` bits each, big-endian, padded."""
    if depth == 16:
        return b"".join(struct.pack(">H", int(v)) for v in samples)
    if depth == 8:
        return bytes(int(v) for v in samples)
    bits = "".join(format(int(v), "0%db" % depth) for v in samples)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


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
