# The web page: Debian's emscripten, with the libraries scripts/build-deps
# builds for it from Debian's source packages (its own "ports" download
# them, which a build here must not).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
get_filename_component(_duoglint_deps ${CMAKE_CURRENT_LIST_DIR}/../build/deps/wasm32-emscripten ABSOLUTE)
set(DUOGLINT_DEPS_PREFIX ${_duoglint_deps} CACHE PATH "Prefix of the libraries scripts/build-deps builds")
set(ZLIB_INCLUDE_DIR ${_duoglint_deps}/include CACHE PATH "")
set(ZLIB_LIBRARY ${_duoglint_deps}/lib/libz.a CACHE FILEPATH "")
# The core catches exceptions (a thread that cannot start, memory that runs
# out); emscripten leaves catching off unless asked.
# The SSE2 loops (the PNG row filters) compile to WebAssembly's 128-bit SIMD,
# which every browser the page supports runs.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions -msimd128 -msse2")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")
# The threaded core (the wasm-threads preset), for pages a browser isolates
# from other origins, where memory may be shared between workers.
if(DUOGLINT_WASM_THREADS)
    string(APPEND CMAKE_C_FLAGS_INIT " -pthread")
    string(APPEND CMAKE_CXX_FLAGS_INIT " -pthread")
    string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -pthread")
endif()
