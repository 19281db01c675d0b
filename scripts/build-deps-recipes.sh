# The recipes of scripts/build-deps, which sources this file: how each
# library is built for each target. A library's cache key holds the text of
# its recipe and of the helpers it uses (declare -f), not this file's, so
# moving a recipe here or there builds nothing again.
# ---------------------------------------------------------------------------
# Recipes: build_PACKAGE TARGET SOURCE WORK PREFIX installs one static
# library with its headers (and pkg-config file) into PREFIX.

build_libisal() {
    local target=$1 src=$2 work=$3 prefix=$4 args=()
    # ISA-L's mingw settings expect yasm; nasm assembles the same files.
    # unaligned.h knows byte swaps for 64-bit mingw only: without the
    # builtins named here, 32-bit mingw would call functions that do not exist.
    # Its makefile adds CFLAGS_<compiler> to every compilation: the prefix map.
    case "$target" in
        x86_64-w64-mingw32)
            args=(arch=mingw host_cpu=x86_64 AS=nasm CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar
                  "CFLAGS_x86_64-w64-mingw32-gcc-posix=$prefix_map") ;;
        i686-w64-mingw32)
            args=(arch=noarch CC=i686-w64-mingw32-gcc-posix AR=i686-w64-mingw32-ar "CFLAGS_noarch=-msse2 -mfpmath=sse"
                  "CFLAGS_i686-w64-mingw32-gcc-posix=$prefix_map"
                  "D=isal_bswap16=__builtin_bswap16 isal_bswap32=__builtin_bswap32 isal_bswap64=__builtin_bswap64") ;;
        i386-linux-gnu)
            args=(arch=noarch CC=gcc AR=ar "CFLAGS_noarch=-m32 -msse2 -mfpmath=sse" "CFLAGS_gcc=$prefix_map") ;;
    esac
    mkdir -p "$prefix/lib" "$prefix/include/isa-l"
    logged "$work/build.log" make -C "$src" -f Makefile.unx -j2 units=igzip "${args[@]}" \
        O="$work/obj" lib_name="$work/libisal.a" lib
    # A call to an undeclared function links only by luck; it is a fault here.
    if grep -q "implicit declaration" "$work/build.log"; then
        grep "implicit declaration" "$work/build.log" | sort -u >&2
        exit 1
    fi
    install -m 644 "$work/libisal.a" "$prefix/lib/"
    install -m 644 "$src"/include/{igzip_lib.h,crc.h,crc64.h,types.h} "$prefix/include/isa-l/"
}

build_libdeflate() {
    local target=$1 src=$2 work=$3 prefix=$4 ar=ar library=libdeflate.a
    # For mingw its Makefile names the static library libdeflatestatic.lib;
    # it cannot derive the archiver from a compiler named *-gcc-posix.
    case "$target" in
        *-w64-mingw32) ar=$target-ar library=libdeflatestatic.lib ;;
    esac
    logged "$work/build.log" make -C "$src" -j2 CC="$(compiler_for "$target")" AR="$ar" \
        CFLAGS="$(cflags_for "$target")" DISABLE_SHARED=1 "$library"
    mkdir -p "$prefix/lib" "$prefix/include"
    install -m 644 "$src/$library" "$prefix/lib/libdeflate.a"
    install -m 644 "$src/libdeflate.h" "$prefix/include/"
}

build_lcms2() {
    local target=$1 src=$2 work=$3 prefix=$4
    mkdir -p "$work/obj"
    # The library alone: the utilities would want libjpeg and libtiff.
    (cd "$work/obj" && logged "$work/build.log" "$src/configure" --host="$target" --prefix="$prefix" \
        --disable-shared --enable-static --without-jpeg --without-tiff --without-zlib \
        CC="$(compiler_for "$target")" CFLAGS="$(cflags_for "$target")")
    logged "$work/build.log" make -C "$work/obj/src" -j2 install
    logged "$work/build.log" make -C "$work/obj/include" install
    logged "$work/build.log" make -C "$work/obj" install-pkgconfigDATA
}

build_libwebp() {
    local target=$1 src=$2 work=$3 prefix=$4
    write_cmake_toolchain "$target" "" "$work/toolchain.cmake"
    logged "$work/build.log" cmake -S "$src" -B "$work/obj" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_C_FLAGS="$(cflags_for "$target")" -DBUILD_SHARED_LIBS=OFF \
        -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
        -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
        -DWEBP_BUILD_EXTRAS=OFF -DWEBP_USE_THREAD=ON
    logged "$work/build.log" cmake --build "$work/obj" -j2
    logged "$work/build.log" cmake --install "$work/obj"
}

