set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One self-contained .exe: no libgcc, libstdc++ or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
# zlib from libz-mingw-w64-dev linked in, not through zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
# Libraries Debian builds for Linux only: scripts/build-deps makes them from
# Debian's source packages into this prefix.
get_filename_component(_duoglint_deps ${CMAKE_CURRENT_LIST_DIR}/../build/deps/${MINGW_TRIPLE} ABSOLUTE)
set(DUOGLINT_DEPS_PREFIX ${_duoglint_deps} CACHE PATH "Prefix of the libraries scripts/build-deps builds")
