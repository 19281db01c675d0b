#!/bin/sh
# Installs the packages the build, the tests and the tools need:
#
#   scripts/setup.sh         everything (make test, make setup, make dist)
#   scripts/setup.sh --cli   only what building the command-line tool and
#                            checking its output need (make demo)
#
# Safe to run again: it only installs what is missing.
set -e

# The command-line tool: its build, its decoders, pngcheck for the demo.
CLI_PACKAGES="cmake ninja-build g++ make pkg-config
 libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libwebp-dev liblcms2-dev libavif-dev libheif-dev libjxl-dev
 zlib1g-dev libisal-dev libdeflate-dev libstb-dev libcli11-dev
 pngcheck"

# Everything else: the Windows, 32-bit and web builds, the tests and
# benchmarks, Wine, the browser checks, the browsers and thumbnailers the
# viewer table measures (Chromium, Firefox ESR and WebKitGTK through
# PyGObject; libvips, ImageMagick, ffmpeg), and what the release is made and
# checked with.
OTHER_PACKAGES="g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 libz-mingw-w64-dev
 gcc-multilib g++-multilib lib32z1-dev qemu-user
 googletest libgtest-dev libgmock-dev libbenchmark-dev
 dpkg-dev nasm meson git
 file imagemagick imagemagick-6.q16hdri python3-pil python3-numpy zopfli libzopfli-dev
 webp libavif-bin libheif-examples libjxl-tools
 wine wine32:i386 wine64 xvfb xauth x11-utils xdotool fonts-ipafont-gothic
 clang-14 libclang-rt-14-dev
 chromium firefox-esr emscripten gir1.2-webkit2-4.1 gir1.2-gtk-3.0 python3-gi python3-gi-cairo
 libvips-tools ffmpeg
 help2man lintian man-db mount"

case "${1:-}" in
    --cli) PACKAGES=$CLI_PACKAGES ;;
    "") PACKAGES="$CLI_PACKAGES $OTHER_PACKAGES" ;;
    *) echo "setup.sh: unknown argument $1 (--cli or nothing)" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

# The web page's browser tests run under node with packages from npm; a
# machine may have both from elsewhere than Debian (NodeSource's nodejs
# brings its own npm), so they are asked for by command.
if [ "${1:-}" != --cli ]; then
    command -v node >/dev/null 2>&1 || missing="$missing nodejs"
    command -v npm >/dev/null 2>&1 || missing="$missing npm"
fi

if [ -z "$missing" ]; then
    exit 0
fi

needs_i386=""
case "$missing" in *:i386*) needs_i386=yes ;; esac

if [ "$(id -u)" != 0 ]; then
    echo "Missing packages:$missing" >&2
    if [ -n "$needs_i386" ]; then
        echo "Run as root: dpkg --add-architecture i386 && apt-get update && apt-get install$missing" >&2
    else
        echo "Run as root: apt-get update && apt-get install$missing" >&2
    fi
    exit 1
fi

echo "Installing:$missing"
if [ -n "$needs_i386" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing >/tmp/duoglint-setup.log 2>&1 || {
    tail -30 /tmp/duoglint-setup.log >&2
    exit 1
}
