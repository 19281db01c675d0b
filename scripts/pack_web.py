#!/usr/bin/env python3
"""Packs the web page into one folder of plain files:

    scripts/pack_web.py BUILD_TREE THREADS_TREE OUTPUT_FOLDER

BUILD_TREE is the `wasm` preset's tree (build/wasm), which holds the
core's script and WebAssembly (bin/duoglint-core.js, .wasm); THREADS_TREE
the `wasm-threads` preset's (build/wasm-threads), with the threaded core
(bin/duoglint-core-threads.js, .worker.js, .wasm). The folder gets
index.html, style.css, the page's scripts (texts.js, workers.js, previews.js,
app.js), core.js (the core's script, the worker's and the WebAssembly in one
file: a page opened from a folder may neither fetch a
file nor start a worker from one, so the worker is made from this text),
the threaded core's three files as they are (a page a browser isolates
from other origins is served, and its threads load them by address),
the manifest, the service worker and its icons. The same inputs give the
same bytes.
"""
import base64
import hashlib
import io
import json
import shutil
import sys
from pathlib import Path

from PIL import Image

ROOT = Path(__file__).resolve().parent.parent
WEB = ROOT / "web"
PAGE_FILES = ["index.html", "style.css", "texts.js", "workers.js", "previews.js", "app.js", "manifest.webmanifest"]
THREADED_CORE = ["duoglint-core-threads.js", "duoglint-core-threads.worker.js", "duoglint-core-threads.wasm"]


def core_js(tree):
    core = (tree / "bin" / "duoglint-core.js").read_text(encoding="utf-8")
    worker = (WEB / "worker.js").read_text(encoding="utf-8")
    wasm = (tree / "bin" / "duoglint-core.wasm").read_bytes()
    source = {"core": core, "worker": worker, "wasm": base64.b64encode(wasm).decode("ascii")}
    return ("// The page's core, made by scripts/pack_web.py from the WebAssembly build of\n"
            "// Duoglint's C++ (emscripten's script, web/worker.js, and the .wasm in base64).\n"
            "var DuoglintCoreSource = " + json.dumps(source, ensure_ascii=True) + ";\n")


# The dialog program's icon, at the sizes an installed web app asks for.
def icon_png(side):
    with Image.open(ROOT / "resources" / "duoglint.ico") as icon:
        icon.size = max(icon.info.get("sizes", [icon.size]))
        picture = icon.convert("RGBA").resize((side, side), Image.LANCZOS)
    out = io.BytesIO()
    picture.save(out, "PNG", optimize=True)
    return out.getvalue()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tree, threads_tree, output = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    files = {name: (WEB / name).read_bytes() for name in PAGE_FILES}
    files["core.js"] = core_js(tree).encode("utf-8")
    for name in THREADED_CORE:
        files[name] = (threads_tree / "bin" / name).read_bytes()
    files["icon-192.png"] = icon_png(192)
    files["icon-512.png"] = icon_png(512)
    build_id = hashlib.sha256(b"".join(files[name] for name in sorted(files))).hexdigest()[:16]
    cached = ["./"] + sorted(files)
    service_worker = (WEB / "sw.js").read_text(encoding="utf-8")
    service_worker = service_worker.replace("@BUILD_ID@", build_id).replace("@FILES@", json.dumps(cached))
    files["sw.js"] = service_worker.encode("utf-8")

    if output.exists():
        shutil.rmtree(output)
    output.mkdir(parents=True)
    for name, content in sorted(files.items()):
        (output / name).write_bytes(content)
    print(f"pack_web: {output} ({sum(len(c) for c in files.values())} bytes in {len(files)} files)")


if __name__ == "__main__":
    main()
