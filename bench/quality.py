#!/usr/bin/python3
"""How good the illusion is on real pairs, pair by pair, for the defaults,
--dither, --auto and both (the measures: bench/illusion_score.py).

The pictures are Debian's wallpapers: plasma-workspace-wallpapers (pairs of
its darkest and brightest pictures) and gnome-backgrounds (its dark and light
versions of one picture), fetched with apt-get download and unpacked with
dpkg-deb -x into build/bench-quality once (nothing is installed), each pair
scaled to cover and centre-cropped to SIZE. Then, timed on the largest pair
of one wallpaper at its own size: a run with --dither against a plain run
(target: at most 1.5 times), and --auto's choice (target: 0.2 s on 4000 x 3000,
measured by build/native/bin/illusion_bench).

    bench/quality.py [--duoglint PATH] [--size 1280x720]
"""
import argparse
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
from PIL import Image

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
import illusion_score  # noqa: E402

STORE = ROOT / "build" / "bench-quality"
PACKAGES = ["plasma-workspace-wallpapers", "gnome-backgrounds"]
# gnome-backgrounds' pictures drawn in a dark and a light version.
GNOME_PAIRS = ["adwaita", "licorice", "pixels", "wood"]
PLASMA_PAIRS = 6
VARIANTS = [("defaults", []), ("--dither", ["--dither"]), ("--auto", ["--auto"]),
            ("both", ["--auto", "--dither"])]


def fetch():
    unpacked = STORE / "x"
    if (unpacked / ".complete").exists():
        return unpacked
    STORE.mkdir(parents=True, exist_ok=True)
    for old in STORE.glob("*.deb"):
        old.unlink()
    print(f"fetching {', '.join(PACKAGES)} (about 130 MB) into {STORE} ...", flush=True)
    subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=900", "-o", "APT::Sandbox::User=root", "download", "-q"] +
                   PACKAGES, cwd=STORE, check=True)
    for deb in STORE.glob("*.deb"):
        subprocess.run(["dpkg-deb", "-x", str(deb), str(unpacked)], check=True)
        deb.unlink()
    (unpacked / ".complete").touch()
    return unpacked


def largest_image(folder):
    """A plasma wallpaper's largest raster version."""
    best, best_pixels = None, 0
    for path in (folder / "contents" / "images").glob("*.*"):
        match = re.match(r"(\d+)x(\d+)\.(jpg|png)$", path.name)
        if match and int(match[1]) * int(match[2]) > best_pixels:
            best, best_pixels = path, int(match[1]) * int(match[2])
    return best


def cover_crop(path, size):
    with Image.open(path) as image:
        image = image.convert("RGB")
        scale = max(size[0] / image.width, size[1] / image.height)
        scaled = image.resize((max(size[0], round(image.width * scale)), max(size[1], round(image.height * scale))),
                              Image.LANCZOS)
    left, top = (scaled.width - size[0]) // 2, (scaled.height - size[1]) // 2
    return scaled.crop((left, top, left + size[0], top + size[1]))


def mean_luma(path):
    with Image.open(path) as image:
        image.draft("RGB", (256, 256))
        return float(np.asarray(image.convert("L").resize((64, 64))).mean())


def pairs(unpacked, size):
    """(name, dark picture, bright picture), made once into build/."""
    folder = STORE / f"pairs-{size[0]}x{size[1]}"
    folder.mkdir(parents=True, exist_ok=True)
    chosen = []
    gnome = unpacked / "usr" / "share" / "backgrounds" / "gnome"
    for name in GNOME_PAIRS:
        chosen.append((f"gnome {name}", gnome / f"{name}-d.webp", gnome / f"{name}-l.webp"))
    plasma = sorted((largest_image(f), f.name) for f in (unpacked / "usr" / "share" / "wallpapers").iterdir()
                    if largest_image(f))
    by_light = sorted(plasma, key=lambda entry: mean_luma(entry[0]))
    for i in range(PLASMA_PAIRS):
        (dark, dark_name), (bright, bright_name) = by_light[i], by_light[-1 - i]
        chosen.append((f"{dark_name} / {bright_name}", dark, bright))
    made = []
    for index, (name, dark, bright) in enumerate(chosen):
        dark_png, bright_png = folder / f"{index:02d}-dark.png", folder / f"{index:02d}-bright.png"
        if not dark_png.exists() or not bright_png.exists():
            cover_crop(dark, size).save(dark_png)
            cover_crop(bright, size).save(bright_png)
        made.append((name, dark_png, bright_png, dark, bright))
    return made


PARAMS = re.compile(r"gamma ([0-9.]+), fade1 (-?\d+), fade2 (-?\d+), shift (-?\d+)")


