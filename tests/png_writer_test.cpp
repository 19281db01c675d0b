/*
 * Tests the PNG writer by reading its output back with a reader built here from zlib's inflate and
 * the PNG filter rules, which shares nothing with the writer. Every test picture is a pure
 * function of pixel position, so a producer can fill any strip at any time and the expected RGBA
 * is recomputed directly. The tests cover bit-exact round trips with both deflate engines and many
 * thread counts and strip sizes, identical bytes for any thread count, the chunk layout, the order
 * and failure of producer calls, size limits, and file output that replaces the target only once
 * the new file is complete. When DUOGLINT_TEST_LIBPNG is defined, libpng reads the same files as a
 * second check.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "framework/strings.h"
#include "imaging/file_output.h"
#include "imaging/png_writer.h"

#ifdef DUOGLINT_TEST_LIBPNG
#include <png.h>
#endif

using namespace imaging;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Pictures the tests feed in, each pixel a function of its position.

enum class Content { Random, Flat, Photo };

// Used in trace messages. Any value other than Random or Flat reads as "photo".
const char* Name(Content content) {
    switch (content) {
    case Content::Random: return "random";
    case Content::Flat: return "flat";
    default: return "photo";
    }
}

// Scrambles a 64-bit value: it adds a constant, then applies two rounds of xor-shift and multiply.
// The result depends only on the input, so every position gets the same noise on every run and
// every build.
std::uint64_t Mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Blue, green, red, alpha of pixel (x, y).
std::array<std::uint8_t, 4> PixelBgra(Content content, int x, int y) {
    // y goes into the high 32 bits and x into the low 32, so each position has its own input. x is
    // cast to 32 bits first so it cannot spill into y's half.
    const std::uint64_t noise = Mix(static_cast<std::uint64_t>(y) << 32 | static_cast<std::uint32_t>(x));
    switch (content) {
    // All four bytes, alpha included, come from the noise, so a Random picture is almost never
    // fully opaque.
    case Content::Random:
        return {static_cast<std::uint8_t>(noise), static_cast<std::uint8_t>(noise >> 8),
                static_cast<std::uint8_t>(noise >> 16), static_cast<std::uint8_t>(noise >> 24)};
    case Content::Flat:
        return {0x10, 0x80, 0xF0, 0xFF};
    default: {
        // Smooth ramps with a little noise; the top-left of each 2 x 2 cell
        // dark, as in the interleaved output.
        const int n = static_cast<int>(noise % 5);
        const bool dark = x % 2 == 0 && y % 2 == 0;
        const int base = dark ? 8 : 0;
        const int scale = dark ? 8 : 1;
        return {static_cast<std::uint8_t>(base + (x / 3 + n) / scale), static_cast<std::uint8_t>(base + (y / 2 + n) / scale),
                static_cast<std::uint8_t>(base + ((x + y) / 5 + n) / scale), 0xFF};
    }
    }
}

// What the PNG must hold: the same pixels as red, green, blue, alpha.
std::vector<std::uint8_t> ExpectedRgba(Content content, int width, int height) {
    // Swaps blue and red while copying, because the reader's output is in R, G, B, A order.
    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto p = PixelBgra(content, x, y);
            rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return rgba;
}

// Fills exactly the rows it is asked for. It writes through strip.Row with rows counted from
// firstRow, so any padding past 4 * width in each row is left untouched. It never fails.
RowProducer ProducerOf(Content content) {
    return [content](int firstRow, int endRow, const PixelView& strip) {
        for (int y = firstRow; y < endRow; ++y) {
            std::uint8_t* row = strip.Row(y - firstRow);
            for (int x = 0; x < strip.width; ++x) {
                const auto p = PixelBgra(content, x, y);
                std::copy(p.begin(), p.end(), row + 4 * x);
            }
        }
        return true;
    };
}

// ---------------------------------------------------------------------------
// An independent reader: chunks, CRCs, the zlib stream and unfiltering.

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    // Reads a big-endian 32-bit value with no bounds check. Callers must make sure four bytes
    // exist at at.
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3]));
}

// CRC-32 bit by bit, as the PNG format states it.
std::uint32_t Crc32(const std::string& bytes) {
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // xored in only on those bits, without a branch.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<std::uint8_t>(ch);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Only the type and data are kept. The length and CRC are checked in ParseChunks and then dropped.
struct Chunk {
    std::string type;
    std::string data;
};

// The chunks after the signature, or nothing (with a test failure) when the
// signature, a length or a CRC is wrong or bytes follow IEND.
std::optional<std::vector<Chunk>> ParseChunks(const std::string& png) {
    // compare also fails for inputs shorter than 8 bytes, so a truncated file is reported as a bad
    // signature.
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    if (png.compare(0, 8, signature) != 0) {
        ADD_FAILURE() << "bad signature";
        return std::nullopt;
    }
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    while (at < png.size()) {
        // 12 bytes are the length, type and CRC fields that every chunk has, even an empty one.
        if (png.size() - at < 12) {
            ADD_FAILURE() << "truncated chunk at " << at;
            return std::nullopt;
        }
        const std::uint32_t length = BigEndian32(png, at);
        // PNG caps chunk lengths at 2^31 - 1. The subtraction cannot wrap, because at least 12
        // bytes were shown to remain.
        if (length > 0x7FFFFFFFu || png.size() - at - 12 < length) {
            ADD_FAILURE() << "chunk length " << length << " runs past the end";
            return std::nullopt;
        }
        Chunk chunk{png.substr(at + 4, 4), png.substr(at + 8, length)};
        // The CRC covers the type and the data, not the length field.
        if (Crc32(chunk.type + chunk.data) != BigEndian32(png, at + 8 + length)) {
            ADD_FAILURE() << "bad CRC on " << chunk.type;
            return std::nullopt;
        }
        at += 12 + length;
        chunks.push_back(std::move(chunk));
        // A stream that never reaches IEND passes here. The chunk-order check,
        // HasExactlyTheExpectedChunks, catches that case.
        if (chunks.back().type == "IEND" && at != png.size()) {
            ADD_FAILURE() << "bytes after IEND";
            return std::nullopt;
        }
    }
    return chunks;
}

// Inflates a whole zlib stream; nothing unless it ends exactly with the end
// of the data and its Adler-32 checks out (inflate verifies that).
std::optional<std::string> Inflate(const std::string& zlibData) {
    // Zero-initialising leaves zalloc, zfree and opaque null, so zlib uses its own allocator.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlibData.data()));
    stream.avail_in = static_cast<uInt>(zlibData.size());
    int rc = Z_OK;
    // Each pass drains up to 64 KiB of output. The loop ends on stream end, or on any other code
    // such as Z_BUF_ERROR when truncated input stops progress.
    while (rc == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    }
    // The stream must both end and use up every input byte, so data after the zlib stream counts
    // as a failure too.
    const bool complete = rc == Z_STREAM_END && stream.avail_in == 0;
    if (!complete) ADD_FAILURE() << "inflate: " << rc << " " << (stream.msg ? stream.msg : "") << ", " << stream.avail_in
                                 << " bytes left";
    inflateEnd(&stream);
    return complete ? std::optional<std::string>(out) : std::nullopt;
}

// Predicts from the left pixel (a), the pixel above (b) and the one above-left (c). It picks
// whichever is closest to a + b - c, with ties going to a, then b, then c. For example, a = 10, b
// = 20, c = 15 gives p = 15 and distances 5, 5 and 0, so c is chosen.
int PaethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

std::optional<std::vector<std::uint8_t>> Unfilter(const std::string& filtered, int width, int height) {
    // Only 8-bit RGBA is handled, so a pixel is 4 bytes. Each filtered row is one filter-type byte
    // followed by the row's bytes.
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(width);
    if (filtered.size() != (rowBytes + 1) * height) {
        ADD_FAILURE() << "inflated " << filtered.size() << " bytes for " << width << " x " << height;
        return std::nullopt;
    }
    std::vector<std::uint8_t> image(rowBytes * height);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(filtered.data()) + y * (rowBytes + 1);
        std::uint8_t* row = image.data() + y * rowBytes;
        const std::uint8_t* above = y > 0 ? row - rowBytes : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // a, b and c are the same channel of the neighbouring pixels, taken from rows already
            // reconstructed. Past the left edge or above the top row they are 0.
            const int a = i >= 4 ? row[i - 4] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= 4 ? above[i - 4] : 0;
            int predicted = 0;
            switch (in[0]) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            // The average is taken over ints, so a + b never overflows 8 bits before the halving.
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = PaethPredictor(a, b, c); break;
            default: ADD_FAILURE() << "filter type " << int(in[0]) << " on row " << y; return std::nullopt;
            }
            // The cast wraps the sum modulo 256, which undoes the filter's modulo-256 subtraction.
            row[i] = static_cast<std::uint8_t>(in[1 + i] + predicted);
        }
    }
    return image;
}

// gamma stays 0 when the file has no gAMA chunk of 4 bytes. chunkTypes lists every chunk in file
// order so that the layout can be checked.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::string> chunkTypes;
    std::uint32_t gamma = 0;
    std::vector<std::uint8_t> rgba;
};

// Takes the size from IHDR, expects the writer's fixed format, joins every IDAT in order into one
// zlib stream, then inflates and unfilters it. A later gAMA chunk overwrites an earlier one.
std::optional<Decoded> Decode(const std::string& png) {
    const auto chunks = ParseChunks(png);
    if (!chunks || chunks->empty() || (*chunks)[0].type != "IHDR" || (*chunks)[0].data.size() != 13) {
        ADD_FAILURE() << "no IHDR first";
        return std::nullopt;
    }
    Decoded decoded;
    const std::string& ihdr = (*chunks)[0].data;
    decoded.width = static_cast<int>(BigEndian32(ihdr, 0));
    decoded.height = static_cast<int>(BigEndian32(ihdr, 4));
    // Depth 8, RGBA, deflate, adaptive filters, not interlaced.
    EXPECT_EQ(ihdr.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
    std::string zlibData;
    for (const Chunk& chunk : *chunks) {
        decoded.chunkTypes.push_back(chunk.type);
        if (chunk.type == "IDAT") zlibData += chunk.data;
        if (chunk.type == "gAMA" && chunk.data.size() == 4) decoded.gamma = BigEndian32(chunk.data, 0);
    }
    // Fewer than 2 bytes cannot hold a zlib header. Nothing is returned, and the callers' ASSERT
    // on the result reports it.
    if (zlibData.size() < 2) return std::nullopt;
    const int cmf = static_cast<std::uint8_t>(zlibData[0]), flg = static_cast<std::uint8_t>(zlibData[1]);
    // The header must be the one the writer uses (0x78). As zlib requires, header * 256 + flags
    // must be a multiple of 31. The preset-dictionary bit must be clear.
    EXPECT_EQ(cmf, 0x78);
    EXPECT_EQ((cmf * 256 + flg) % 31, 0);
    EXPECT_EQ(flg & 0x20, 0) << "no preset dictionary may be announced";
    const auto filtered = Inflate(zlibData);
    if (!filtered) return std::nullopt;
    auto rgba = Unfilter(*filtered, decoded.width, decoded.height);
    if (!rgba) return std::nullopt;
    decoded.rgba = std::move(*rgba);
    return decoded;
}

// IHDR, gAMA (unless left out), one or more IDAT, IEND: nothing else, in
// that order.
bool HasExactlyTheExpectedChunks(const std::vector<std::string>& types, bool withGamma = true) {
    // With gamma, the data starts at index 2; without it, at index 1. Adding 2 requires at least
    // one IDAT plus IEND.
    const std::size_t firstData = withGamma ? 2 : 1;
    if (types.size() < firstData + 2 || types[0] != "IHDR" || types.back() != "IEND") return false;
    if (withGamma && types[1] != "gAMA") return false;
    // Everything between the header chunks and IEND must be IDAT, so a stray or misplaced chunk
    // fails the check.
    for (std::size_t i = firstData; i + 1 < types.size(); ++i)
        if (types[i] != "IDAT") return false;
    return true;
}

// On failure this records the error but still returns whatever png holds, which is usually empty.
// The Decode that follows then fails as well.
std::string EncodeOrFail(int width, int height, Content content, const PngWriteOptions& options) {
    std::string png;
    EXPECT_EQ(EncodePng(width, height, ProducerOf(content), options, &png), PngWriteResult::Ok);
    return png;
}

// Defaults to the gamma that the libpng test expects (45455) and to the ISA-L engine. The level is
// left at PngWriteOptions' default.
PngWriteOptions Options(int threads, int stripRows, std::uint32_t gamma = 45455,
                        DeflateEngine engine = DeflateEngine::Isal) {
    PngWriteOptions options;
    options.engine = engine;
    options.gamma = gamma;
    options.threads = threads;
    options.stripRows = stripRows;
    return options;
}

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
    int width;
    int height;
    int stripRows;  // 0: the writer's own choice
    Content content;
};

// The cases include single pixels, single rows and columns, one-row strips, and strip sizes that
// do not divide the height, such as 5 rows in strips of 2.
const RoundTripCase kRoundTrips[] = {
    {1, 1, 0, Content::Random},
    {3, 1, 0, Content::Random},
    {1, 7, 0, Content::Photo},
    {1, 7, 1, Content::Random},
    {5, 3, 2, Content::Photo},
    {17, 9, 4, Content::Random},
    {31, 64, 5, Content::Flat},
    // Rows wider than deflate's window: the history before a strip is part
    // of one row plus the row above it.
    {9001, 5, 2, Content::Photo},
    // Narrow rows: the history reaches back over many earlier strips, to
    // the top of the image.
    {3, 300, 1, Content::Flat},
    {7, 500, 3, Content::Photo},
    // The history starts part-way down, inside an earlier strip.
    {1000, 40, 3, Content::Photo},
    {1001, 40, 7, Content::Flat},
    // Several strips of the writer's own size.
    {701, 1200, 0, Content::Photo},
    {640, 1100, 0, Content::Random},
    {1500, 900, 0, Content::Flat},
};

// Every build has both engines, the Windows ones included (see
// EveryBuildHasBothEngines).
const DeflateEngine kEngines[] = {DeflateEngine::Isal, DeflateEngine::Zlib};

const char* Name(DeflateEngine engine) { return engine == DeflateEngine::Isal ? "ISA-L" : "zlib"; }

// The expected pixels are computed once per case. Every thread count must decode to exactly those
// pixels.
TEST(EncodePng, RoundTripsBitExactWhateverTheThreadCount) {
    for (const DeflateEngine engine : kEngines) {
        for (const RoundTripCase& c : kRoundTrips) {
            const std::vector<std::uint8_t> expected = ExpectedRgba(c.content, c.width, c.height);
            for (const int threads : {1, 2, 4}) {
                SCOPED_TRACE(testing::Message() << Name(engine) << ", " << c.width << " x " << c.height << " "
                                                << Name(c.content) << ", strip rows " << c.stripRows << ", threads "
                                                << threads);
                const auto decoded = Decode(
                    EncodeOrFail(c.width, c.height, c.content, Options(threads, c.stripRows, 45455, engine)));
                ASSERT_TRUE(decoded);
                EXPECT_EQ(decoded->width, c.width);
                EXPECT_EQ(decoded->height, c.height);
                EXPECT_TRUE(decoded->rgba == expected);
            }
        }
    }
}

// Thread count 0 is included too. Whatever the writer makes of 0, its output must match the
// single-thread bytes.
TEST(EncodePng, WritesTheSameBytesForAnyThreadCount) {
    for (const DeflateEngine engine : kEngines) {
        const std::string one = EncodeOrFail(333, 200, Content::Photo, Options(1, 9, 45455, engine));
        for (const int threads : {2, 3, 8, 0}) {
            EXPECT_TRUE(EncodeOrFail(333, 200, Content::Photo, Options(threads, 9, 45455, engine)) == one)
                << Name(engine) << ", " << threads << " threads";
        }
    }
}

// Without ISA-L a build quietly deflates with zlib when asked for it: the
// pictures are the same, only the time shows it, and the Windows programs
// take ten times as long. Asked for each engine's default, such a build
// writes the same deflate stream twice.
TEST(EncodePng, EveryBuildHasBothEngines) {
    // Returns all IDAT data joined together. The result is empty when the encode or the chunk
    // parse fails, which the ASSERT below catches for ISA-L.
    const auto deflateStream = [](DeflateEngine engine) {
        std::string stream;
        const auto chunks = ParseChunks(EncodeOrFail(333, 200, Content::Photo, Options(2, 9, 45455, engine)));
        if (chunks) {
            for (const Chunk& chunk : *chunks)
                if (chunk.type == "IDAT") stream += chunk.data;
        }
        // Past the zlib header, whose level field differs anyway.
        return stream.size() > 2 ? stream.substr(2) : std::string();
    };
    const std::string isal = deflateStream(DeflateEngine::Isal);
    ASSERT_FALSE(isal.empty());
    // Equal streams would mean the ISA-L request was served by zlib.
    EXPECT_TRUE(isal != deflateStream(DeflateEngine::Zlib)) << "ISA-L gave zlib's stream";
}

// -1 and 100 lie outside both engines' ranges and must still produce a readable file.
TEST(EncodePng, EveryLevelRoundTrips) {
    const std::vector<std::uint8_t> expected = ExpectedRgba(Content::Photo, 257, 90);
    for (const DeflateEngine engine : kEngines) {
        // Out-of-range levels are clamped to the engine's range.
        for (const int level : {-1, 0, 1, 2, 3, 4, 6, 9, 100}) {
            PngWriteOptions options = Options(2, 8, 45455, engine);
            options.level = level;
            const auto decoded = Decode(EncodeOrFail(257, 90, Content::Photo, options));
            ASSERT_TRUE(decoded) << Name(engine) << " level " << level;
            EXPECT_TRUE(decoded->rgba == expected) << Name(engine) << " level " << level;
        }
    }
}

TEST(EncodePng, StripsReferBackIntoEarlierStrips) {
    // Random rows repeating every second row: filtered, each row repeats the
    // one two above. One-row strips that could not refer back to it would
    // each cost the row's 4000 bytes.
    const RowProducer twoRandomRows = [](int firstRow, int endRow, const PixelView& strip) {
        for (int y = firstRow; y < endRow; ++y) {
            for (int x = 0; x < strip.width; ++x) {
                const auto p = PixelBgra(Content::Random, x, y % 2);
                std::copy(p.begin(), p.end(), strip.Row(y - firstRow) + 4 * x);
            }
        }
        return true;
    };
    for (const DeflateEngine engine : kEngines) {
        std::string png;
        ASSERT_EQ(EncodePng(1000, 400, twoRandomRows, Options(2, 1, 45455, engine), &png), PngWriteResult::Ok);
        // The bound is 3 * 4000 + 400 * 100 = 52,000 bytes: about three raw rows plus 100 bytes a
        // row. One-row strips that could not reach back would need roughly 400 * 4000 = 1.6 MB.
        EXPECT_LT(png.size(), 3 * 4000u + 400u * 100u) << Name(engine);
        const auto decoded = Decode(png);
        ASSERT_TRUE(decoded);
        std::vector<std::uint8_t> expected;
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 1000; ++x) {
                const auto p = PixelBgra(Content::Random, x, y % 2);
                expected.insert(expected.end(), {p[2], p[1], p[0], p[3]});
            }
        }
        EXPECT_TRUE(decoded->rgba == expected) << Name(engine);
    }
}

// ---------------------------------------------------------------------------
// File structure

TEST(EncodePng, WritesOnlyHeaderGammaDataAndEnd) {
    // The extreme values 1 and 0xFFFFFFFF must be written to gAMA exactly as given.
    const std::uint32_t gammas[] = {45455, 100000, 1, 2200, 0xFFFFFFFFu};
    for (const std::uint32_t gamma : gammas) {
        const auto decoded = Decode(EncodeOrFail(40, 30, Content::Photo, Options(2, 4, gamma)));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(HasExactlyTheExpectedChunks(decoded->chunkTypes)) << testing::PrintToString(decoded->chunkTypes);
        EXPECT_EQ(decoded->gamma, gamma);
    }
}

// Leaving gAMA out changes only the chunk list; the pixels must match those of the file written
// with gamma.
TEST(EncodePng, LeavesOutTheGammaChunkWhenAsked) {
    PngWriteOptions options = Options(2, 4, 2300);
    options.writeGamma = false;
    const auto decoded = Decode(EncodeOrFail(40, 30, Content::Photo, options));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(HasExactlyTheExpectedChunks(decoded->chunkTypes, false)) << testing::PrintToString(decoded->chunkTypes);
    const auto withGamma = Decode(EncodeOrFail(40, 30, Content::Photo, Options(2, 4, 2300)));
    ASSERT_TRUE(withGamma);
    EXPECT_EQ(decoded->rgba, withGamma->rgba);
}

// More than 4 chunk types means IHDR, gAMA, at least two IDAT chunks and IEND.
TEST(EncodePng, SplitsLargeDataIntoSeveralIdatChunks) {
    // Random pixels barely compress: about 3 MB of data.
    const auto decoded = Decode(EncodeOrFail(1024, 768, Content::Random, Options(2, 0)));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(HasExactlyTheExpectedChunks(decoded->chunkTypes));
    EXPECT_GT(decoded->chunkTypes.size(), 4u);
}

// ---------------------------------------------------------------------------
// The producer

TEST(EncodePng, AsksForEveryRowOnceInOrder) {
    // The cases are a single pixel, strips that leave a 1-row remainder, strips that divide the
    // height exactly, a strip size larger than the image, the writer's own strip size, and a very
    // wide row.
    const struct {
        int width;
        int height;
        int stripRows;
    } cases[] = {{1, 1, 0}, {4, 10, 3}, {4, 9, 3}, {2, 5, 100}, {300, 2000, 0}, {100000, 12, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", strip rows " << c.stripRows);
        int nextRow = 0;
        bool viewsRight = true;
        const RowProducer producer = [&](int firstRow, int endRow, const PixelView& strip) {
            // Each call must follow on from the previous one, be non-empty and stay within the
            // image, with a view sized to the strip and a stride that covers at least the row's
            // bytes.
            viewsRight = viewsRight && firstRow == nextRow && endRow > firstRow && endRow <= c.height &&
                         strip.width == c.width && strip.height == endRow - firstRow &&
                         strip.stride >= 4 * static_cast<std::ptrdiff_t>(c.width) && strip.data != nullptr;
            // When a strip size is given, every strip has exactly that many rows except possibly
            // the last.
            if (c.stripRows > 0) viewsRight = viewsRight && (endRow - firstRow == c.stripRows || endRow == c.height);
            nextRow = endRow;
            return true;
        };
        std::string png;
        EXPECT_EQ(EncodePng(c.width, c.height, producer, Options(3, c.stripRows), &png), PngWriteResult::Ok);
        EXPECT_TRUE(viewsRight);
        EXPECT_EQ(nextRow, c.height);
    }
}

// total is always 50, done rises strictly from report to report, and the last report is 50 of 50.
TEST(EncodePng, ReportsProgressUpToTheLastRow) {
    std::vector<std::pair<int, int>> reports;
    PngWriteOptions options = Options(2, 7);
    options.progress = [&](int done, int total) { reports.emplace_back(done, total); };
    std::string png;
    ASSERT_EQ(EncodePng(10, 50, ProducerOf(Content::Photo), options, &png), PngWriteResult::Ok);
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, 50);
        if (i > 0) {
            EXPECT_GT(reports[i].first, reports[i - 1].first);
        }
    }
    EXPECT_EQ(reports.back().first, 50);
}

// The producer fails on the strip that starts at row failingStrip * 10. With 4 threads as well, no
// strip may be requested after the failing one, the result must be ProducerFailed, and the output
// string must be emptied.
TEST(EncodePng, StopsWhenTheProducerFails) {
    // The failing strip: the first, one in the middle, the last (strips of
    // 10 rows out of 100).
    for (const int failingStrip : {0, 4, 9}) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "strip " << failingStrip << ", threads " << threads);
            int calls = 0;
            bool calledAfterFailure = false;
            const RowProducer producer = [&](int firstRow, int, const PixelView&) {
                calledAfterFailure = calledAfterFailure || calls > failingStrip;
                ++calls;
                return firstRow != failingStrip * 10;
            };
            std::string png = "left over";
            EXPECT_EQ(EncodePng(64, 100, producer, Options(threads, 10), &png), PngWriteResult::ProducerFailed);
            EXPECT_TRUE(png.empty());
            EXPECT_FALSE(calledAfterFailure);
        }
    }
}

// The cases are zero and negative sides, plus widths where 4 * width + 1 exceeds 31 bits:
// 536870912 * 4 + 1 = 2^31 + 1.
TEST(EncodePng, RefusesSizesThatCannotBeWritten) {
    const struct {
        int width;
        int height;
    } cases[] = {
        {0, 1}, {1, 0}, {0, 0}, {-1, 5}, {5, -1}, {INT_MIN, 1}, {1, INT_MIN},
        // A filtered row of 4 * width + 1 bytes must fit in 31 bits.
        {536870912, 1}, {INT_MAX, 1}, {INT_MAX / 2, 2},
    };
    for (const auto& c : cases) {
        bool called = false;
        // The assignment both sets called and returns true.
        const RowProducer producer = [&](int, int, const PixelView&) { return called = true; };
        std::string png = "left over";
        EXPECT_EQ(EncodePng(c.width, c.height, producer, Options(2, 0), &png), PngWriteResult::InvalidSize)
            << c.width << " x " << c.height;
        EXPECT_FALSE(called);
        EXPECT_TRUE(png.empty());
    }
}

// An empty RowProducer is reported as a producer failure.
TEST(EncodePng, FailsWithoutAProducer) {
    std::string png;
    EXPECT_EQ(EncodePng(4, 4, RowProducer(), Options(1, 0), &png), PngWriteResult::ProducerFailed);
}

#ifdef DUOGLINT_TEST_LIBPNG

// libpng, as a second reader of the same files.
struct LibpngReadResult {
    bool ok = false;
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_fixed_point gamma = 0;
    bool hasSrgb = false, hasIccp = false;
    std::vector<std::uint8_t> rgba;
};

LibpngReadResult ReadWithLibpng(const std::string& png) {
    LibpngReadResult result;
    // No error or warning callbacks are given, so libpng's errors longjmp back to the setjmp
    // below.
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    struct Source {
        const std::string* bytes;
        std::size_t at;
    } source{&png, 0};
    // The jump target is set before the first libpng call that can fail. On error, both structs
    // are destroyed and ok stays false.
    if (setjmp(png_jmpbuf(reader))) {
        png_destroy_read_struct(&reader, &info, nullptr);
        result.ok = false;
        return result;
    }
    // Serves bytes from the string. Reading past the end raises png_error, which longjmps to the
    // handler above.
    png_set_read_fn(reader, &source, [](png_structp p, png_bytep out, png_size_t size) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        if (s->bytes->size() - s->at < size) png_error(p, "read past the end");
        std::copy_n(s->bytes->data() + s->at, size, reinterpret_cast<char*>(out));
        s->at += size;
    });
    png_read_info(reader, info);
    result.width = png_get_image_width(reader, info);
    result.height = png_get_image_height(reader, info);
    result.bitDepth = png_get_bit_depth(reader, info);
    result.colorType = png_get_color_type(reader, info);
    result.interlace = png_get_interlace_type(reader, info);
    // gamma is left at 0 when the file has no gAMA chunk.
    png_get_gAMA_fixed(reader, info, &result.gamma);
    result.hasSrgb = png_get_valid(reader, info, PNG_INFO_sRGB) != 0;
    result.hasIccp = png_get_valid(reader, info, PNG_INFO_iCCP) != 0;
    // No transforms are set, so rows arrive as stored: 8-bit RGBA in the same layout as
    // ExpectedRgba.
    const std::size_t rowBytes = png_get_rowbytes(reader, info);
    result.rgba.resize(rowBytes * result.height);
    // The image is not interlaced, so one png_read_row per row reads the whole picture.
    for (std::uint32_t y = 0; y < result.height; ++y) png_read_row(reader, result.rgba.data() + y * rowBytes, nullptr);
    png_read_end(reader, nullptr);
    png_destroy_read_struct(&reader, &info, nullptr);
    result.ok = true;
    return result;
}

// Besides the pixels, libpng must see the default gamma and no sRGB or iCCP chunk.
TEST(EncodePng, LibpngReadsTheSamePixels) {
    const RoundTripCase cases[] = {
        {1, 1, 0, Content::Random},  {3, 1, 0, Content::Photo},    {1, 7, 2, Content::Random},
        {33, 65, 4, Content::Photo}, {1000, 40, 3, Content::Flat}, {701, 1200, 0, Content::Photo},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const LibpngReadResult read = ReadWithLibpng(EncodeOrFail(c.width, c.height, c.content, Options(2, c.stripRows)));
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(read.height, static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(read.bitDepth, 8);
        EXPECT_EQ(read.colorType, PNG_COLOR_TYPE_RGBA);
        EXPECT_EQ(read.interlace, PNG_INTERLACE_NONE);
        EXPECT_EQ(read.gamma, 45455);
        EXPECT_FALSE(read.hasSrgb);
        EXPECT_FALSE(read.hasIccp);
        EXPECT_TRUE(read.rgba == ExpectedRgba(c.content, c.width, c.height));
    }
}

#endif

// ---------------------------------------------------------------------------
// Files

class TemporaryFolder {
public:
    // Two random_device draws in the name keep concurrent test runs from sharing a folder.
    TemporaryFolder() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("duoglint-png-test-" + std::to_string(random()) + "-" +
                                             std::to_string(random()));
        fs::create_directories(path_);
    }
    // The error_code overload keeps the destructor from throwing if removal fails.
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }
    std::vector<fs::path> Files() const {
        std::vector<fs::path> files;
        // Only file names are collected, so tests compare them with bare names such as "out.png".
        for (const auto& entry : fs::directory_iterator(path_)) files.push_back(entry.path().filename());
        return files;
    }

private:
    fs::path path_;
};

// Reads the whole file as binary. A missing file gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Paths as the writer takes them. Outside Windows the file system's names
// are UTF-8, which std::filesystem only converts to wide under a UTF-8 locale.
std::wstring Wide(const fs::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return plinth::misc::FromUtf8(path.string());
#endif
}

// The inverse of Wide: on non-Windows systems it turns wide text back into a UTF-8 path.
fs::path FromWide(const std::wstring& path) {
#ifdef _WIN32
    return fs::path(path);
#else
    return fs::path(plinth::misc::ToUtf8(path));
#endif
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The file's bytes must equal EncodePng's output for the same options, and no temporary file may
// be left beside it.
TEST(WritePngFile, WritesWhatEncodePngMakes) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "out.png";
    const PngWriteOptions options = Options(2, 16);
    ASSERT_EQ(WritePngFile(Wide(target), 300, 100, ProducerOf(Content::Photo), options), PngWriteResult::Ok);
    EXPECT_TRUE(ReadFile(target) == EncodeOrFail(300, 100, Content::Photo, options));
    EXPECT_EQ(folder.Files(), std::vector<fs::path>{"out.png"});
}

// The producer runs while the file is being written. At each call it checks that the target still
// holds the old bytes and that the temporary file already exists.
TEST(WritePngFile, ReplacesAnExistingFileOnlyWhenComplete) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "out.png";
    WriteFile(target, "old picture");
    bool oldFileKeptWhileWriting = true;
    bool temporaryFileSeen = true;
    const RowProducer producer = [&](int firstRow, int endRow, const PixelView& strip) {
        oldFileKeptWhileWriting = oldFileKeptWhileWriting && ReadFile(target) == "old picture";
        temporaryFileSeen = temporaryFileSeen && fs::exists(FromWide(TemporaryPathFor(Wide(target))));
        return ProducerOf(Content::Photo)(firstRow, endRow, strip);
    };
    ASSERT_EQ(WritePngFile(Wide(target), 64, 64, producer, Options(2, 8)), PngWriteResult::Ok);
    EXPECT_TRUE(oldFileKeptWhileWriting);
    EXPECT_TRUE(temporaryFileSeen);
    const auto decoded = Decode(ReadFile(target));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->rgba == ExpectedRgba(Content::Photo, 64, 64));
    EXPECT_EQ(folder.Files(), std::vector<fs::path>{"out.png"});
}

// The producer fails from row 40 onward. The old file must survive and the temporary file must be
// gone, whatever the thread count.
TEST(WritePngFile, KeepsTheOldFileWhenTheProducerFailsMidway) {
    for (const int threads : {1, 3}) {
        TemporaryFolder folder;
        const fs::path target = folder.Path() / "out.png";
        WriteFile(target, "old picture");
        const RowProducer producer = [](int firstRow, int endRow, const PixelView& strip) {
            return firstRow < 40 && ProducerOf(Content::Random)(firstRow, endRow, strip);
        };
        EXPECT_EQ(WritePngFile(Wide(target), 500, 100, producer, Options(threads, 8)),
                  PngWriteResult::ProducerFailed);
        EXPECT_EQ(ReadFile(target), "old picture");
        EXPECT_EQ(folder.Files(), std::vector<fs::path>{"out.png"}) << threads << " threads";
    }
}

// When the folder is missing, the result is CannotCreate and nothing is left in the parent folder.
TEST(WritePngFile, CannotCreateInAMissingFolder) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "missing" / "out.png";
    EXPECT_EQ(WritePngFile(Wide(target), 8, 8, ProducerOf(Content::Flat), Options(1, 0)),
              PngWriteResult::CannotCreate);
    EXPECT_TRUE(folder.Files().empty());
}

// The size is checked before any file, temporary or final, is made.
TEST(WritePngFile, RefusesAnInvalidSizeWithoutCreatingAFile) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "out.png";
    EXPECT_EQ(WritePngFile(Wide(target), 0, 8, ProducerOf(Content::Flat), Options(1, 0)),
              PngWriteResult::InvalidSize);
    EXPECT_TRUE(folder.Files().empty());
}

// The temporary file must sit in the target's own folder, and its name must contain the target's
// name followed by ".duoglint-tmp-".
TEST(TemporaryPathFor, NamesAFileBesideTheTarget) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / u8"写真 1.png";
    const fs::path temporary = FromWide(TemporaryPathFor(Wide(target)));
    EXPECT_EQ(temporary.parent_path(), target.parent_path());
    EXPECT_NE(temporary.filename(), target.filename());
    EXPECT_NE(Wide(temporary.filename()).find(L"写真 1.png.duoglint-tmp-"), std::wstring::npos);
}

// The non-ASCII file name must appear in the folder exactly as given.
TEST(WritePngFile, WritesUnicodeNames) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / u8"写真 1.png";
    ASSERT_EQ(WritePngFile(Wide(target), 5, 5, ProducerOf(Content::Photo), Options(1, 0)), PngWriteResult::Ok);
    EXPECT_EQ(folder.Files(), std::vector<fs::path>{target.filename()});
}

#ifndef _WIN32

// Skipped when pngcheck is absent. With -q, an exit status of 0 means every check passed. The path
// is single-quoted for the shell.
TEST(WritePngFile, PassesPngcheck) {
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) GTEST_SKIP() << "pngcheck is not installed";
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "checked.png";
    ASSERT_EQ(WritePngFile(Wide(target), 1201, 900, ProducerOf(Content::Photo), Options(2, 0)),
              PngWriteResult::Ok);
    const std::string command = "pngcheck -q '" + target.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

#endif

}  // namespace
