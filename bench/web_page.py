#!/usr/bin/python3
"""The web page against the native tool on the same generated photo-sized
JPEG pair, in the same run: Create end to end in headless Chromium
(bench/web_page.mjs), served isolated from other origins (the threaded
core) and served plainly (one worker, one thread), and duoglint on the
command line, the median of --runs each, their ratios; and the previews'
time after a field changes, on that pair and on a 1000 x 1000 one.

    bench/web_page.py [--size 4000x3000] [--runs 3]

Needs build/web (make web), build/native/bin/duoglint and the browser
tests' packages (scripts/web-check installs them into build/web-tests).
"""
import argparse
import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
from end_to_end import photo_like  # noqa: E402


def native_seconds(tool, dark, bright, folder, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([tool, dark, bright, "-o", str(folder / "native.png"), "-q", "--force"], check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", default="4000x3000")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    width, height = map(int, args.size.split("x"))
    tests = ROOT / "build" / "web-tests"
    if not (tests / "node_modules" / "puppeteer-core").is_dir():
        sys.exit("web_page.py: run scripts/web-check once first (it installs the browser driver)")
    with tempfile.TemporaryDirectory() as temp:
        folder = Path(temp)
        pictures = {}
        for name, size, seed in [("dark", (width, height), 1), ("bright", (width, height), 2),
                                 ("small-dark", (1000, 1000), 3), ("small-bright", (1000, 1000), 4)]:
            pictures[name] = folder / f"{name}.jpg"
            photo_like(*size, seed).save(pictures[name], quality=90)
        native = native_seconds(ROOT / "build/native/bin/duoglint", pictures["dark"], pictures["bright"], folder,
                                args.runs)
        shutil.copy(HERE / "web_page.mjs", tests / "web_page.mjs")
        command = ["node", str(tests / "web_page.mjs"), "--page", str(ROOT / "build/web"), "--runs", str(args.runs)]
        for name, file in pictures.items():
            command += [f"--{name}", str(file)]
        pages = {}
        for served in ["isolated", "plain"]:
            extra = ["--isolated"] if served == "isolated" else []
            run = subprocess.run(command + extra, check=True, capture_output=True, text=True)
            pages[served] = json.loads(run.stdout.splitlines()[-1])
    print(f"{args.size} JPEG pair, median of {args.runs}:")
    print(f"  duoglint (native)                 {native:7.2f} s")
    for served, page in pages.items():
        how = (f"isolated: the threaded core, {page['threads']} threads" if page["crossOriginIsolated"] else
               "not isolated: one worker, one thread")
        print(f"  web page in Chromium ({how})")
        print(f"    Create                          {page['create']:7.2f} s   {page['create'] / native:5.2f}x native")
    page = pages["isolated"]
    print(f"previews after a field changes, median of 10: {page['previewSmall']:.1f} ms (1000x1000 pair), "
          f"{page['previewLarge']:.1f} ms ({args.size} pair)")


if __name__ == "__main__":
    main()