def run(duoglint, dark, bright, output, options):
    done = subprocess.run([duoglint, str(dark), str(bright), "-o", str(output), "--force"] + options,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"duoglint failed: {done.stderr}")
    chosen = PARAMS.search(done.stdout)
    if chosen:
        return float(chosen[1]), int(chosen[2]), int(chosen[3]), int(chosen[4])
    return 0.023, 220, 210, 10


def timed(command, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--duoglint", default=str(ROOT / "build" / "native" / "bin" / "duoglint"))
    parser.add_argument("--size", default="1280x720")
    args = parser.parse_args()
    size = tuple(int(v) for v in args.size.split("x"))
    unpacked = fetch()
    work = STORE / "outputs"
    work.mkdir(exist_ok=True)
    rows = []
    print(__doc__.split("\n\n")[0])
    print("score = SSIM picture 1 + SSIM picture 2 (at most 2); ghosts in levels (honoured view / ignored view);")
    print("asked = picture 1 seen blurred, mean levels from what the parameters ask for\n")
    header = f"{'pair':34} {'variant':9} {'score':>6} {'pic 1':>6} {'pic 2':>6} {'ghosts':>11} {'asked':>6}  parameters"
    print(header)
    for name, dark, bright, _, _ in pairs(unpacked, size):
        results = {}
        for variant, options in VARIANTS:
            output = work / "out.png"
            params = run(args.duoglint, dark, bright, output, options)
            figures = illusion_score.measure(output, dark, bright, params)
            results[variant] = figures
            print(f"{name[:34]:34} {variant:9} {figures['score']:6.3f} {figures['picture1']:6.3f} "
                  f"{figures['picture2']:6.3f} {figures['ghost_honoured']:5.2f}/{figures['ghost_ignored']:5.2f} "
                  f"{figures['asked']:6.2f}  {params[0]:g} {params[1]} {params[2]} {params[3]}", flush=True)
        rows.append((name, results))
    print()
    defaults = [r["defaults"]["score"] for _, r in rows]
    for variant, _ in VARIANTS:
        scores = [r[variant]["score"] for _, r in rows]
        print(f"{variant:9} mean score {statistics.mean(scores):.3f}, mean asked {statistics.mean(r[variant]['asked'] for _, r in rows):.2f} levels, "
              f"mean picture 1 {statistics.mean(r[variant]['picture1'] for _, r in rows):.3f}")
    auto_ok = all(r["--auto"]["score"] >= r["defaults"]["score"] for _, r in rows)
    both_ok = all(r["both"]["score"] >= r["--dither"]["score"] for _, r in rows)
    ghosts_ok = all(r["--auto"]["ghost_honoured"] <= r["defaults"]["ghost_honoured"] and
                    r["--auto"]["ghost_ignored"] <= r["defaults"]["ghost_ignored"] for _, r in rows)
    dither_ok = all(r["--dither"]["asked"] < r["defaults"]["asked"] for _, r in rows)
    print(f"--auto at or above the defaults on every pair: {'yes' if auto_ok else 'NO'} "
          f"(mean {statistics.mean(r['--auto']['score'] for _, r in rows):.3f} against {statistics.mean(defaults):.3f}); "
          f"both at or above --dither on every pair: {'yes' if both_ok else 'NO'}")
    print(f"--auto's ghosts at most the defaults' on every pair: {'yes' if ghosts_ok else 'NO'}")
    print(f"--dither brings picture 1 nearer what the parameters ask for on every pair: {'yes' if dither_ok else 'NO'} "
          f"(mean {statistics.mean(r['--dither']['asked'] for _, r in rows):.2f} levels against "
          f"{statistics.mean(r['defaults']['asked'] for _, r in rows):.2f})")

    # Time: one wallpaper pair at its own full size.
    name, _, _, dark_source, bright_source = max(pairs(unpacked, size)[len(GNOME_PAIRS):],
                                                 key=lambda p: Image.open(p[3]).size[0] * Image.open(p[3]).size[1])
    full = Image.open(dark_source).size
    dark_full, bright_full = STORE / "time-dark.png", STORE / "time-bright.png"
    cover_crop(dark_source, full).save(dark_full)
    cover_crop(bright_source, full).save(bright_full)
    base = [args.duoglint, str(dark_full), str(bright_full), "-o", str(work / "timed.png"), "--force", "-q"]
    plain, dithered, chosen = timed(base), timed(base + ["--dither"]), timed(base + ["--auto"])
    print(f"\ntime at {full[0]}x{full[1]} ({name}), median of 3: plain run {plain:.2f} s, --dither {dithered:.2f} s "
          f"({dithered / plain:.2f}x, target at most 1.5x), --auto {chosen:.2f} s ({chosen - plain:+.2f} s)")


if __name__ == "__main__":
    main()
