"""AVIF and HEIF boxes: what irot and imir show, and adding them to a file
that has none."""
import struct

import numpy as np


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