build_dav1d() {
    local target=$1 src=$2 work=$3 prefix=$4 cpu_family cpu flag c_args=""
    case "$target" in
        x86_64-w64-mingw32) cpu_family=x86_64 cpu=x86_64 ;;
        i686-w64-mingw32) cpu_family=x86 cpu=i686 ;;
    esac
    for flag in $(cflags_for "$target"); do c_args+="${c_args:+, }'$flag'"; done
    cat >"$work/cross.ini" <<EOF
[binaries]
c = '$target-gcc-posix'
ar = '$target-ar'
strip = '$target-strip'
windres = '$target-windres'
nasm = 'nasm'

[host_machine]
system = 'windows'
cpu_family = '$cpu_family'
cpu = '$cpu'
endian = 'little'

[built-in options]
c_args = [$c_args]
EOF
    # The library alone, 8- and 10/12-bit, with its assembly. Its log would
    # go to stderr, which the programs keep for their own messages.
    logged "$work/build.log" meson setup "$work/obj" "$src" --cross-file "$work/cross.ini" --prefix="$prefix" \
        --libdir=lib --buildtype=release --default-library=static \
        -Denable_tools=false -Denable_tests=false -Denable_examples=false -Denable_docs=false \
        -Dlogging=false -Dxxhash_muxer=disabled
    logged "$work/build.log" ninja -C "$work/obj" -j2 install
}

build_libheif() {
    local target=$1 src=$2 work=$3 prefix=$4 dav1d=$5
    write_cmake_toolchain "$target" "$dav1d" "$work/toolchain.cmake"
    # dav1d only, built in. pkg-config is kept away from the host's
    # libraries: it would find their gdk-pixbuf and build a loader for it.
    PKG_CONFIG_LIBDIR="$work/no-pkgconfig" logged "$work/build.log" cmake -S "$src" -B "$work/obj" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_C_FLAGS="$(cflags_for "$target")" -DCMAKE_CXX_FLAGS="$(cflags_for "$target")" \
        -DBUILD_SHARED_LIBS=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_EXAMPLES=OFF \
        -DWITH_DAV1D=ON -DWITH_DAV1D_PLUGIN=OFF \
        -DDAV1D_INCLUDE_DIR="$dav1d/include" -DDAV1D_LIBRARY="$dav1d/lib/libdav1d.a" \
        -DWITH_LIBDE265=OFF -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF \
        -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF -DWITH_DEFLATE_HEADER_COMPRESSION=OFF
    if ! grep -q "Compiling 'dav1d' as built-in backend" "$work/build.log"; then
        echo "build-deps: libheif's configuration left dav1d out" >&2
        exit 1
    fi
    logged "$work/build.log" cmake --build "$work/obj" -j2
    logged "$work/build.log" cmake --install "$work/obj"
}

# ---------------------------------------------------------------------------
# Recipes for the web page, wasm32-emscripten: wasm_build_PACKAGE, called
# like build_PACKAGE. Debian's emscripten cannot use its own "ports" (they
# download), so every library comes from the same source package as the
# Linux tool's, built as portable C: no SIMD, no assembly. They are compiled
# for shared memory (-pthread), which the page's threaded core needs; its
# single-threaded core links the same objects.

# Debian's emscripten runs on Debian's python, not another python3 earlier
# on PATH (a version manager's shim costs a second on each of its calls).
export EMSDK_PYTHON=/usr/bin/python3

recipe_for() {
    if [ "$1" = wasm32-emscripten ]; then echo "wasm_build_$2"; else echo "build_$2"; fi
}

wasm_cflags() { echo "-O2 -pthread $prefix_map"; }

# Compiles C files (relative to $src) into one static library, for the
# libraries whose build systems want the host's tools or options we leave
# out.
wasm_compile_archive() {
    local src=$1 work=$2 library=$3 flags=$4 file object objects=()
    shift 4
    mkdir -p "$work/obj"
    for file in "$@"; do
        object="$work/obj/$(echo "$file" | tr / _).o"
        # shellcheck disable=SC2086
        logged "$work/build.log" emcc $(wasm_cflags) $flags -c "$src/$file" -o "$object"
        objects+=("$object")
    done
    logged "$work/build.log" emar rcs "$work/$library" "${objects[@]}"
}

