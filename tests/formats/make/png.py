"""PNG: every colour type at every depth it allows, written by pypng;
the same writer makes the sources the other formats' encoders read."""
import io
from pathlib import Path

import numpy as np
from PIL import Image

# Debian's python3-png; absolute, so not this module.
import png as pypng

from .pictures import ALPHA, GREY, GREY16, PHOTO, PHOTO16, RGBA, RGBA16, exif, grey_levels, quantise, stored_for
from .tools import OUT


def write_png(path, samples, depth, colour_type, palette=None, alpha=None, transparent=None, interlace=False,
              exif=None):
    """samples: H x W x channels array of raw sample values; palette: its
    RGB entries, and alpha each entry's (tRNS); transparent: the grey level
    or RGB triple that tRNS makes transparent. pypng filters no row (type 0)
    and writes one IDAT at zlib level 9."""
    h, w = samples.shape[:2]
    entries = None
    if palette is not None:
        entries = [tuple(int(v) for v in entry) for entry in palette]
        if alpha is not None:
            entries = [entry + (int(a),) for entry, a in zip(entries, alpha)]
    writer = pypng.Writer(w, h, greyscale=colour_type in (0, 4), alpha=colour_type in (4, 6), bitdepth=depth,
                          palette=entries, transparent=transparent, interlace=interlace, compression=9)
    out = io.BytesIO()
    writer.write(out, samples.reshape(h, -1).tolist())
    if exif is not None:
        # pypng writes no eXIf: added before the pixels, where cameras put it.
        chunks = list(pypng.Reader(bytes=out.getvalue()).chunks())
        chunks.insert(next(i for i, (kind, _) in enumerate(chunks) if kind == b"IDAT"), (b"eXIf", exif[6:]))
        out = io.BytesIO()
        pypng.write_chunks(out, chunks)
    Path(path).write_bytes(out.getvalue())


def write_pngs():
    photo = Image.fromarray(PHOTO, "RGB")
    f = lambda name: str(OUT / name)
    for depth in (1, 2, 4, 8):
        write_png(f("png-grey%d.png" % depth), grey_levels(depth), depth, 0)
    write_png(f("png-grey16.png"), GREY16, 16, 0)
    grey_key = int(np.bincount(GREY.reshape(-1)).argmax())
    write_png(f("png-grey8-trns.png"), GREY, 8, 0, transparent=grey_key)
    write_png(f("png-grey-alpha8.png"), np.dstack([GREY, ALPHA]), 8, 4)
    write_png(f("png-grey-alpha16.png"), np.dstack([GREY16, RGBA16[..., 3].astype(np.uint16)]), 16, 4)
    write_png(f("png-rgb8.png"), PHOTO, 8, 2)
    write_png(f("png-rgb16.png"), PHOTO16.astype(np.uint16), 16, 2)
    key = PHOTO[20, 3]
    write_png(f("png-rgb8-trns.png"), PHOTO, 8, 2, transparent=tuple(int(v) for v in key))
    write_png(f("png-rgba8.png"), RGBA, 8, 6)
    write_png(f("png-rgba16.png"), RGBA16.astype(np.uint16), 16, 6)
    write_png(f("png-rgba8-adam7.png"), RGBA, 8, 6, interlace=True)
    for depth in (1, 2, 4, 8):
        idx, pal, _ = quantise(PHOTO, 1 << depth)
        write_png(f("png-palette%d.png" % depth), idx, depth, 3, palette=pal)
    idx, pal, alpha = quantise(RGBA, 16)
    write_png(f("png-palette4-trns-adam7.png"), idx, 4, 3, palette=pal, alpha=alpha, interlace=True)
    idx, pal, alpha = quantise(RGBA, 256)
    write_png(f("png-palette8-trns.png"), idx, 8, 3, palette=pal, alpha=alpha)
    for o in range(1, 9):
        write_png(f("png-exif-orientation%d.png" % o), np.array(stored_for(photo, o)), 8, 2, exif=exif(o))
