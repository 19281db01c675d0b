"""Where each picture shows, measured: the sample output rendered by three
browsers and read or shrunk by four image tools, each compared with the
preview duoglint writes for it, written into README.md between the
viewer-table markers (and printed).

Browsers show the file at 100 % on a page (Chromium and Firefox ESR headless,
WebKitGTK through PyGObject under Xvfb) and are compared with
--preview-honoured. Tools that decode the file whole are compared with
--preview-ignored; their thumbnails (the longer side 250) with
--preview-thumbnail. "Shows" says which picture the result resembles: the
correlation of its luma with each picture's (at the result's size, cells or
thumbnail pixels averaged), when one exceeds the other by at least 0.2.
A thumbnail that keeps the gamma chunk is also shown to Chromium, as a page
that shows it would.

    viewer_table.py --duoglint PATH [--readme README.md] [--keep DIR]
"""
import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewer_check  # noqa: E402  (the Chromium screenshot and the PNG helpers)

THUMBNAIL = 250
MARGIN = 0.2
BEGIN, END = "<!-- viewer-table begin -->", "<!-- viewer-table end -->"


def rgb(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(np.float64)


def luma(image):
    return image @ np.array([0.2126, 0.7152, 0.0722])


def first_line(command, containing=""):
    """The first line of a command's output that holds `containing`."""
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        return next(line for line in done.stdout.strip().splitlines() if containing in line)
    except (OSError, StopIteration, subprocess.TimeoutExpired):
        return "not installed"


def page(folder, name, width, height):
    path = os.path.join(folder, name + ".html")
    with open(path, "w") as f:
        f.write("<!doctype html><html><head><style>html,body{margin:0;padding:0;overflow:hidden;background:#fff}"
                f"img{{display:block;width:{width}px;height:{height}px;image-rendering:pixelated}}</style></head>"
                f'<body><img src="{name}"></body></html>')
    return path


def firefox(page_path, width, height, out):
    profile = tempfile.mkdtemp(prefix="duoglint-firefox-")
    try:
        subprocess.run(["firefox-esr", "--headless", "--no-remote", "--profile", profile, "--screenshot", out,
                        f"--window-size={width},{height}", "file://" + page_path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        return rgb(out) if os.path.exists(out) else None
    finally:
        shutil.rmtree(profile, ignore_errors=True)


WEBKIT = r'''
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2, GLib
uri, out, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
window = Gtk.OffscreenWindow()
view = WebKit2.WebView()
view.set_size_request(width, height)
window.add(view)
window.show_all()
def done(v, result):
    v.get_snapshot_finish(result).write_to_png(out)
    Gtk.main_quit()
def snap():
    view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None, done)
    return False
def changed(v, event):
    if event == WebKit2.LoadEvent.FINISHED:
        GLib.timeout_add(1000, snap)
view.connect("load-changed", changed)
view.load_uri(uri)
GLib.timeout_add(120000, Gtk.main_quit)
Gtk.main()
'''

WEBKIT_VERSION = r'''
import gi
gi.require_version("WebKit2", "4.1")
from gi.repository import WebKit2
print(f"WebKitGTK {WebKit2.get_major_version()}.{WebKit2.get_minor_version()}.{WebKit2.get_micro_version()}")
'''


def webkit(page_path, width, height, out, folder):
    script = os.path.join(folder, "webkit_snapshot.py")
    with open(script, "w") as f:
        f.write(WEBKIT)
    env = dict(os.environ, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1", WEBKIT_DISABLE_COMPOSITING_MODE="1")
    subprocess.run(["xvfb-run", "-a", "/usr/bin/python3", script, "file://" + page_path, out, str(width), str(height)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240, env=env)
    return rgb(out) if os.path.exists(out) else None


def chromium(page_path, width, height, out):
    return viewer_check.screenshot("/usr/bin/chromium", page_path, width, height, out)


def cells(image, factor):
    """Each factor x factor block averaged (the picture's size from the output's)."""
    h, w = image.shape[0] // factor * factor, image.shape[1] // factor * factor
    return image[:h, :w].reshape(h // factor, factor, w // factor, factor, -1).mean(axis=(1, 3))


def resembles(result, picture1, picture2):
    """Which picture `result` shows, and the two correlations."""
    size = (result.shape[1], result.shape[0])
    p1 = luma(np.asarray(Image.open(picture1).convert("RGB").resize(size, Image.BOX)).astype(np.float64))
    p2 = luma(np.asarray(Image.open(picture2).convert("RGB").resize(size, Image.BOX)).astype(np.float64))
    seen = luma(result)
    c1, c2 = viewer_check.correlation(seen, p1), viewer_check.correlation(seen, p2)
    if c1 - c2 >= MARGIN:
        which = "picture 1"
    elif c2 - c1 >= MARGIN:
        which = "picture 2"
    else:
        which = "neither clearly"
    return which, c1, c2


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--duoglint", required=True)
    parser.add_argument("--dark", default="samples/night.png")
    parser.add_argument("--bright", default="samples/day.png")
    parser.add_argument("--readme", default="README.md")
    parser.add_argument("--keep")
    args = parser.parse_args()
    work = os.path.abspath(args.keep or tempfile.mkdtemp(prefix="duoglint-table-"))
    os.makedirs(work, exist_ok=True)
    try:
        files = {key: os.path.join(work, key + ".png") for key in ("output", "honoured", "ignored", "thumbnail")}
        subprocess.run([args.duoglint, args.dark, args.bright, "-o", files["output"], "--preview-honoured",
                        files["honoured"], "--preview-ignored", files["ignored"], "--preview-thumbnail",
                        files["thumbnail"], "--thumbnail-size", str(THUMBNAIL), "--force", "-q"], check=True)
        output = rgb(files["output"])
        height, width = output.shape[:2]
        previews = {key: rgb(files[key]) for key in ("honoured", "ignored", "thumbnail")}
        rows = []

        def add(viewer, how, result, preview_key, note=""):
            if result is None:
                rows.append((viewer, how, "did not run", "", note))
                return
            result = result[:previews[preview_key].shape[0], :previews[preview_key].shape[1]]
            if result.shape != previews[preview_key].shape:
                rows.append((viewer, how, "another size", "", note))
                return
            factor = 2 if preview_key != "thumbnail" else 1
            which, c1, c2 = resembles(cells(result, factor), args.dark, args.bright)
            difference = float(np.abs(result - previews[preview_key]).mean())
            rows.append((viewer, how, f"{which} ({c1:.2f} / {c2:.2f})",
                         f"{difference:.2f} from --preview-{preview_key}", note))

        output_page = page(work, "output.png", width, height)
        add("Chromium", "headless, the file at 100 %",
            chromium(output_page, width, height, os.path.join(work, "chromium.png")), "honoured")
        add("Firefox ESR", "headless, the file at 100 %",
            firefox(output_page, width, height, os.path.join(work, "firefox.png")), "honoured")
        add("WebKitGTK", "WebView snapshot under Xvfb, the file at 100 %",
            webkit(output_page, width, height, os.path.join(work, "webkit.png"), work), "honoured")

        def tool(name, command, out, preview_key, how):
            done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            if done.returncode != 0 or not os.path.exists(out):
                add(name, how, None, preview_key)
                return
            kept = viewer_check.gama_value(out) is not None
            note = ""
            if kept and preview_key == "thumbnail":
                # What a page showing that thumbnail shows.
                th, tw = rgb(out).shape[:2]
                shown = chromium(page(work, os.path.basename(out), tw, th), tw, th, out + ".chromium.png")
                level = f"{shown.mean():.0f}" if shown is not None else "?"
                note = f"keeps the gamma chunk: Chromium shows this thumbnail at mean level {level} of 255"
            elif kept:
                note = "keeps the gamma chunk"
            add(name, how, rgb(out), preview_key, note)

        size = str(THUMBNAIL)
        tool("libvips", ["vips", "copy", files["output"], os.path.join(work, "vips.png")],
             os.path.join(work, "vips.png"), "ignored", "vips copy")
        tool("libvips", ["vipsthumbnail", files["output"], "-s", size, "-o", os.path.join(work, "vipsthumb.png")],
             os.path.join(work, "vipsthumb.png"), "thumbnail", f"vipsthumbnail -s {size}")
        pillow_full, pillow_thumb = os.path.join(work, "pillow.png"), os.path.join(work, "pillowthumb.png")
        with Image.open(files["output"]) as image:
            image.load()
            image.save(pillow_full)
            thumb = image.copy()
        thumb.thumbnail((THUMBNAIL, THUMBNAIL))
        thumb.save(pillow_thumb)
        add("Pillow", "Image.open", rgb(pillow_full), "ignored")
        add("Pillow", f"Image.thumbnail(({size}, {size}))", rgb(pillow_thumb), "thumbnail")
        tool("ImageMagick", ["convert", files["output"], os.path.join(work, "im.png")], os.path.join(work, "im.png"),
             "ignored", "convert")
        tool("ImageMagick", ["convert", files["output"], "-thumbnail", f"{size}x{size}", os.path.join(work, "imthumb.png")],
             os.path.join(work, "imthumb.png"), "thumbnail", f"convert -thumbnail {size}x{size}")
        tool("ImageMagick", ["convert", files["output"], "-resize", f"{size}x{size}", os.path.join(work, "imresize.png")],
             os.path.join(work, "imresize.png"), "thumbnail", f"convert -resize {size}x{size}")
        tool("ffmpeg", ["ffmpeg", "-y", "-v", "error", "-i", files["output"], os.path.join(work, "ffmpeg.png")],
             os.path.join(work, "ffmpeg.png"), "ignored", "ffmpeg -i")
        thumb_w, thumb_h = previews["thumbnail"].shape[1], previews["thumbnail"].shape[0]
        tool("ffmpeg", ["ffmpeg", "-y", "-v", "error", "-i", files["output"], "-vf", f"scale={thumb_w}:{thumb_h}",
                        os.path.join(work, "ffmpegthumb.png")],
             os.path.join(work, "ffmpegthumb.png"), "thumbnail", f"ffmpeg -vf scale={thumb_w}:{thumb_h}")

        versions = [
            # Debian's wrapper script may say something of its own first.
            first_line(["/usr/bin/chromium", "--version"], "Chromium"),
            first_line(["firefox-esr", "--version"]),
            first_line(["/usr/bin/python3", "-c", WEBKIT_VERSION]),
            first_line(["vips", "--version"]),
            "Pillow " + Image.__version__,
            first_line(["convert", "-version"]).replace("Version: ", ""),
            " ".join(first_line(["ffmpeg", "-version"]).split()[:3]),
        ]
        lines = [
            BEGIN,
            f"Made by `make viewer-table` on {datetime.date.today().isoformat()} from `{args.dark}` and "
            f"`{args.bright}` at the defaults ({width}x{height} output); thumbnails {THUMBNAIL} pixels on the "
            "longer side. *Shows*: which picture the result resembles, with its correlation to picture 1 / "
            "picture 2 (cells averaged to the pictures' size); *difference*: mean absolute difference in levels "
            "from the preview of that kind. Versions: " + "; ".join(versions) + ".",
            "",
            "| Viewer | How | Shows | Difference | Note |",
            "|---|---|---|---|---|",
        ]
        lines += [f"| {' | '.join(row)} |" for row in rows]
        lines.append(END)
        table = "\n".join(lines)
        print(table)
        if args.readme:
            with open(args.readme) as f:
                readme = f.read()
            if BEGIN in readme and END in readme:
                readme = re.sub(re.escape(BEGIN) + ".*?" + re.escape(END), lambda _: table, readme, flags=re.S)
                with open(args.readme, "w") as f:
                    f.write(readme)
                print(f"written into {args.readme}")
            else:
                print(f"{args.readme} has no viewer-table markers; nothing written")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
