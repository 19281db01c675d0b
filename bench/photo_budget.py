#!/usr/bin/python3
"""duoglint --max-bytes on a pair of real photographs against zopflipng on
the same pixels. The photographs come from Debian's plasma-workspace-wallpapers,
fetched with apt-get download and unpacked with dpkg-deb -x into
build/bench-photos (once; nothing is installed). Prints the output's pixel
count, its bytes and how close they come to the budget, zopflipng's bytes for
the same pixels, and both times, with the ratios and their targets.

    bench/photo_budget.py [--budget 4MB] [--runs 5] [--duoglint PATH]
                          [--dark NAME] [--bright NAME] [--size 2560x1600]
                          [--output FILE]

With --output it only writes the budget run's file there, for other
benchmarks to measure (bench/png_candidates).

Times are wall-clock medians over --runs runs (zopflipng runs once: it takes
a minute); the machine may be shared, so they are noisy.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
PACKAGE = "plasma-workspace-wallpapers"
# zopflipng as the issue that set the targets ran it: filter strategies none,
# least sum and entropy, three iterations each. gAMA is kept so both files are
# the same gamma-trick picture; it would drop it by default.
# --always_zopflify: its own result even when larger than the input, which it
# would otherwise keep.
ZOPFLIPNG = ["zopflipng", "-y", "--iterations=3", "--filters=0me", "--keepchunks=gAMA", "--always_zopflify"]


def wallpapers():
    """The unpacked package's wallpaper folder, fetched on first use."""
    store = ROOT / "build" / "bench-photos"
    folder = store / "x" / "usr" / "share" / "wallpapers"
    if folder.is_dir():
        return folder
    store.mkdir(parents=True, exist_ok=True)
    for old in store.glob("*.deb"):
        old.unlink()
    print(f"fetching {PACKAGE} (about 94 MB) into {store} ...", flush=True)
    # The download goes to a folder apt's own user may not write to.
    subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=900", "-o", "APT::Sandbox::User=root", "download", "-q",
                    PACKAGE], cwd=store, check=True)
    deb = next(store.glob(f"{PACKAGE}_*.deb"))
    subprocess.run(["dpkg-deb", "-x", str(deb), str(store / "x")], check=True)
    deb.unlink()
    return folder


def photo(folder, name, size):
    picture = folder / name / "contents" / "images" / f"{size}.jpg"
    if not picture.is_file():
        sys.exit(f"no {picture}")
    return picture


def timed(cmd):
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(map(str, cmd))}\n{done.stderr.decode(errors='replace')}")
    return took


def pixels_of(path):
    """RGBA rows exactly as stored (no gamma applied), width and height."""
    from PIL import Image

    with Image.open(path) as image:
        return image.convert("RGBA").tobytes(), image.size


def budget_run(duoglint, dark, bright, out, budget, compress, runs):
    cmd = [duoglint, str(dark), str(bright), "-o", str(out), "--force", "-q", "--max-bytes", budget,
           "--compress", compress]
    times = [timed(cmd) for _ in range(runs)]
    width, height = pixels_of(out)[1]
    return statistics.median(times), width * height, (width, height), out.stat().st_size


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--budget", default="4MB")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--duoglint", default=str(ROOT / "build/native/bin/duoglint"))
    ap.add_argument("--dark", default="EveningGlow")
    ap.add_argument("--bright", default="Path")
    ap.add_argument("--size", default="2560x1600", help="which of the package's sizes of the photographs")
    ap.add_argument("--output", help="only write the budget run's file here")
    args = ap.parse_args()
    folder = wallpapers()
    dark, bright = photo(folder, args.dark, args.size), photo(folder, args.bright, args.size)
    if args.output:
        subprocess.run([args.duoglint, str(dark), str(bright), "-o", args.output, "--force", "--max-bytes",
                        args.budget], check=True)
        return
    # As duoglint reads it: kB, MB, GB in 1000s, K, M, G (KiB ...) in 1024s.
    units = {"": 1, "b": 1, "kb": 1000, "mb": 1000**2, "gb": 1000**3, "k": 1024, "kib": 1024, "m": 1024**2,
             "mib": 1024**2, "g": 1024**3, "gib": 1024**3}
    digits = args.budget.rstrip("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")
    budget = int(digits) * units[args.budget[len(digits):].lower()]

    with tempfile.TemporaryDirectory(prefix="duoglint-photo-budget-") as tmp:
        tmp = Path(tmp)
        print(f"DARK {dark.relative_to(folder)}, BRIGHT {bright.relative_to(folder)}, --max-bytes {args.budget}",
              flush=True)
        fast = budget_run(args.duoglint, dark, bright, tmp / "fast.png", args.budget, "fast", args.runs)
        best = budget_run(args.duoglint, dark, bright, tmp / "best.png", args.budget, "best", args.runs)
        zopfli_out = tmp / "zopfli.png"
        print("zopflipng on the same pixels (about a minute) ...", flush=True)
        zopfli_time = timed(ZOPFLIPNG + [str(tmp / "best.png"), str(zopfli_out)])
        zopfli_bytes = zopfli_out.stat().st_size
        if pixels_of(zopfli_out) != pixels_of(tmp / "best.png"):
            sys.exit("zopflipng's file holds other pixels")

    print(f"\n{'':28} {'output':>11} {'pixels':>10} {'bytes':>10} {'of budget':>9} {'wall s':>7}"
          f"   (median of {args.runs} runs)")
    for name, (took, count, size, size_bytes) in (("--compress fast", fast), ("--compress best (default)", best)):
        print(f"{name:28} {size[0]:>5}x{size[1]:<5} {count:>10} {size_bytes:>10} {size_bytes / budget:>9.3f} "
              f"{took:>7.2f}")
    print(f"{'zopflipng on those pixels':28} {best[2][0]:>5}x{best[2][1]:<5} {best[1]:>10} {zopfli_bytes:>10} "
          f"{'':>9} {zopfli_time:>7.2f}   (one run)")
    print(f"\nbytes against zopflipng's for the same pixels: {best[3] / zopfli_bytes:.3f} (target <= 1.05)")
    print(f"time of the whole budget run against zopflipng's: {best[0] / zopfli_time:.3f} (target <= 0.1)")
    print(f"landing: {best[3] / budget:.3f} of the budget (target >= 0.98, or the pictures' own size)")
    print(f"pixels against --compress fast: {best[1] / fast[1]:.2f}x")


if __name__ == "__main__":
    main()
