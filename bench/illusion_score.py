"""How good a gamma-trick PNG is, measured on the file as viewers show it.

Written from the viewer model duoglint --help states, apart from duoglint's
own code, so that the benchmark judges what the program does rather than
repeating it. Every figure is on levels 0..255 of an sRGB display.

score = picture 1 + picture 2, each an SSIM (8 x 8 uniform windows that fit
inside the picture, C1 = (0.01 * 255)^2, C2 = (0.03 * 255)^2, on luma
0.2126 R + 0.7152 G + 0.0722 B):
  picture 1: the honouring viewer's picture-1 lattice (the top-left pixel of
    every 2 x 2 cell) against picture 1, both blurred by the binomial
    1 4 6 4 1 across and down, as an eye merges the dots;
  picture 2: the ignoring viewer's view (the stored pixels), each 2 x 2
    cell averaged, against picture 2.
ghosts, each the 99th percentile (numpy's linear interpolation) over colour
samples:
  in the honoured view: the level picture 2's pixels are shown at;
  in the ignored view: how far picture 1's dots lift their cell's 2 x 2
    average above the darkest dot, (dot - darkest dot) / 4.
asked: picture 1 as the honouring viewer shows it (the lattice), in display
  light, blurred as above, against what the parameters ask for (the same
  viewer showing 255 * ((fade1 / 255 * c + shift) / 255)^gamma unfloored,
  held to 0..255), blurred the same way: the mean absolute difference in
  levels over the colour samples.
"""
import numpy as np
from PIL import Image

LUMA = np.array([0.2126, 0.7152, 0.0722])
BINOMIAL = np.array([1, 4, 6, 4, 1], dtype=np.float64) / 16
WINDOW = 8


def gama_of(path):
    data = open(path, "rb").read()
    at = data.find(b"gAMA")
    return int.from_bytes(data[at + 4:at + 8], "big") if at >= 0 else 0


def stored_rgb(path):
    """The samples as stored (PIL applies no gamma)."""
    return np.asarray(Image.open(path).convert("RGB")).astype(np.float64)


def srgb_encode(linear):
    return np.where(linear <= 0.0031308, 12.92 * linear, 1.055 * np.power(np.maximum(linear, 0), 1 / 2.4) - 0.055)


def srgb_decode(encoded):
    return np.where(encoded <= 0.04045, encoded / 12.92, np.power((encoded + 0.055) / 1.055, 2.4))


def honoured_level(stored, gama):
    """Unrounded level a viewer honouring gAMA shows: samples as stored when
    the chunk is 0 or within 5 % of 1 / 2.2, else the sRGB encoding of
    s^(1 / gamma)."""
    gamma = gama / 100000
    if gama == 0 or abs(gamma * 2.2 - 1) < 0.05:
        return np.asarray(stored, dtype=np.float64)
    return 255 * np.clip(srgb_encode(np.power(np.asarray(stored) / 255, 1 / gamma)), 0, 1)


def honoured_shown(stored, gama):
    """What the honoured preview holds: the level rounded half up."""
    return np.floor(honoured_level(stored, gama) + 0.5)


def blur(plane):
    """Binomial 1 4 6 4 1 across and down, only where it fits."""
    across = sum(BINOMIAL[k] * plane[:, k:plane.shape[1] - 4 + k] for k in range(5))
    return sum(BINOMIAL[k] * across[k:across.shape[0] - 4 + k] for k in range(5))


def window_means(plane):
    table = np.pad(plane, ((1, 0), (1, 0))).cumsum(0).cumsum(1)
    w = WINDOW
    return (table[w:, w:] - table[:-w, w:] - table[w:, :-w] + table[:-w, :-w]) / (w * w)


def ssim(x, y):
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    mx, my = window_means(x), window_means(y)
    vx = window_means(x * x) - mx * mx
    vy = window_means(y * y) - my * my
    cov = window_means(x * y) - mx * my
    return float((((2 * mx * my + c1) * (2 * cov + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2))).mean())


def luma(rgb):
    return rgb @ LUMA


def asked_level(c, params, gama):
    gamma, fade1, fade2, shift = params
    u = (np.uint32(fade1 & 0xFFFFFFFF) / 255.0 * c + np.uint32(shift & 0xFFFFFFFF)) / 255.0
    with np.errstate(all="ignore"):
        v = np.power(u, gamma) * 255.0
    v = np.where(np.isnan(v), 0.0, np.clip(v, 0, 255))
    return honoured_level(v, gama)


def blurred_light_level(levels):
    """Levels as display light, blurred, back to levels: how an eye sees the
    dots from a little way off."""
    light = srgb_decode(levels / 255)
    channels = [blur(light[..., k]) for k in range(3)]
    return 255 * srgb_encode(np.clip(np.stack(channels, -1), 0, 1))


def measure(output_path, dark_path, bright_path, params):
    """The figures above for one output made from picture 1 and 2 with
    `params` (gamma, fade1, fade2, shift)."""
    stored = stored_rgb(output_path)
    gama = gama_of(output_path)
    dark = stored_rgb(dark_path)
    bright = stored_rgb(bright_path)
    h, w = dark.shape[:2]
    stored = stored[:2 * h, :2 * w]
    lattice = stored[0::2, 0::2]
    shown_lattice = honoured_shown(lattice, gama)
    picture1 = ssim(blur(luma(shown_lattice)), blur(luma(dark)))
    averaged = (stored[0::2, 0::2] + stored[1::2, 0::2] + stored[0::2, 1::2] + stored[1::2, 1::2]) / 4
    picture2 = ssim(luma(averaged), luma(bright))
    bright_positions = np.concatenate([stored[1::2, 0::2].ravel(), stored[0::2, 1::2].ravel(),
                                       stored[1::2, 1::2].ravel()])
    ghost_honoured = float(np.percentile(honoured_shown(bright_positions, gama), 99))
    dots = lattice.ravel()
    ghost_ignored = float((np.percentile(dots, 99) - dots.min()) / 4)
    asked = asked_level(dark, params, gama)
    asked_error = float(np.abs(blurred_light_level(shown_lattice) - blurred_light_level(asked)).mean())
    return {
        "picture1": picture1,
        "picture2": picture2,
        "score": picture1 + picture2,
        "ghost_honoured": ghost_honoured,
        "ghost_ignored": ghost_ignored,
        "asked": asked_error,
    }