# CMake through emscripten's toolchain file, static, the tools left out.
# Emscripten's check_type_size runs a test program under node with an option
# node 20 no longer has, whose exit code 9 it takes for the size: the sizes
# the libraries ask about are given as wasm32 has them.
wasm_cmake() {
    local src=$1 work=$2 prefix=$3
    shift 3
    logged "$work/build.log" emcmake cmake -S "$src" -B "$work/obj" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS="$(wasm_cflags)" -DBUILD_SHARED_LIBS=OFF "$@"
    logged "$work/build.log" cmake --build "$work/obj" -j2
    logged "$work/build.log" cmake --install "$work/obj"
}

wasm_build_libisal() {
    local target=$1 src=$2 work=$3 prefix=$4
    # WebAssembly checks every call's signature, so prototypes in its
    # portable C that do not match their functions (the level-3 wrapper's
    # result, adler32's length) stop the link here.
    patch -s -d "$src" -p1 <"$root/scripts/patches/$target/libisal-portable-prototypes.patch"
    # The 32-bit builds' portable C: its multiplying hash, not SSE 4.2's
    # crc32 (which would change every file it writes).
    logged "$work/build.log" make -C "$src" -f Makefile.unx -j2 units=igzip arch=noarch CC=emcc AR=emar \
        "CFLAGS_noarch=$(wasm_cflags)" O="$work/obj" lib_name="$work/libisal.a" lib
    if grep -q "implicit declaration" "$work/build.log"; then
        grep "implicit declaration" "$work/build.log" | sort -u >&2
        exit 1
    fi
    mkdir -p "$prefix/lib" "$prefix/include/isa-l"
    install -m 644 "$work/libisal.a" "$prefix/lib/"
    install -m 644 "$src"/include/{igzip_lib.h,crc.h,crc64.h,types.h} "$prefix/include/isa-l/"
}

wasm_build_libdeflate() {
    local target=$1 src=$2 work=$3 prefix=$4
    logged "$work/build.log" make -C "$src" -j2 CC=emcc AR=emar CFLAGS="$(wasm_cflags)" DISABLE_SHARED=1 libdeflate.a
    mkdir -p "$prefix/lib" "$prefix/include"
    install -m 644 "$src/libdeflate.a" "$prefix/lib/"
    install -m 644 "$src/libdeflate.h" "$prefix/include/"
}

wasm_build_zlib() {
    local target=$1 src=$2 work=$3 prefix=$4
    wasm_compile_archive "$src" "$work" libz.a "-DHAVE_UNISTD_H -DHAVE_STDARG_H" adler32.c compress.c crc32.c \
        deflate.c gzclose.c gzlib.c gzread.c gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c \
        zutil.c
    mkdir -p "$prefix/lib" "$prefix/include"
    install -m 644 "$work/libz.a" "$prefix/lib/"
    install -m 644 "$src/zlib.h" "$prefix/include/"
    # What zlib's configure does to zconf.h, so that every user of the
    # header sees the types the library was compiled with (z_off_t is off_t).
    sed -e '/^#ifdef HAVE_UNISTD_H.* may be/s/def HAVE_UNISTD_H\(.*\) may be/ 1\1 was/' \
        -e '/^#ifdef HAVE_STDARG_H.* may be/s/def HAVE_STDARG_H\(.*\) may be/ 1\1 was/' \
        "$src/zconf.h" >"$prefix/include/zconf.h"
}

wasm_build_libpng1.6() {
    local target=$1 src=$2 work=$3 prefix=$4 zlib=$5
    # The settings libpng ships for builds without its configure script.
    cp "$src/scripts/pnglibconf.h.prebuilt" "$src/pnglibconf.h"
    wasm_compile_archive "$src" "$work" libpng16.a "-I$zlib/include" png.c pngerror.c pngget.c pngmem.c \
        pngpread.c pngread.c pngrio.c pngrtran.c pngrutil.c pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c \
        pngwutil.c
    mkdir -p "$prefix/lib" "$prefix/include"
    install -m 644 "$work/libpng16.a" "$prefix/lib/"
    install -m 644 "$src/png.h" "$src/pngconf.h" "$src/pnglibconf.h" "$prefix/include/"
}

