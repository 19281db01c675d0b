"""Shows the sample output to a real browser and compares what it shows with
duoglint's previews.

Makes the gamma-trick PNG and both previews from samples/night.png and
samples/day.png, renders them at 100 % in headless Chromium, and checks:
  - Chromium's rendering of the gamma-trick PNG matches the honoured preview;
  - a decode that ignores gAMA (PIL keeps raw samples) matches the ignored
    preview;
  - the previews themselves, which carry no gAMA, render unchanged;
  - at the pictures' own size, the honoured rendering resembles picture 1
    clearly more than picture 2, and the ignored one picture 2.
Ends with "N passed, N failed"; exits non-zero when anything failed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

# Chromium converts samples with float arithmetic and fast approximations
# of pow, then rounds once. Against the exact model that can only flip a
# rounding whose exact value lies next to a midpoint: on grey ramps at five
# gammas every mismatch was one level, at values within 0.016 of x.5. So a
# rendered value may differ from the preview by one level where the model's
# unrounded value is within MIDPOINT_BAND of x.5, and must be equal
# elsewhere; a wrong curve or a wrong gamma shows up as errors of several
# levels away from midpoints. Files without gAMA must render exactly.
MIDPOINT_BAND = 0.05
# "Clearly closer": both similarity measures must favour the expected
# picture by at least this much (both lie in -1..1).
MIN_MARGIN = 0.3

BACKGROUND = (255, 0, 255)  # around the images, to see they sit where expected
GAP = 8


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        print(("PASS " if ok else "FAIL ") + what)
        if ok:
            self.passed += 1
        else:
            self.failed += 1


def png_chunks(path):
    data = open(path, "rb").read()
    at, types = 8, []
    while at + 12 <= len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        types.append(data[at + 4:at + 8].decode("latin-1"))
        at += 12 + length
    return types


def gama_value(path):
    data = open(path, "rb").read()
    at = data.find(b"gAMA")
    return int.from_bytes(data[at + 4:at + 8], "big") if at >= 0 else None


def raw_rgba(path):
    # PIL leaves samples as stored and only reports gAMA in info["gamma"].
    return np.asarray(Image.open(path).convert("RGBA")).astype(np.float64)


def over_white(rgba):
    # An <img> with a white background behind it; Chromium blends the
    # already display-encoded values.
    alpha = rgba[..., 3:4] / 255.0
    return np.rint(rgba[..., :3] * alpha + 255.0 * (1 - alpha))


def srgb_encode(linear):
    return np.where(linear <= 0.0031308, 12.92 * linear, 1.055 * np.power(linear, 1 / 2.4) - 0.055)


def honoured_exact(stored, gama):
    # Unrounded 0..255 value the honouring viewer shows, as duoglint --help
    # states it: a zero chunk, or a gamma within 5 % of 1 / 2.2, leaves the
    # sample alone.
    gamma = gama / 100000
    if gama == 0 or abs(gamma * 2.2 - 1) < 0.05:
        return stored.astype(np.float64)
    return 255 * srgb_encode(np.power(stored / 255, 1 / gamma))


def luminance(rgb):
    return rgb[..., 0] * 0.2126 + rgb[..., 1] * 0.7152 + rgb[..., 2] * 0.0722


def box_half(image):
    # What a 2W x 2H rendering looks like at the pictures' size: each 2 x 2
    # cell averaged.
    h, w = image.shape[0] // 2 * 2, image.shape[1] // 2 * 2
    image = image[:h, :w]
    return (image[0::2, 0::2] + image[1::2, 0::2] + image[0::2, 1::2] + image[1::2, 1::2]) / 4


def correlation(a, b):
    a = a - a.mean()
    b = b - b.mean()
    denominator = np.sqrt((a * a).sum() * (b * b).sum())
    return float((a * b).sum() / denominator) if denominator > 0 else 0.0


def box_mean(image, size):
    # Mean over every size x size window, by summed-area table.
    table = np.pad(image, ((1, 0), (1, 0))).cumsum(0).cumsum(1)
    return (table[size:, size:] - table[:-size, size:] - table[size:, :-size] + table[:-size, :-size]) / (size * size)


def ssim(a, b, size=8):
    # Structural similarity on 0..255 luminance with uniform 8 x 8 windows;
    # each image is first stretched to its own 0..255 range, since the trick
    # scales and shifts levels and SSIM would otherwise mostly measure that.
    def stretch(x):
        span = x.max() - x.min()
        return (x - x.min()) * (255.0 / span) if span > 0 else x * 0

    a, b = stretch(a), stretch(b)
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    mean_a, mean_b = box_mean(a, size), box_mean(b, size)
    var_a = box_mean(a * a, size) - mean_a ** 2
    var_b = box_mean(b * b, size) - mean_b ** 2
    cov = box_mean(a * b, size) - mean_a * mean_b
    index = ((2 * mean_a * mean_b + c1) * (2 * cov + c2)) / ((mean_a ** 2 + mean_b ** 2 + c1) * (var_a + var_b + c2))
    return float(index.mean())


def error_figures(got, expected):
    error = np.abs(got - expected)
    figures = []
    for channel, name in enumerate("RGB"):
        e = error[..., channel]
        figures.append((name, float(e.mean()), float(np.percentile(e, 99)), float(e.max())))
    return figures


def within_midpoint_tolerance(got, expected, exact):
    error = np.abs(got - expected)
    near_midpoint = np.abs(exact - np.floor(exact) - 0.5) <= MIDPOINT_BAND
    allowed = (error == 0) | ((error == 1) & near_midpoint)
    return bool(allowed.all()), int((error > 0).sum()), int((~allowed).sum())


def print_errors(label, figures):
    for name, mean, p99, worst in figures:
        print(f"  {label} {name}: mean |diff| {mean:.4f}, 99th percentile {p99:.0f}, max {worst:.0f}")


def screenshot(chromium, page, width, height, out_path):
    profile = tempfile.mkdtemp(prefix="duoglint-chromium-")
    try:
        command = [
            chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--hide-scrollbars", "--force-color-profile=srgb",
            "--force-device-scale-factor=1", f"--window-size={width},{height}", "--screenshot=" + out_path,
            "file://" + page,
        ]
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if run.returncode != 0 or not os.path.exists(out_path):
            sys.stderr.write(run.stderr.decode(errors="replace")[-2000:])
            return None
        return np.asarray(Image.open(out_path).convert("RGB")).astype(np.float64)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--duoglint", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--dark", default="samples/night.png")
    parser.add_argument("--bright", default="samples/day.png")
    parser.add_argument("--keep", help="folder to keep the files in, for looking at")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="duoglint-viewer-")
    os.makedirs(work, exist_ok=True)
    work = os.path.abspath(work)
    checks = Checks()
    try:
        names = {"output": "output.png", "honoured": "honoured.png", "ignored": "ignored.png"}
        paths = {key: os.path.join(work, name) for key, name in names.items()}
        make = subprocess.run([args.duoglint, args.dark, args.bright, "--force", "-q", "-o", paths["output"],
                               "--preview-honoured", paths["honoured"], "--preview-ignored", paths["ignored"]])
        checks.check(make.returncode == 0, "duoglint writes the output and both previews")
        if make.returncode != 0:
            return checks

        output = raw_rgba(paths["output"])
        height, width = output.shape[:2]
        gama = gama_value(paths["output"])
        print(f"output {width}x{height}, gAMA {gama} (gamma {gama / 100000 if gama else 0})")
        checks.check(gama_value(paths["honoured"]) is None and gama_value(paths["ignored"]) is None and
                     "sRGB" not in png_chunks(paths["honoured"]) + png_chunks(paths["ignored"]),
                     "previews carry no gAMA (nor sRGB) chunk")

        # Three images side by side, each at 100 %: the output, then the two
        # previews, which should render as stored.
        page = os.path.join(work, "page.html")
        images = "".join(
            f'<img src="{names[key]}" style="left:{i * (width + GAP)}px">'
            for i, key in enumerate(["output", "honoured", "ignored"]))
        with open(page, "w") as f:
            f.write("<!doctype html><html><head><style>"
                    "html,body{margin:0;padding:0;overflow:hidden;background:rgb%s}"
                    "img{position:absolute;top:0;display:block;margin:0;border:0;width:%dpx;height:%dpx;"
                    "image-rendering:pixelated;background:#fff}"
                    "</style></head><body>%s</body></html>" % (str(BACKGROUND), width, height, images))
        page_width, page_height = 3 * width + 3 * GAP, height + GAP
        shot = screenshot(args.chromium, page, page_width, page_height, os.path.join(work, "screenshot.png"))
        checks.check(shot is not None and shot.shape[:2] == (page_height, page_width),
                     f"headless Chromium takes a {page_width}x{page_height} screenshot")
        if shot is None or shot.shape[:2] != (page_height, page_width):
            return checks
        gaps = np.concatenate([shot[height:, :].reshape(-1, 3)] +
                              [shot[:height, i * (width + GAP) - GAP:i * (width + GAP)].reshape(-1, 3)
                               for i in (1, 2, 3)])
        checks.check(bool((gaps == BACKGROUND).all()),
                     "the images sit unscaled at their places (the page shows between and below them)")
        rendered = [shot[:height, i * (width + GAP):i * (width + GAP) + width] for i in range(3)]

        honoured = over_white(raw_rgba(paths["honoured"]))
        ignored = over_white(raw_rgba(paths["ignored"]))
        stored = over_white(output)

        # The measurements behind the model: rendered level against what the
        # sRGB model and a pure 2.2 power predict, for stored levels found
        # in the output's green channel.
        g = gama / 100000
        opaque = output[..., 3] == 255
        stored_levels = output[..., :3][opaque]
        shown_levels = rendered[0][opaque]
        # The levels that show as more than black, where the curves differ,
        # plus the brightest few that do not.
        levels = np.unique(stored_levels)
        visible = honoured_exact(levels, gama) >= 0.5
        levels = np.concatenate([levels[~visible][-3:], levels[visible]])
        print("  stored  Chromium  sRGB model (exact)  2.2 power  (opaque samples, all channels)")
        for level in levels[np.linspace(0, len(levels) - 1, min(14, len(levels))).astype(int)]:
            shown = np.unique(shown_levels[stored_levels == level])
            exact = float(honoured_exact(np.array(level), gama))
            power = round(255 * (level / 255) ** (1 / (g * 2.2))) if g > 0 else int(level)
            print(f"  {int(level):6d}  {','.join(str(int(v)) for v in shown):>8}  {round(exact):4d} ({exact:8.3f})"
                  f"  {power:9d}")

        figures = error_figures(rendered[0], honoured)
        print_errors("Chromium vs honoured preview", figures)
        exact = honoured_exact(output[..., :3], gama)
        exact = np.where(opaque[..., None], exact, np.floor(exact) + 0.5)  # blending may round either way
        ok, differing, outside = within_midpoint_tolerance(rendered[0], honoured, exact)
        print(f"  {differing} samples differ, {outside} of them outside the tolerance")
        checks.check(ok, f"Chromium shows the output as the honoured preview (off by one only within "
                         f"{MIDPOINT_BAND} of a rounding midpoint)")
        power_model = np.rint(255 * np.power(output[..., :3] / 255, 1 / (g * 2.2)))
        print_errors("Chromium vs pure 2.2 power model (for comparison)", error_figures(rendered[0], power_model))

        figures = error_figures(stored, ignored)
        print_errors("gAMA-blind decode vs ignored preview", figures)
        checks.check(all(worst == 0 for _, _, _, worst in figures),
                     "a decode that ignores gAMA equals the ignored preview exactly")
        for index, (key, preview) in enumerate([("honoured", honoured), ("ignored", ignored)], start=1):
            figures = error_figures(rendered[index], preview)
            print_errors(f"Chromium vs {key} preview file", figures)
            checks.check(all(worst == 0 for _, _, _, worst in figures), f"Chromium shows the {key} preview as stored")

        dark = luminance(np.asarray(Image.open(args.dark).convert("RGB")).astype(np.float64))
        bright = luminance(np.asarray(Image.open(args.bright).convert("RGB")).astype(np.float64))
        for label, seen, expected, other in [("honoured (Chromium)", rendered[0], dark, bright),
                                             ("ignored (gAMA-blind)", stored, bright, dark)]:
            small = box_half(luminance(seen))
            measures = {
                "correlation": (correlation(small, expected), correlation(small, other)),
                "SSIM": (ssim(small, expected), ssim(small, other)),
            }
            for measure, (to_expected, to_other) in measures.items():
                print(f"  {label} {measure}: to its picture {to_expected:.3f}, to the other {to_other:.3f}")
            which = "picture 1 (night)" if expected is dark else "picture 2 (day)"
            checks.check(all(e - o >= MIN_MARGIN for e, o in measures.values()),
                         f"the {label} rendering is clearly closer to {which} (margin {MIN_MARGIN} in both)")
        return checks
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    result = main()
    print(f"{result.passed} passed, {result.failed} failed")
    sys.exit(0 if result.failed == 0 else 1)
