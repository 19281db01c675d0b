// Speed and size of the PNG writer with each deflate engine and level, and
// with Best compression, on the benchmark picture. Plain C++ with no benchmark library, so the Windows
// builds can be timed the same way under Wine.
//
//   png_engine_timing [--threads=N] [--runs=N]
//
// MB/s counts the raw BGRA pixels (48 MB) over the wall time of a whole
// EncodePng call, the best of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "bench/photo_like.h"
#include "imaging/png/png_writer.h"

namespace {

struct Setting {
    imaging::DeflateEngine engine;
    const char* name;
    int level;
    imaging::PngCompression compression = imaging::PngCompression::Fast;
};

const Setting kSettings[] = {
    {imaging::DeflateEngine::Zlib, "zlib", 1},
    {imaging::DeflateEngine::Zlib, "zlib", 2},
    {imaging::DeflateEngine::Zlib, "zlib", 6},
    {imaging::DeflateEngine::Isal, "ISA-L", 0},
    {imaging::DeflateEngine::Isal, "ISA-L", 1},
    {imaging::DeflateEngine::Isal, "ISA-L", 2},
    {imaging::DeflateEngine::Isal, "ISA-L", 3},
    {imaging::DeflateEngine::Libdeflate, "libdfl", 6},
    {imaging::DeflateEngine::Libdeflate, "libdfl", 12},
    // Its own filters and engine; opaque, so RGB.
    {imaging::DeflateEngine::Libdeflate, "Best", 12, imaging::PngCompression::Best},
};

int IntFlag(int argc, char** argv, const char* name, int fallback) {
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0) return std::atoi(argv[i] + length);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = IntFlag(argc, argv, "--threads=", 2);
    const int runs = std::max(1, IntFlag(argc, argv, "--runs=", 3));
    const double rawMegabytes = 4.0 * bench::kWidth * bench::kHeight / 1e6;
    bench::PhotoLikeBgra();

    std::printf("%-6s %5s %7s %9s %8s  (%d threads, best of %d)\n", "engine", "level", "MB/s", "out MB", "ratio %",
                threads, runs);
    for (const Setting& setting : kSettings) {
        imaging::PngWriteOptions options;
        options.gamma = 45455;
        options.threads = threads;
        options.engine = setting.engine;
        options.level = setting.level;
        options.compression = setting.compression;
        std::string png;
        double best = std::numeric_limits<double>::infinity();
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const imaging::PngWriteResult result =
                imaging::EncodePng(bench::kWidth, bench::kHeight, bench::CopyPhotoLikeRows(), options, &png);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (result != imaging::PngWriteResult::Ok) {
                std::fprintf(stderr, "%s level %d: encoding failed\n", setting.name, setting.level);
                return 1;
            }
            best = std::min(best, took.count());
        }
        const double megabytes = static_cast<double>(png.size()) / 1e6;
        std::printf("%-6s %5d %7.0f %9.2f %8.2f\n", setting.name, setting.level, rawMegabytes / best, megabytes,
                    100.0 * megabytes / rawMegabytes);
    }
    return 0;
}