wasm_build_libjpeg-turbo() {
    local target=$1 src=$2 work=$3 prefix=$4
    # Its SIMD is x86 and Arm assembly; the C code decodes the same pixels.
    # The library alone: its tools would take longer than it does. BUILD
    # would be the day it is built, in the library's version text.
    logged "$work/build.log" emcmake cmake -S "$src" -B "$work/obj" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="$(wasm_cflags)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
        -DWITH_JAVA=OFF -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4 \
        -DBUILD="$(cd "$src" && dpkg-parsechangelog -S Version)"
    logged "$work/build.log" cmake --build "$work/obj" -j2 --target jpeg-static
    mkdir -p "$prefix/lib" "$prefix/include"
    install -m 644 "$work/obj/libjpeg.a" "$prefix/lib/"
    install -m 644 "$src"/{jpeglib.h,jerror.h,jmorecfg.h} "$work/obj/jconfig.h" "$prefix/include/"
}

wasm_build_giflib() {
    local target=$1 src=$2 work=$3 prefix=$4
    wasm_compile_archive "$src" "$work" libgif.a "" dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c \
        gif_hash.c openbsd-reallocarray.c
    mkdir -p "$prefix/lib" "$prefix/include"
    install -m 644 "$work/libgif.a" "$prefix/lib/"
    install -m 644 "$src/gif_lib.h" "$prefix/include/"
}

wasm_build_tiff() {
    local target=$1 src=$2 work=$3 prefix=$4 zlib=$5 jpeg=$6
    # Deflate, LZW, PackBits and JPEG; not the rarer codecs Debian's links
    # (LZMA, Zstandard, WebP, JBIG, LERC).
    wasm_cmake "$src" "$work" "$prefix" -DCMAKE_INSTALL_LIBDIR=lib -Dtiff-tools=OFF -Dtiff-tests=OFF \
        -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF -Djpeg=ON -Dzlib=ON -Dlibdeflate=OFF -Dpixarlog=OFF \
        -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Djpeg12=OFF -DHAVE_SIZEOF_SIZE_T=TRUE -DSIZEOF_SIZE_T=4 \
        -DZLIB_INCLUDE_DIR="$zlib/include" -DZLIB_LIBRARY="$zlib/lib/libz.a" \
        -DJPEG_INCLUDE_DIR="$jpeg/include" -DJPEG_LIBRARY="$jpeg/lib/libjpeg.a"
}

wasm_build_libwebp() {
    local target=$1 src=$2 work=$3 prefix=$4 file decoder=()
    # The decoder and the demuxer alone, from the files libwebp's own
    # Makefiles put in them, without CMake's checks (each a run of emcc);
    # their SSE2, NEON and MIPS variants compile to nothing here.
    for file in "$src"/src/dec/*.c; do decoder+=("src/dec/$(basename "$file")"); done
    decoder+=(src/dsp/{alpha_processing,cpu,dec,dec_clip_tables,filters,lossless,rescaler,upsampling,yuv}.c
        src/utils/{bit_reader_utils,color_cache_utils,filters_utils,huffman_utils,quant_levels_dec_utils}.c
        src/utils/{random_utils,rescaler_utils,thread_utils,utils}.c)
    wasm_compile_archive "$src" "$work" libwebp.a "-I$src" "${decoder[@]}"
    wasm_compile_archive "$src" "$work" libwebpdemux.a "-I$src" src/demux/demux.c src/demux/anim_decode.c
    mkdir -p "$prefix/lib" "$prefix/include/webp"
    install -m 644 "$work/libwebp.a" "$work/libwebpdemux.a" "$prefix/lib/"
    install -m 644 "$src"/src/webp/{decode.h,demux.h,mux_types.h,types.h} "$prefix/include/webp/"
}

wasm_build_lcms2() {
    local target=$1 src=$2 work=$3 prefix=$4 file files=()
    for file in "$src"/src/*.c; do files+=("src/$(basename "$file")"); done
    wasm_compile_archive "$src" "$work" liblcms2.a "-I$src/include" "${files[@]}"
    mkdir -p "$prefix/lib" "$prefix/include"
    install -m 644 "$work/liblcms2.a" "$prefix/lib/"
    install -m 644 "$src/include/lcms2.h" "$src/include/lcms2_plugin.h" "$prefix/include/"
}
