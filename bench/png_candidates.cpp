// The filter and deflate candidates for Best compression, measured on a real
// output: each row-filter rule optimizers use, deflated by libdeflate's
// strongest level in the writer's strips; each engine and level on the
// winning filters; and the writer itself, Fast and Best. Figures, not tests.
//
//   png_candidates FILE.png [--runs=N] [--zopfli]
//
// FILE.png is a duoglint output (bench/photo_budget.py leaves one in
// build/bench-photos). Times are one thread's, the median of the runs (the
// per-row brute force and zopfli run once). --zopfli adds zopfli's deflate at
// one iteration, about twenty times libdeflate's time.
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>
#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/png/png_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pixels stored four bytes each in R, G, B, A order, rows packed at width * 4 bytes.
struct Picture {
    int width = 0, height = 0;
    Bytes rgba;
};

// The stored samples as they are: libpng's low-level reader applies no gamma.
bool ReadPng(const char* path, Picture* picture) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to here; the structs are freed and the file closed
    // before reporting failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // The filler must be requested before png_read_update_info. An RGB file then reads as four
    // bytes a pixel, opaque, matching the RGBA buffer.
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    picture->width = static_cast<int>(png_get_image_width(png, info));
    picture->height = static_cast<int>(png_get_image_height(png, info));
    picture->rgba.resize(static_cast<std::size_t>(picture->width) * picture->height * 4);
    for (int y = 0; y < picture->height; ++y)
        png_read_row(png, &picture->rgba[std::size_t(y) * picture->width * 4], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// Returns the median of the sorted times; with an even count it takes the upper middle, e.g. index
// 2 of 4 runs.
double Seconds(const std::function<void()>& run, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Rows of `channels` bytes a pixel, filtered one at a time.
class Filtering {
public:
    // Keeps the first `channels` bytes of each RGBA pixel, so 3 drops alpha. At width 4000 that
    // gives 12000 bytes a row.
    Filtering(const Picture& picture, int channels)
        : channels_(channels), rowBytes_(std::size_t(channels) * picture.width) {
        for (std::size_t i = 0; i < picture.rgba.size(); i += 4)
            pixels_.insert(pixels_.end(), &picture.rgba[i], &picture.rgba[i] + channels);
        height_ = picture.height;
    }
    int Height() const { return height_; }
    // One extra byte for the filter type that leads each row.
    std::size_t FilteredRowBytes() const { return rowBytes_ + 1; }

    // Row y with filter `type` (0 None ... 4 Paeth), type byte first.
    void Filter(int y, int type, std::uint8_t* out) const {
        const std::uint8_t* x = &pixels_[y * rowBytes_];
        // The first row has no row above, so Up, Average and Paeth see zero there, as PNG defines.
        const std::uint8_t* b = y > 0 ? x - rowBytes_ : nullptr;
        const std::size_t bpp = static_cast<std::size_t>(channels_);
        *out++ = static_cast<std::uint8_t>(type);
        for (std::size_t i = 0; i < rowBytes_; ++i) {
            // a is the byte one pixel to the left, up the byte above, and c the byte above-left;
            // each is 0 where it falls outside the picture.
            const int a = i >= bpp ? x[i - bpp] : 0, up = b ? b[i] : 0, c = b && i >= bpp ? b[i - bpp] : 0;
            int predicted = 0;
            switch (type) {
            case 1: predicted = a; break;
            case 2: predicted = up; break;
            // Computed in int, so the sum cannot overflow a byte: a = 200 and up = 100 predict
            // 150.
            case 3: predicted = (a + up) / 2; break;
            case 4: {
                const int p = a + up - c, pa = std::abs(p - a), pb = std::abs(p - up), pc = std::abs(p - c);
                // Ties go to a, then up, then c. For a = 10, up = 20, c = 15: p = 15, pa = 5, pb =
                // 5, pc = 0, so c is chosen.
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
                break;
            }
            default: break;
            }
            // The cast wraps the difference modulo 256.
            out[i] = static_cast<std::uint8_t>(x[i] - predicted);
        }
    }

    // The whole picture, each row with the filter `choose` picks for it given
    // the rows filtered so far.
    Bytes Apply(const std::function<int(int y, const Bytes& sofar)>& choose) const {
        Bytes out;
        out.reserve(FilteredRowBytes() * height_);
        for (int y = 0; y < height_; ++y) {
            const std::size_t at = out.size();
            // The row's slot is added, zero-filled, before `choose` runs, so `sofar` already ends
            // with this row. ZlibSizeAfter subtracts one row for that reason.
            out.resize(at + FilteredRowBytes());
            Filter(y, choose(y, out), &out[at]);
        }
        return out;
    }

private:
    int channels_;
    std::size_t rowBytes_;
    int height_ = 0;
    Bytes pixels_;
};

// Among `types`, the filter whose row scores lowest.
int Least(const Filtering& f, int y, std::initializer_list<int> types,
          const std::function<double(const Bytes&)>& score) {
    Bytes row(f.FilteredRowBytes());
    // A strictly lower score is needed to win, so ties keep the earlier type in `types`.
    int best = 0;
    double bestScore = INFINITY;
    for (const int type : types) {
        f.Filter(y, type, row.data());
        const double s = score(row);
        if (s < bestScore) best = type, bestScore = s;
    }
    return best;
}

double SumOfMagnitudes(const Bytes& row) {
    double sum = 0;
    // Each byte is read as a signed residual, so 250 counts as 6. The type byte at index 0 is
    // skipped.
    for (std::size_t i = 1; i < row.size(); ++i) sum += row[i] < 128 ? row[i] : 256 - row[i];
    return sum;
}

double Entropy(const Bytes& row) {
    double counts[256] = {};
    // Counts every byte, type byte included, and returns the total Shannon bits. A row of
    // identical bytes scores 0.
    for (const std::uint8_t byte : row) counts[byte] += 1;
    double bits = 0;
    for (const double n : counts)
        if (n > 0) bits -= n * std::log2(n / static_cast<double>(row.size()));
    return bits;
}

// zlib level 6's size for the row after the last 32 KiB filtered so far.
std::function<double(const Bytes&)> ZlibSizeAfter(const Bytes& sofar, std::size_t rowBytes) {
    // `sofar` is captured by reference, so the scorer is only valid while Apply's buffer lives;
    // Least uses it at once.
    return [&sofar, rowBytes](const Bytes& row) {
        z_stream s{};
        // A window of -15 gives raw deflate with no zlib header, so only the compressed row is
        // measured.
        deflateInit2(&s, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        const std::size_t before = sofar.size() - rowBytes;
        // Uses up to 32 KiB of the rows before this one, deflate's window size, as the dictionary.
        // The first row has none.
        const std::size_t used = std::min<std::size_t>(before, 32768);
        if (used > 0) deflateSetDictionary(&s, &sofar[before - used], static_cast<uInt>(used));
        Bytes out(deflateBound(&s, static_cast<uLong>(row.size())));
        s.next_in = const_cast<Bytef*>(row.data());
        s.avail_in = static_cast<uInt>(row.size());
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        // A single Z_FINISH call is enough, because the output was sized by deflateBound.
        deflate(&s, Z_FINISH);
        const double size = static_cast<double>(out.size() - s.avail_out);
        deflateEnd(&s);
        return size;
    };
}

// libdeflate at `level` on strips of `stripRows` rows, as the writer cuts them.
std::size_t Libdeflate(const Bytes& filtered, std::size_t rowBytes, int stripRows, int level) {
    // Each strip is compressed on its own, so no match reaches across strips, and the sizes are
    // summed. The last strip may be shorter.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    const std::size_t strip = rowBytes * static_cast<std::size_t>(stripRows);
    Bytes out(libdeflate_deflate_compress_bound(compressor, strip));
    std::size_t total = 0;
    for (std::size_t at = 0; at < filtered.size(); at += strip) {
        total += libdeflate_deflate_compress(compressor, &filtered[at], std::min(strip, filtered.size() - at),
                                             out.data(), out.size());
    }
    libdeflate_free_compressor(compressor);
    return total;
}

std::size_t Zlib(const Bytes& filtered, int level) {
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    Bytes out(size);
    compress2(out.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), level);
    return size - 6;  // zlib's header and checksum: the deflate data only
}

std::size_t Zopfli(const Bytes& filtered) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    // Block type 2 is dynamic Huffman, and the final-block flag is set. zopfli allocates the
    // output, which is freed here once its size is read.
    options.numiterations = 1;
    unsigned char bit = 0, *out = nullptr;
    std::size_t size = 0;
    ZopfliDeflate(&options, 2, 1, filtered.data(), filtered.size(), &bit, &out, &size);
    std::free(out);
    return size;
}

// Runs the real encoder on one thread. The producer turns the stored RGBA rows back into the BGRA
// strips the writer asks for.
std::size_t Writer(const Picture& picture, imaging::PngCompression compression) {
    imaging::PngWriteOptions options;
    options.gamma = 2300;
    options.threads = 1;
    options.compression = compression;
    const imaging::RowProducer producer = [&](int firstRow, int endRow, const imaging::PixelView& strip) {
        for (int y = firstRow; y < endRow; ++y) {
            const std::uint8_t* rgba = &picture.rgba[std::size_t(y) * picture.width * 4];
            std::uint8_t* bgra = strip.Row(y - firstRow);
            for (int x = 0; x < picture.width; ++x, rgba += 4, bgra += 4) {
                bgra[0] = rgba[2], bgra[1] = rgba[1], bgra[2] = rgba[0], bgra[3] = rgba[3];
            }
        }
        return true;
    };
    std::string png;
    imaging::EncodePng(picture.width, picture.height, producer, options, &png);
    return png.size();
}

// Scans from argv[2] for the first argument starting with `name` and parses the rest: "--runs=5"
// gives 5. A non-number gives 0, which main raises to 1.
int IntFlag(int argc, char** argv, const char* name, int fallback) {
    for (int i = 2; i < argc; ++i)
        if (std::strncmp(argv[i], name, std::strlen(name)) == 0) return std::atoi(argv[i] + std::strlen(name));
    return fallback;
}

}  // namespace

