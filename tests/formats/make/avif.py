"""AVIF by libavif's own tools. Expected: what avifdec shows, with irot and
imir (which avifdec 0.11 leaves undone) and coded colour other than sRGB
(nclx) applied here from their definitions. avifdec writes 16-bit samples,
made by libavif's own arithmetic; at 8 bits it takes libyuv's faster
fixed-point one, a level off in one sample in six."""
import io

import numpy as np
from PIL import Image, ImageCms

from .colour import coded_to_srgb, icc_profile
from .isobmff import IROT_IMIR, apply_irot_imir
from .pictures import PHOTO, RGBA, stored_for
from .png import write_png
from .tools import OUT, read_png8, run


def write_avifs(tmp, rgb8, rgba8, rgb16):
    expected = {}
    photo = Image.fromarray(PHOTO, "RGB")
    f = lambda name: OUT / name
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
    return expected
