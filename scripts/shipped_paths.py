#!/usr/bin/python3
"""Finds folders of the build machine in shipped files: every file of each
zip and .deb (and any other file) named on the command line is read whole,
and each occurrence of a forbidden path (--path, any number of times, and
/tmp/) is printed with the text around it. Exits 1 when any is found.

    shipped_paths.py --path /home/me/duoglint --path ~/.cache/duoglint-deps FILE...
"""
import argparse
import io
import re
import subprocess
import sys
import tarfile
import zipfile


def members(path):
    """(name, bytes) of every file the artifact holds, or of itself."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                if not info.is_dir():
                    yield f"{path}:{info.filename}", archive.read(info)
    elif path.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], stdout=subprocess.PIPE, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            for info in archive.getmembers():
                if info.isfile():
                    yield f"{path}:{info.name}", archive.extractfile(info).read()
    else:
        with open(path, "rb") as file:
            yield path, file.read()


def context(data, at, length):
    """The printable run around a match, as strings(1) would show it."""
    start, end = at, at + length
    while start > 0 and 32 <= data[start - 1] < 127:
        start -= 1
    while end < len(data) and 32 <= data[end] < 127:
        end += 1
    return data[start:end].decode("ascii", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--path", action="append", default=[])
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    needles = [p.rstrip("/").encode() for p in args.path if p] + [b"/tmp/"]
    pattern = re.compile(b"|".join(re.escape(n) for n in needles))
    found = 0
    for path in args.files:
        for name, data in members(path):
            seen = set()
            for match in pattern.finditer(data):
                text = context(data, match.start(), len(match.group()))
                if text in seen:
                    continue
                seen.add(text)
                found += 1
                if found <= 40:
                    print(f"{name}: {text}")
    if found:
        print(f"{found} paths of the build machine in what is shipped")
        return 1
    print(f"no path of the build machine in {len(args.files)} artifacts")
    return 0


if __name__ == "__main__":
    sys.exit(main())
