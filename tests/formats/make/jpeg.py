"""JPEG as cameras, phones and editors write it; the YCCK file through
libjpeg itself, which no tool here writes."""
import subprocess
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

from .colour import icc_profile
from .pictures import GREY, H, PHOTO, W, exif, stored_for
from .tools import OUT


YCCK_WRITER = r"""
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>
/* Inverted CMYK on stdin (Adobe's convention), a YCCK JPEG on stdout. */
int main(int argc, char** argv) {
    int w = atoi(argv[1]), h = atoi(argv[2]);
    struct jpeg_compress_struct c; struct jpeg_error_mgr e;
    unsigned char* data = malloc((size_t)w * h * 4);
    if (fread(data, 1, (size_t)w * h * 4, stdin) != (size_t)w * h * 4) return 1;
    c.err = jpeg_std_error(&e); jpeg_create_compress(&c); jpeg_stdio_dest(&c, stdout);
    c.image_width = w; c.image_height = h; c.input_components = 4; c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c); jpeg_set_colorspace(&c, JCS_YCCK); jpeg_set_quality(&c, 92, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < h; ++y) { JSAMPROW row = data + (size_t)y * w * 4; jpeg_write_scanlines(&c, &row, 1); }
    jpeg_finish_compress(&c); jpeg_destroy_compress(&c); return 0;
}
"""


def cmyk_of(rgb):
    """Inks with real black (grey component replacement), as print files have."""
    f = rgb.astype(float) / 255
    k = 1 - f.max(axis=2)
    room = np.where(k < 1, 1 - k, 1)
    cmy = (1 - f - k[..., None]) / room[..., None]
    return np.clip(np.round(np.dstack([cmy, k]) * 255), 0, 255).astype(np.uint8)


def write_ycck(path, cmyk):
    with tempfile.TemporaryDirectory() as tmp:
        src, exe = Path(tmp) / "ycck.c", Path(tmp) / "ycck"
        src.write_text(YCCK_WRITER)
        subprocess.run(["gcc", "-O1", "-o", str(exe), str(src), "-ljpeg"], check=True)
        inverted = (255 - cmyk).tobytes()
        out = subprocess.run([str(exe), str(W), str(H)], input=inverted, stdout=subprocess.PIPE, check=True).stdout
    Path(path).write_bytes(out)


def write_jpegs():
    photo = Image.fromarray(PHOTO, "RGB")
    f = lambda name: str(OUT / name)
    photo.save(f("jpeg-baseline.jpg"), quality=90)
    photo.save(f("jpeg-progressive.jpg"), quality=90, progressive=True)
    photo.save(f("jpeg-444.jpg"), quality=90, subsampling=0)
    Image.fromarray(GREY, "L").save(f("jpeg-grey.jpg"), quality=90)
    cmyk = cmyk_of(PHOTO)
    Image.fromarray(cmyk, "CMYK").save(f("jpeg-cmyk-adobe.jpg"), quality=92)
    write_ycck(f("jpeg-ycck-adobe.jpg"), cmyk)
    profile = icc_profile()
    photo.save(f("jpeg-icc.jpg"), quality=90, subsampling=0, icc_profile=profile)
    for o in range(1, 9):
        stored_for(photo, o).save(f("jpeg-exif-orientation%d.jpg" % o), quality=90, exif=exif(o))
    stored_for(photo, 6).save(f("jpeg-exif-orientation6-motorola.jpg"), quality=90, exif=exif(6, big_endian=True))
