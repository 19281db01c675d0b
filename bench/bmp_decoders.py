#!/usr/bin/python3
"""Which decoder reads each BMP of tests/formats as its definition says: the
candidates Debian ships (gdk-pixbuf, stb_image, ImageMagick, Pillow) against
the expected pixels in tests/formats/expected. Prints a table of the largest
difference per file and decoder ("exact", "off N", "refused") and how many
files each got exactly right. A measurement, not a test.

Needs (Debian): libgdk-pixbuf-2.0-dev, libstb-dev, gcc, imagemagick,
python3-pil, python3-numpy.
"""
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

FORMATS = Path(__file__).resolve().parent.parent / "tests" / "formats"

# Decodes argv[2] with gdk-pixbuf (argv[1] == "g") or stb_image ("s") and
# writes width, height and RGBA bytes to stdout.
HELPER = r"""
#include <stdio.h>
#include <string.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
int main(int argc, char** argv) {
    int w, h, n;
    if (argv[1][0] == 's') {
        unsigned char* p = stbi_load(argv[2], &w, &h, &n, 4);
        if (!p) return 1;
        printf("%d %d\n", w, h); fwrite(p, 1, (size_t)w * h * 4, stdout); return 0;
    }
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(argv[2], NULL);
    if (!pb) return 1;
    w = gdk_pixbuf_get_width(pb); h = gdk_pixbuf_get_height(pb);
    int c = gdk_pixbuf_get_n_channels(pb), s = gdk_pixbuf_get_rowstride(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    printf("%d %d\n", w, h);
    for (int y = 0; y < h; ++y) for (int x = 0; x < w; ++x) {
        const guchar* q = px + y * s + x * c;
        unsigned char o[4] = {q[0], q[1], q[2], c == 4 ? q[3] : 255};
        fwrite(o, 1, 4, stdout);
    }
    return 0;
}
"""


def helper_decoder(exe, which):
    def decode(path):
        out = subprocess.run([exe, which, str(path)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if out.returncode != 0:
            return None
        head, _, data = out.stdout.partition(b"\n")
        w, h = map(int, head.split())
        return np.frombuffer(data, np.uint8).reshape(h, w, 4)
    return decode


def magick(path):
    size = subprocess.run(["convert", str(path), "-format", "%w %h", "info:"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    out = subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    if size.returncode or out.returncode:
        return None
    w, h = map(int, size.stdout.split()[:2])
    return np.frombuffer(out.stdout, np.uint8).reshape(h, w, 4)


def pillow(path):
    try:
        return np.array(Image.open(path).convert("RGBA"))
    except Exception:
        return None


def main():
    with tempfile.TemporaryDirectory() as tmp:
        src, exe = Path(tmp) / "helper.c", Path(tmp) / "helper"
        src.write_text(HELPER)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gdk-pixbuf-2.0"], stdout=subprocess.PIPE,
                               check=True).stdout.split()
        subprocess.run(["gcc", "-O1", "-w", "-o", str(exe), str(src), *map(bytes.decode, flags), "-lm"], check=True)
        decoders = {"gdk-pixbuf": helper_decoder(str(exe), "g"), "stb_image": helper_decoder(str(exe), "s"),
                    "ImageMagick": magick, "Pillow": pillow}
        files = sorted(FORMATS.glob("bmp-*.bmp"))
        exact = {name: 0 for name in decoders}
        print("%-36s" % "file" + "".join("%13s" % name for name in decoders))
        for path in files:
            want = np.array(Image.open(FORMATS / "expected" / (path.stem + ".png")).convert("RGBA")).astype(int)
            row = "%-36s" % path.name
            for name, decode in decoders.items():
                got = decode(path)
                if got is None:
                    cell = "refused"
                elif got.shape != want.shape:
                    cell = "wrong size"
                else:
                    worst = int(np.abs(got.astype(int) - want).max())
                    cell = "exact" if worst == 0 else "off %d" % worst
                    exact[name] += worst == 0
                row += "%13s" % cell
            print(row)
        print("%-36s" % ("exactly right of %d" % len(files)) + "".join("%13d" % exact[name] for name in decoders))


if __name__ == "__main__":
    sys.exit(main())
