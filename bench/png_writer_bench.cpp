// Encoding speed and size of the PNG writer, with each deflate engine, against
// libpng's defaults, on a picture shaped like the product's output.
//
//   png_writer_bench [--write-sample=FILE] [benchmark flags]
//
// --write-sample writes the picture through the writer first, so other
// encoders can be timed on exactly the same pixels.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/photo_like.h"
#include "framework/strings.h"
#include "imaging/png/png_writer.h"

namespace {

using bench::kHeight;
using bench::kWidth;
using bench::PhotoLikeBgra;

// Throughput is counted in raw BGRA bytes (width times height times 4), not PNG bytes, so engines
// producing different sizes are compared on the same work; for example, a 12 MB output from 48 MB
// of pixels gives a ratio of 25.
void Report(benchmark::State& state, std::size_t outputBytes) {
    const double raw = static_cast<double>(kWidth) * kHeight * 4;
    // Multiplying by the iteration count lets the library turn this total into bytes per second of
    // measured time.
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * raw));
    // outputBytes is whatever the last iteration left in the string, reported in decimal
    // megabytes.
    state.counters["out_MB"] = static_cast<double>(outputBytes) / 1e6;
    state.counters["ratio_%"] = 100.0 * static_cast<double>(outputBytes) / raw;
}

// Arguments: threads, engine (0 ISA-L, 1 zlib), level (-1: the engine's
// default).
void BM_EncodePng(benchmark::State& state) {
    // Called outside the timed loop, so any work it does is not timed; its result is not used
    // here.
    PhotoLikeBgra();
    imaging::PngWriteOptions options;
    options.gamma = 45455;
    options.threads = static_cast<int>(state.range(0));
    // Any value of range(1) other than 0 selects zlib, which is why the argument is named "zlib".
    options.engine = state.range(1) == 0 ? imaging::DeflateEngine::Isal : imaging::DeflateEngine::Zlib;
    // -1 is passed straight through to the writer, which treats it as the engine's default.
    options.level = static_cast<int>(state.range(2));
    std::string png;
    // CopyPhotoLikeRows runs inside each iteration, so producing the rows is part of the time
    // measured.
    for (auto _ : state) {
        if (imaging::EncodePng(kWidth, kHeight, bench::CopyPhotoLikeRows(), options, &png) !=
            imaging::PngWriteResult::Ok) {
            // Leaving the function after skipping also keeps Report from posting counters for a
            // failed run.
            state.SkipWithError("encoding failed");
            return;
        }
        benchmark::DoNotOptimize(png.data());
    }
    Report(state, png.size());
}
// Real time is used because the encoder may run several threads, whose work the calling thread's
// CPU time would not show; Iterations(2) fixes the run count instead of letting the library choose
// it.
BENCHMARK(BM_EncodePng)
    ->ArgNames({"threads", "zlib", "level"})
    ->Args({1, 0, -1})
    ->Args({2, 0, -1})
    ->Args({2, 0, 0})
    ->Args({2, 0, 2})
    ->Args({2, 0, 3})
    ->Args({1, 1, 6})
    ->Args({2, 1, 6})
    ->Args({2, 1, 1})
    ->Args({2, 1, 2})
    ->Args({2, 1, 3})
    ->Args({2, 1, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// libpng with every setting left at its default, fed the same BGRA rows.
void BM_LibpngDefault(benchmark::State& state) {
    const std::vector<std::uint8_t>& image = PhotoLikeBgra();
    std::string png;
    for (auto _ : state) {
        // Cleared each iteration so the string holds exactly one PNG, and the size reported is
        // that of one file.
        png.clear();
        png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(writer);
        // libpng jumps back here on any error; the write struct is destroyed before the benchmark
        // is skipped.
        if (setjmp(png_jmpbuf(writer))) {
            png_destroy_write_struct(&writer, &info);
            state.SkipWithError("libpng failed");
            return;
        }
        // Every chunk libpng emits is appended to the string reached through the io pointer; no
        // flush function is given.
        png_set_write_fn(
            writer, &png,
            [](png_structp p, png_bytep data, png_size_t size) {
                static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), size);
            },
            nullptr);
        // Eight-bit RGBA matches the four bytes per pixel of the source rows.
        png_set_IHDR(writer, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The same fixed-point value the writer is given in options.gamma, so both files carry the
        // same gamma.
        png_set_gAMA_fixed(writer, info, 45455);
        png_write_info(writer, info);
        // Set after png_write_info, this swaps blue and red as each row is written, so BGRA rows
        // come out as RGBA.
        png_set_bgr(writer);
        for (int y = 0; y < kHeight; ++y)
            png_write_row(writer, image.data() + static_cast<std::size_t>(y) * kWidth * 4);
        png_write_end(writer, nullptr);
        png_destroy_write_struct(&writer, &info);
        benchmark::DoNotOptimize(png.data());
    }
    Report(state, png.size());
}
// One iteration, since libpng's defaults are much slower than the tuned writer.
BENCHMARK(BM_LibpngDefault)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Each --write-sample argument is handled here and left out of rest, so the benchmark library
    // never sees it; argv[0] is kept because i starts at 0.
    const std::string flag = "--write-sample=";
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0) {
            imaging::PngWriteOptions options;
            options.gamma = 45455;
            // The sample is written with default options apart from gamma; the UTF-8 argument is
            // converted to a path first.
            const auto result = imaging::WritePngFile(plinth::misc::FromUtf8(argv[i] + flag.size()), kWidth, kHeight,
                                                      bench::CopyPhotoLikeRows(), options);
            if (result != imaging::PngWriteResult::Ok) {
                std::fprintf(stderr, "cannot write %s\n", argv[i] + flag.size());
                return 1;
            }
            continue;
        }
        rest.push_back(argv[i]);
    }
    // Passed by pointer because Initialize may remove the flags it consumes.
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