// Each row filter rule, deflated as Best deflates; returns the rows
// filtered None, which the engines are compared on.
Bytes CompareFilters(const Picture& picture, const Filtering& rgb, int stripRows, int runs) {
    // An RGBA filtering, compared once under None, shows what keeping alpha costs.
    const Filtering rgba(picture, 4);
    const std::size_t rowBytes = rgb.FilteredRowBytes();
    struct Rule {
        const char* name;
        const Filtering* filtering;
        std::function<int(int, const Bytes&)> choose;
        int runs;
    };
    // A chooser that ignores the row and always returns one filter type.
    const auto fixed = [](int type) { return [type](int, const Bytes&) { return type; }; };
    const std::vector<Rule> rules = {
        {"None, RGBA", &rgba, fixed(0), runs},
        {"None", &rgb, fixed(0), runs},
        {"Sub", &rgb, fixed(1), runs},
        {"Up", &rgb, fixed(2), runs},
        {"Average", &rgb, fixed(3), runs},
        {"Paeth", &rgb, fixed(4), runs},
        {"least sum of None, Sub, Up", &rgb,
         [&](int y, const Bytes&) {
             return Least(rgb, y, {0, 1, 2}, SumOfMagnitudes);
         },
         runs},
        {"least sum of all five", &rgb,
         [&](int y, const Bytes&) {
             return Least(rgb, y, {0, 1, 2, 3, 4}, SumOfMagnitudes);
         },
         runs},
        {"least entropy of all five", &rgb,
         [&](int y, const Bytes&) {
             return Least(rgb, y, {0, 1, 2, 3, 4}, Entropy);
         },
         runs},
        {"least zlib size of all five", &rgb,
         [&](int y, const Bytes& sofar) {
             // Five trial deflates per row, each with a dictionary, so this rule is timed over a
             // single run.
             return Least(rgb, y, {0, 1, 2, 3, 4}, ZlibSizeAfter(sofar, rowBytes));
         },
         1},
        {"None; odd rows Sub", &rgb, [](int y, const Bytes&) { return y % 2; }, runs},
    };
    std::printf("\n%-36s %12s %9s %12s %9s\n", "filters (libdeflate 12, strips)", "deflated", "filter s", "",
                "deflate s");
    Bytes none;
    for (const Rule& rule : rules) {
        Bytes filtered;
        const double filterTime = Seconds([&] { filtered = rule.filtering->Apply(rule.choose); }, rule.runs);
        std::size_t size = 0;
        const double deflateTime =
            Seconds([&] { size = Libdeflate(filtered, rule.filtering->FilteredRowBytes(), stripRows, 12); }, runs);
        std::printf("%-36s %12zu %9.2f %12s %9.2f\n", rule.name, size, filterTime, "", deflateTime);
        // Keeps the RGB None rows for the engine comparison.
        if (std::string(rule.name) == "None") none = filtered;
    }

    return none;
}

