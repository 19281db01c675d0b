# The portable core as 32-bit x86 Linux code: the shipped Windows program's
# arithmetic (32-bit pointers and size_t, doubles through SSE2) where any
# x86-64 machine can run it, under qemu-i386, with or without the kernel's
# IA-32 support that 32-bit Wine needs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
# Static, so qemu needs no 32-bit loader or libraries from the host.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
# ISA-L's portable C, as the 32-bit Windows program uses it, from
# scripts/build-deps.
get_filename_component(_duoglint_deps ${CMAKE_CURRENT_LIST_DIR}/../build/deps/i386-linux-gnu ABSOLUTE)
set(DUOGLINT_DEPS_PREFIX ${_duoglint_deps} CACHE PATH "Prefix of the libraries scripts/build-deps builds")
