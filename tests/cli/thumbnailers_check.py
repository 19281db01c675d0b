"""duoglint --preview-thumbnail against real thumbnailers: libvips'
vipsthumbnail and Pillow's Image.thumbnail, each run on the gamma-trick file
itself, must come within MAX_MEAN_DIFFERENCE levels (mean absolute difference
over the colour samples) of the preview duoglint writes.

Pairs (each made at its own size, the file three or more times the
thumbnail's size): the samples, and a generated photo-like pair with fine detail and
noise (where filters differ most), at several thumbnail sizes, with and
without --dither. Ends with "N passed, N failed"; exits non-zero on failure.

    thumbnailers_check.py --duoglint PATH --samples DIR
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

MAX_MEAN_DIFFERENCE = 5.0


def photo_like(width, height, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    image = np.empty((height, width, 3))
    for c in range(3):
        fx, fy, phase = rng.uniform(2, 9), rng.uniform(2, 9), rng.uniform(0, 6.28)
        image[..., c] = 128 + 100 * np.sin(x / width * fx * 3.14 + phase) * np.cos(y / height * fy * 3.14)
    # Fine stripes and noise: detail that a box and a bicubic filter treat differently.
    image += 25 * np.sin(x / 1.7)[..., None] + rng.normal(0, 12, image.shape)
    return Image.fromarray(np.clip(image, 0, 255).astype(np.uint8), "RGB")


def rgb(image):
    return np.asarray(image.convert("RGB")).astype(np.float64)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--duoglint", required=True)
    parser.add_argument("--samples", required=True)
    args = parser.parse_args()
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="duoglint-thumbnails-") as work:
        pairs = [("samples", os.path.join(args.samples, "night.png"), os.path.join(args.samples, "day.png"))]
        photo1, photo2 = os.path.join(work, "photo1.png"), os.path.join(work, "photo2.png")
        photo_like(701, 433, 1).point(lambda v: v // 3).save(photo1)
        photo_like(701, 433, 2).save(photo2)
        pairs.append(("photo-like", photo1, photo2))
        for name, dark, bright in pairs:
            # Thumbnails at least three times smaller than the file, as boards
            # make them: nearer its size both thumbnailers' filters alias the
            # grid of dots, each its own way, 6 levels from the preview.
            for size, extra in [(250, []), (100, []), (230, ["--dither"]), (64, ["--dither"])]:
                output, preview = os.path.join(work, "out.png"), os.path.join(work, "preview.png")
                made = subprocess.run([args.duoglint, dark, bright, "-o", output, "--preview-thumbnail", preview,
                                       "--thumbnail-size", str(size), "--force", "-q"] + extra)
                if made.returncode != 0:
                    print(f"FAIL {name} {size}: duoglint exited {made.returncode}")
                    failed += 1
                    continue
                ours = rgb(Image.open(preview))
                vips = os.path.join(work, "vips.png")
                subprocess.run(["vipsthumbnail", output, "-s", str(size), "-o", vips], check=True)
                with Image.open(output) as image:
                    image.load()
                    pillow = image.copy()
                pillow.thumbnail((size, size))
                for tool, theirs in [("vipsthumbnail", rgb(Image.open(vips))), ("Pillow thumbnail()", rgb(pillow))]:
                    what = f"{name} {' '.join(extra)} at {size}: {tool}"
                    if theirs.shape != ours.shape:
                        print(f"FAIL {what}: {theirs.shape[1]}x{theirs.shape[0]}, "
                              f"the preview {ours.shape[1]}x{ours.shape[0]}")
                        failed += 1
                        continue
                    difference = float(np.abs(theirs - ours).mean())
                    ok = difference <= MAX_MEAN_DIFFERENCE
                    print(f"{'PASS' if ok else 'FAIL'} {what}: mean |difference| {difference:.2f} levels "
                          f"(at most {MAX_MEAN_DIFFERENCE})")
                    passed, failed = passed + ok, failed + (not ok)
    print(f"{passed} passed, {failed} failed")
    return failed == 0


if __name__ == "__main__":
    sys.exit(0 if main() else 1)
