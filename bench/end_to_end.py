#!/usr/bin/python3
"""End to end, side by side: duoglint against the straightforward Python
script on the same generated photo-sized JPEG pair, and optionally the
Windows build (duoglint.exe under Wine) against the Linux one. Prints wall
time, peak memory (max RSS) and file size for each, and the ratios.

    bench/end_to_end.py [--size 4000x3000] [--runs 3] [--duoglint PATH]
                        [--windows duoglint.exe] [--max-bytes 8M] [--skip-script]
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


def photo_like(w, h, seed):
    import numpy as np
    from PIL import Image

    """Smooth gradients, a few shapes and sensor-like noise: compresses the
    way phone photos do, unlike flat colour or pure noise."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    img = np.empty((h, w, 3), np.float32)
    for c in range(3):
        fx, fy, ph = rng.uniform(1, 4), rng.uniform(1, 4), rng.uniform(0, 6.28)
        img[..., c] = 128 + 90 * np.sin(x / w * fx * 3.14 + ph) * np.cos(y / h * fy * 3.14)
    for _ in range(12):
        cx, cy, r = rng.uniform(0, w), rng.uniform(0, h), rng.uniform(0.03, 0.2) * w
        mask = (x - cx) ** 2 + (y - cy) ** 2 < r * r
        img[mask] = img[mask] * 0.5 + rng.uniform(0, 255, 3) * 0.5
    img += rng.normal(0, 4, img.shape).astype(np.float32)
    return Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB")


def wine_env():
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", str(HERE.parent / "build/wineprefix"))
    env.setdefault("WINEDEBUG", "-all")
    return env


def measure(cmd):
    # Errors go to a file, not a pipe: processes Wine starts on the side
    # inherit it and would keep a pipe open long after the program ends.
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=errors, env=wine_env())
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            errors.seek(0)
            sys.exit(f"failed: {' '.join(map(str, cmd))}\n{errors.read().decode(errors='replace')}")
    return wall, usage.ru_maxrss * 1024


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--generate":
        w, h = map(int, sys.argv[2].split("x"))
        photo_like(w, h, 1).save(sys.argv[3], quality=90)
        photo_like(w, h, 2).save(sys.argv[4], quality=90)
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", default="4000x3000")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--duoglint", default=str(HERE.parent / "build/native/bin/duoglint"))
    ap.add_argument("--skip-script", action="store_true", help="measure duoglint only (for huge sizes)")
    ap.add_argument("--windows", help="also run this duoglint.exe under Wine (scripts/wine-run)")
    ap.add_argument("--max-bytes", help="also run duoglint fitting its output to this budget, e.g. 8M")
    args = ap.parse_args()
    w, h = map(int, args.size.split("x"))

    with tempfile.TemporaryDirectory(prefix="duoglint-bench-") as tmp:
        tmp = Path(tmp)
        dark, bright = tmp / "dark.jpg", tmp / "bright.jpg"
        print(f"generating a {w}x{h} JPEG pair ...", flush=True)
        # In a child process: Linux carries a parent's peak RSS over into the
        # children it forks, so this process must stay small while measuring.
        subprocess.run([sys.executable, __file__, "--generate", f"{w}x{h}", str(dark), str(bright)], check=True)

        outputs = {"duoglint": tmp / "d.png", "script": tmp / "s.png", "windows": tmp / "w.png", "budget": tmp / "b.png"}
        tools = {"duoglint": [args.duoglint, "-q", "--force", str(dark), str(bright), "-o", str(outputs["duoglint"])]}
        if args.max_bytes:
            # Compressed as the plain run is, so the ratio is the search's
            # cost (bench/photo_budget.py times the default, Best).
            tools["budget"] = tools["duoglint"][:-1] + [str(outputs["budget"]), "--max-bytes", args.max_bytes,
                                                        "--compress", "fast"]
        if not args.skip_script:
            tools["script"] = ["/usr/bin/python3", str(HERE / "reference_script.py"), str(dark), str(bright),
                               str(outputs["script"])]
        if args.windows:
            # The Wine server stays up between runs, as Windows itself does:
            # only the program is measured, not Wine starting.
            # (It answers 2 when a server already runs: not an error.)
            subprocess.run(["/usr/lib/wine/wineserver", "-p", "600"], env=wine_env(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            tools["windows"] = [str(HERE.parent / "scripts/wine-run"), args.windows, "-q", "--force", str(dark),
                                str(bright), "-o", str(outputs["windows"])]
            measure(tools["windows"])  # warm: Wine loads its DLLs once
        results = {}
        for name, cmd in tools.items():
            runs = [measure(cmd) for _ in range(args.runs)]
            results[name] = (statistics.median(r[0] for r in runs), max(r[1] for r in runs),
                             outputs[name].stat().st_size)

    print(f"\n{'':10} {'wall s':>9} {'peak MB':>9} {'file MB':>9}   (median of {args.runs} runs; output {2*w}x{2*h})")
    for name, (wall, peak, size) in results.items():
        print(f"{name:10} {wall:9.2f} {peak / 2**20:9.1f} {size / 2**20:9.2f}")
    if "script" in results:
        d, s = results["duoglint"], results["script"]
        print(f"\nspeed-up {s[0] / d[0]:.1f}x (target >= 15x)   "
              f"memory {d[1] / s[1]:.2f}x (target <= 0.5x)   "
              f"file size {d[2] / s[2]:.2f}x (target <= 1.1x)")
    if "windows" in results:
        d, win = results["duoglint"], results["windows"]
        print(f"\nWindows build under Wine against Linux: time {win[0] / d[0]:.2f}x (target <= 2x)   "
              f"file size {win[2] / d[2]:.2f}x (target <= 1.1x)")
    if "budget" in results:
        d, b = results["duoglint"], results["budget"]
        print(f"\n--max-bytes {args.max_bytes} --compress fast: {b[2]} bytes, time {b[0] / d[0]:.2f}x a plain run "
              "(target <= ~3x)")
    if "script" not in results and "windows" not in results:
        raw = 2 * w * 2 * h * 4
        print(f"\npeak memory {results['duoglint'][1] / raw:.3f}x the raw output size ({raw / 2**30:.2f} GB)")


if __name__ == "__main__":
    main()
