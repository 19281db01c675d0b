#!/bin/sh
# Installs every package the build, the tests and the tools need.
# Safe to run again: it only installs what is missing.
set -e

PACKAGES="cmake ninja-build g++ make pkg-config
 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 libz-mingw-w64-dev
 gcc-multilib g++-multilib lib32z1-dev qemu-user
 googletest libgtest-dev libgmock-dev libbenchmark-dev
 libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libwebp-dev liblcms2-dev libavif-dev libheif-dev libjxl-dev
 zlib1g-dev libisal-dev libdeflate-dev libstb-dev libcli11-dev
 dpkg-dev nasm meson
 file pngcheck imagemagick imagemagick-6.q16hdri python3-pil python3-numpy zopfli libzopfli-dev
 webp libavif-bin libheif-examples libjxl-tools
 wine wine32:i386 wine64 xvfb xauth x11-utils xdotool fonts-ipafont-gothic
 clang-14 libclang-rt-14-dev
 chromium"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" != 0 ]; then
    echo "Missing packages:$missing" >&2
    echo "Run as root: dpkg --add-architecture i386 && apt-get update && apt-get install$missing" >&2
    exit 1
fi

echo "Installing:$missing"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing >/tmp/duoglint-setup.log 2>&1 || {
    tail -30 /tmp/duoglint-setup.log >&2
    exit 1
}
