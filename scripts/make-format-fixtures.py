#!/usr/bin/python3
"""Writes tests/formats/ (the table of real-world encodings) and
tests/formats/expected/ (the pixels an independent decoder shows for each):
the work is done by the package in tests/formats/make/, a module per format.

Run once; the outputs are committed, so the tests need none of these tools.
Needs (Debian): python3-pil, python3-numpy, python3-png, imagemagick
(convert), gcc and libjpeg62-turbo-dev (for the one YCCK file, which no
tool here writes), libavif-bin (avifenc, avifdec), libheif-examples
(heif-enc, heif-convert), libjxl-tools (cjxl, djxl).
"""
import sys
from pathlib import Path

# No __pycache__ left among the fixtures.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "formats"))

import make  # noqa: E402

if __name__ == "__main__":
    sys.exit(make.main())
