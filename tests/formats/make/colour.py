"""Colour by its definitions: ICC matrix/TRC profiles written byte by byte,
and coded colour (nclx primaries and transfer, HDR included) brought to
sRGB."""
import struct

import numpy as np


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
