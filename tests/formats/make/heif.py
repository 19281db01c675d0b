"""HEIC as iPhones write it, by libheif's own tools. Expected: what
heif-convert shows."""
from .isobmff import IROT_IMIR, apply_irot_imir, with_irot_imir
from .tools import OUT, read_png8, run


def write_heics(tmp, rgb8, rgba8, rgb16):
    expected = {}
    f = lambda name: OUT / name
    decoded = tmp / "decoded.png"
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
    return expected