// Each deflate engine and level considered, on the rows filtered None.
void CompareEngines(const Bytes& none, const Filtering& rgb, int stripRows, int runs, bool zopfli) {
    const std::size_t rowBytes = rgb.FilteredRowBytes();
    std::printf("\n%-36s %12s %9s\n", "engines (None)", "deflated", "seconds");
    for (const int level : {6, 9, 10, 11, 12}) {
        std::size_t size = 0;
        const double time = Seconds([&] { size = Libdeflate(none, rowBytes, stripRows, level); }, runs);
        std::printf("libdeflate %-25d %12zu %9.2f\n", level, size, time);
    }
    {
        std::size_t size = 0;
        // Strips as tall as the picture make a single compression call.
        const double time = Seconds([&] { size = Libdeflate(none, rowBytes, rgb.Height(), 12); }, runs);
        std::printf("%-36s %12zu %9.2f\n", "libdeflate 12, one piece", size, time);
    }
    // zlib compresses all the rows as one stream, without strips.
    for (const int level : {6, 9}) {
        std::size_t size = 0;
        const double time = Seconds([&] { size = Zlib(none, level); }, runs);
        std::printf("zlib %-31d %12zu %9.2f\n", level, size, time);
    }
    if (zopfli) {
        std::size_t size = 0;
        const double time = Seconds([&] { size = Zopfli(none); }, 1);
        std::printf("%-36s %12zu %9.2f\n", "zopfli, 1 iteration, one piece", size, time);
    }
}

