"""JPEG XL by libjxl's own tools. Expected: what djxl shows."""
from .tools import OUT, read_png8, run


def write_jxls(tmp, rgb8, rgba8, rgb16):
    expected = {}
    f = lambda name: OUT / name
    decoded = tmp / "decoded.png"
    # JPEG XL: lossless (8- and 16-bit, with alpha) and lossy (XYB).
    run("cjxl", "-d", "0", rgb8, f("jxl-lossless.jxl"))
    run("cjxl", "-d", "0", rgba8, f("jxl-lossless-alpha.jxl"))
    run("cjxl", "-d", "0", rgb16, f("jxl-16bit.jxl"))
    run("cjxl", "-d", "1", rgb8, f("jxl-lossy.jxl"))
    for name in ("jxl-lossless", "jxl-lossless-alpha", "jxl-16bit", "jxl-lossy"):
        run("djxl", f(name + ".jxl"), decoded)
        expected[name] = read_png8(decoded)[0]
    return expected
