#!/usr/bin/python3
"""BMP Suite (Jason Summers' test files: g/ good, q/ questionable), decoded
by each command-line tool named, against the reference pictures a browser's
own tests keep beside them, and the tools against each other.

    bmp_suite.py SUITE_FOLDER TOOL [TOOL...]

SUITE_FOLDER holds g/ and q/ with their reftest.list files ("== file.bmp
reference.png", optionally "fuzzy(0-N,...)" allowing N levels); a TOOL is a
duoglint program, run through scripts/wine-run when it ends in .exe. Each
picture is decoded as the formats table decodes them: composed with itself
at --fade2 255 into the preview of a viewer ignoring gamma, whose pixel
(2x + 1, 2y) is the decoded pixel (x, y). Colour is compared where the
reference is not transparent. Ends with "N passed, N failed": a good file
that a tool decodes otherwise than its reference (within the list's
allowance), or that two tools decode differently, fails; a questionable one
is reported either way.
"""
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

ROOT = Path(__file__).resolve().parent.parent
LINE = re.compile(r"^(?:fuzzy\((\d+)-(\d+),[^)]*\)\s+)?==\s+(\S+\.bmp)\s+(\S+\.png)")


def cases(folder):
    """(bmp, reference, allowed levels) of every comparison the list makes."""
    for line in (folder / "reftest.list").read_text().splitlines():
        match = LINE.match(line.strip())
        if match:
            yield folder / match.group(3), folder / match.group(4), int(match.group(2) or 0)


def decode(tool, picture, work):
    """The picture as `tool` decodes it, RGBA; or the tool's message."""
    shown = work / "shown.png"
    shown.unlink(missing_ok=True)
    # Two copies: the tool refuses one file as both pictures.
    for name in ("dark.bmp", "bright.bmp"):
        (work / name).write_bytes(picture.read_bytes())
    command = [str(tool), "-q", "dark.bmp", "bright.bmp", "--fade2", "255", "--preview-ignored", "shown.png"]
    if str(tool).endswith(".exe"):
        command = [str(ROOT / "scripts" / "wine-run")] + command
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work)
    if run.returncode != 0:
        return run.stderr.decode(errors="replace").strip() or f"exit {run.returncode}"
    preview = np.array(Image.open(shown).convert("RGBA"))
    return preview[0::2, 1::2]


def difference(decoded, reference):
    """The largest difference in a channel, colour only where the reference shows some."""
    if decoded.shape != reference.shape:
        return None
    d = np.abs(decoded.astype(int) - reference.astype(int))
    visible = reference[..., 3] > 0
    colour = d[..., :3][visible].max() if visible.any() else 0
    return int(max(colour, d[..., 3].max()))


def main():
    suite, tools = Path(sys.argv[1]), [Path(t).resolve() for t in sys.argv[2:]]
    passed = failed = 0
    with tempfile.TemporaryDirectory() as temporary:
        work = Path(temporary)
        for kind in ("g", "q"):
            for picture, reference_path, allowed in cases(suite / kind):
                reference = np.array(Image.open(reference_path).convert("RGBA"))
                results, decoded_by = [], []
                for tool in tools:
                    decoded = decode(tool, picture, work)
                    if isinstance(decoded, str):
                        results.append(f"{tool.name}: not decoded ({decoded})")
                        decoded_by.append(None)
                        continue
                    off = difference(decoded, reference)
                    results.append(f"{tool.name}: " + ("other size" if off is None else f"{off} levels off"))
                    decoded_by.append((decoded, off))
                as_reference = all(d is not None and d[1] is not None and d[1] <= allowed for d in decoded_by)
                alike = all(d is not None for d in decoded_by) and all(
                    np.array_equal(decoded_by[0][0], d[0]) for d in decoded_by[1:])
                good = as_reference and alike
                verdict = "ok" if good else ("FAILED" if kind == "g" else "differs")
                if kind == "g":
                    passed, failed = (passed + 1, failed) if good else (passed, failed + 1)
                print(f"{verdict:7} {kind}/{picture.name} (allowed {allowed}): " + "; ".join(results) +
                      ("" if alike else "; the tools differ"))
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