// The writer itself, whole files, as the programs write them.
void CompareWriter(const Picture& picture, int runs) {
    std::printf("\n%-36s %12s %9s\n", "the writer, whole files", "bytes", "seconds");
    for (const imaging::PngCompression compression : {imaging::PngCompression::Fast, imaging::PngCompression::Best}) {
        std::size_t size = 0;
        const double time = Seconds([&] { size = Writer(picture, compression); }, runs);
        std::printf("%-36s %12zu %9.2f\n", compression == imaging::PngCompression::Fast ? "Fast" : "Best", size, time);
    }
}

int main(int argc, char** argv) {
    Picture picture;
    if (argc < 2 || !ReadPng(argv[1], &picture)) {
        std::fprintf(stderr, "usage: png_candidates FILE.png [--runs=N] [--zopfli]\n");
        return 2;
    }
    // Three runs unless --runs= says otherwise, and never fewer than one.
    const int runs = std::max(1, IntFlag(argc, argv, "--runs=", 3));
    // --zopfli is only recognised as the last argument.
    const bool zopfli = argc > 2 && std::string(argv[argc - 1]) == "--zopfli";
    bool opaque = true;
    // The picture counts as opaque only if every alpha byte, from index 3 in steps of 4, is 0xFF.
    for (std::size_t i = 3; i < picture.rgba.size(); i += 4) opaque = opaque && picture.rgba[i] == 0xFF;
    // The writer's strips: about 1 MiB of BGRA.
    const int stripRows = static_cast<int>(((1u << 20) + 4 * picture.width - 1) / (4 * picture.width));
    std::printf("%s: %d x %d, %s; one thread, median of %d runs\n", argv[1], picture.width, picture.height,
                opaque ? "opaque" : "not opaque", runs);

    // RGB for an opaque picture, as Best writes it.
    const Filtering rgb(picture, opaque ? 3 : 4);
    const Bytes none = CompareFilters(picture, rgb, stripRows, runs);
    CompareEngines(none, rgb, stripRows, runs, zopfli);
    CompareWriter(picture, runs);
    return 0;
}
