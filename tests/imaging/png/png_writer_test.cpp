// The PNG encoder and its chunks, read back by an independent reader and by
// libpng: the chunks it writes and nothing else, gAMA as asked, IDAT split,
// sizes refused, and MeasurePng counting what EncodePng makes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "imaging/png/png_writer.h"
#include "tests/support/png_decode.h"
#include "tests/support/png_writer_cases.h"

#ifdef DUOGLINT_TEST_LIBPNG
#include <png.h>
#endif

namespace {

using namespace imaging;
using namespace testsupport;

TEST(EncodePng, WritesOnlyHeaderGammaDataAndEnd) {
    const std::uint32_t gammas[] = {45455, 100000, 1, 2200, 0xFFFFFFFFu};
    for (const std::uint32_t gamma : gammas) {
        const auto decoded = DecodePng(EncodeOrFail(40, 30, Content::Photo, Options(2, 4, gamma)));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(HasExactlyTheExpectedChunks(decoded->chunkTypes)) << testing::PrintToString(decoded->chunkTypes);
        EXPECT_EQ(decoded->gamma, gamma);
    }
}

TEST(EncodePng, LeavesOutTheGammaChunkWhenAsked) {
    PngWriteOptions options = Options(2, 4, 2300);
    // With writeGamma off, only the chunk list may change: the decoded pixels must equal those of
    // the same image written with gAMA.
    options.writeGamma = false;
    const auto decoded = DecodePng(EncodeOrFail(40, 30, Content::Photo, options));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(HasExactlyTheExpectedChunks(decoded->chunkTypes, false)) << testing::PrintToString(decoded->chunkTypes);
    const auto withGamma = DecodePng(EncodeOrFail(40, 30, Content::Photo, Options(2, 4, 2300)));
    ASSERT_TRUE(withGamma);
    EXPECT_EQ(decoded->rgba, withGamma->rgba);
}

TEST(EncodePng, SplitsLargeDataIntoSeveralIdatChunks) {
    // Random pixels barely compress: about 3 MB of data.
    const auto decoded = DecodePng(EncodeOrFail(1024, 768, Content::Random, Options(2, 0)));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(HasExactlyTheExpectedChunks(decoded->chunkTypes));
    // With IHDR, gAMA and IEND already in the list and nothing unexpected allowed, more than four
    // chunk types means at least two IDAT chunks.
    EXPECT_GT(decoded->chunkTypes.size(), 4u);
}

struct SizeCase {
    int width;
    int height;
};

// These are zero, negative and INT_MIN dimensions, and widths whose filtered row overflows 31
// bits. For example, 4 * 536870912 + 1 is 2^31 + 1, and INT_MAX / 2 gives 4 * 1073741823 + 1 =
// 4294967293.
const SizeCase kUnwritableSizes[] = {
    {0, 1},
    {1, 0},
    {0, 0},
    {-1, 5},
    {5, -1},
    {INT_MIN, 1},
    {1, INT_MIN},
    // A filtered row of 4 * width + 1 bytes must fit in 31 bits.
    {536870912, 1},
    {INT_MAX, 1},
    {INT_MAX / 2, 2},
};

TEST(EncodePng, RefusesSizesThatCannotBeWritten) {
    for (const SizeCase& c : kUnwritableSizes) {
        bool called = false;
        // The producer only records that it ran, so a refusal must come before any row is asked
        // for.
        const RowProducer producer = [&](int, int, const PixelView&) { return called = true; };
        // The output starts out non-empty, so the test can see that a refusal clears it.
        std::string png = "left over";
        EXPECT_EQ(EncodePng(c.width, c.height, producer, Options(2, 0), &png), PngWriteResult::InvalidSize)
            << c.width << " x " << c.height;
        EXPECT_FALSE(called);
        EXPECT_TRUE(png.empty());
    }
}

TEST(EncodePng, FailsWithoutAProducer) {
    std::string png;
    // A valid size with an empty producer is reported as ProducerFailed, not as InvalidSize.
    EXPECT_EQ(EncodePng(4, 4, RowProducer(), Options(1, 0), &png), PngWriteResult::ProducerFailed);
}

// The default settings write, byte for byte, what the writer wrote before
// it had a second compression setting: sizes and CRC-32s recorded then, by
// that writer. ISA-L's assembly (the 64-bit builds) and its portable C (the
// 32-bit ones) compress differently, and the portable C differently again
// as mingw builds it.
TEST(EncodePng, FastCompressionWritesWhatItAlwaysHas) {
    struct Recorded {
        std::size_t size;
        std::uint32_t crc;
    };
    // Each file has three recorded results: sizes and CRC-32s over the whole encoded file, one per
    // build kind.
    const struct {
        int width;
        int height;
        Content content;
        int threads;
        Recorded x64, i386, win32;
    } kFiles[] = {
        {701, 1200, Content::Photo, 2, {1440019, 0x61dcb55f}, {1434341, 0xf9d90dfa}, {1434340, 0xac824aa3}},
        {333, 200, Content::Photo, 1, {110936, 0xfe306204}, {111002, 0x0910307a}, {111002, 0x8faa3e27}},
        {640, 1100, Content::Random, 3, {2817440, 0xaee4792a}, {2817445, 0x1986570f}, {2817445, 0x5dbade68}},
    };
    for (const auto& f : kFiles) {
#if defined(_WIN32) && !defined(_WIN64)
        const Recorded expected = f.win32;
#elif UINTPTR_MAX == 0xFFFFFFFFu
        const Recorded expected = f.i386;
#else
        const Recorded expected = f.x64;
#endif
        const std::string png = EncodeOrFail(f.width, f.height, f.content, Options(f.threads, 0));
        // This is zlib's crc32 with an initial value of 0, taken over every byte of the file. The
        // files here are under 3 MB, so the uInt length does not truncate.
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(png.data()), static_cast<uInt>(png.size())));
        EXPECT_EQ(png.size(), expected.size) << f.width << " x " << f.height;
        EXPECT_EQ(crc, expected.crc) << f.width << " x " << f.height;
    }
}

TEST(MeasurePng, CountsTheBytesEncodePngMakes) {
    const struct {
        int width;
        int height;
        Content content;
        bool writeGamma;
    } kCases[] = {{1, 1, Content::Flat, true}, {37, 19, Content::Photo, false}, {1024, 768, Content::Random, true}};
    for (const DeflateEngine engine : kEngines) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << Name(engine) << ", " << c.width << " x " << c.height);
            PngWriteOptions options = Options(2, 0, 45455, engine);
            options.writeGamma = c.writeGamma;
            std::uint64_t bytes = 0;
            ASSERT_EQ(MeasurePng(c.width, c.height, ProducerOf(c.content), options, &bytes), PngWriteResult::Ok);
            EXPECT_EQ(bytes, EncodeOrFail(c.width, c.height, c.content, options).size());
        }
    }
}

TEST(MeasurePng, CountsNothingWhenTheImageCannotBeWritten) {
    // The count starts at a nonzero value, so the test can see that MeasurePng resets it to 0 on
    // failure.
    std::uint64_t bytes = 12345;
    EXPECT_EQ(MeasurePng(0, 5, ProducerOf(Content::Flat), Options(1, 0), &bytes), PngWriteResult::InvalidSize);
    EXPECT_EQ(bytes, 0u);
    bytes = 12345;
    // The producer fails for the first strip starting at row 20 or later. With strips of 10 rows,
    // that is the third strip, so some bytes may already have been counted before the failure.
    const RowProducer failing = [](int firstRow, int, const PixelView&) { return firstRow < 20; };
    EXPECT_EQ(MeasurePng(64, 100, failing, Options(2, 10), &bytes), PngWriteResult::ProducerFailed);
    EXPECT_EQ(bytes, 0u);
}

#ifdef DUOGLINT_TEST_LIBPNG

// libpng, as a second reader of the same files.
struct LibpngReadResult {
    // These fields are filled in the order libpng reports them. ok is set to true only after every
    // row and the file's end have been read.
    bool ok = false;
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_fixed_point gamma = 0;
    bool hasSrgb = false, hasIccp = false;
    std::vector<std::uint8_t> rgba;
};

LibpngReadResult ReadWithLibpng(const std::string& png) {
    LibpngReadResult result;
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    struct Source {
        const std::string* bytes;
        std::size_t at;
    } source{&png, 0};
    // libpng jumps back here on any error, including the png_error raised by the read callback.
    // The structs are freed and ok is returned false; fields read before the error keep their
    // values.
    if (setjmp(png_jmpbuf(reader))) {
        png_destroy_read_struct(&reader, &info, nullptr);
        result.ok = false;
        return result;
    }
    // The lambda captures nothing, so it converts to the plain function pointer libpng takes. Its
    // position in the file lives in source, reached through the io pointer.
    png_set_read_fn(reader, &source, [](png_structp p, png_bytep out, png_size_t size) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        // at only advances after this check passes, so at never passes size and the subtraction
        // cannot wrap.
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
    // If the file has no gAMA chunk, the value stays at its default of 0, and the later check
    // against 45455 fails.
    png_get_gAMA_fixed(reader, info, &result.gamma);
    result.hasSrgb = png_get_valid(reader, info, PNG_INFO_sRGB) != 0;
    result.hasIccp = png_get_valid(reader, info, PNG_INFO_iCCP) != 0;
    // RGB rows come out as RGBA, alpha 255.
    if (result.colorType == PNG_COLOR_TYPE_RGB) png_set_add_alpha(reader, 0xFF, PNG_FILLER_AFTER);
    // The info has to be updated after png_set_add_alpha, so that the row size counts 4 bytes per
    // pixel for RGB files too.
    png_read_update_info(reader, info);
    const std::size_t rowBytes = png_get_rowbytes(reader, info);
    result.rgba.resize(rowBytes * result.height);
    for (std::uint32_t y = 0; y < result.height; ++y) png_read_row(reader, result.rgba.data() + y * rowBytes, nullptr);
    // Reading through to IEND makes libpng parse, and check, every chunk after the pixel data as
    // well.
    png_read_end(reader, nullptr);
    png_destroy_read_struct(&reader, &info, nullptr);
    result.ok = true;
    return result;
}

TEST(EncodePng, LibpngReadsTheSamePixels) {
    const struct {
        int width;
        int height;
        int stripRows;
        Content content;
    } cases[] = {
        {1, 1, 0, Content::Random},  {3, 1, 0, Content::Photo},    {1, 7, 2, Content::Random},
        {33, 65, 4, Content::Photo}, {1000, 40, 3, Content::Flat}, {701, 1200, 0, Content::Photo},
    };
    for (const PngCompression compression : {PngCompression::Fast, PngCompression::Best}) {
        for (const auto& c : cases) {
            const bool best = compression == PngCompression::Best;
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (best ? ", best" : ", fast"));
            // A strip row count of 0 leaves the strip size to the writer, as in the cases above.
            PngWriteOptions options = Options(2, c.stripRows);
            options.compression = compression;
            const LibpngReadResult read = ReadWithLibpng(EncodeOrFail(c.width, c.height, c.content, options));
            ASSERT_TRUE(read.ok);
            EXPECT_EQ(read.width, static_cast<std::uint32_t>(c.width));
            EXPECT_EQ(read.height, static_cast<std::uint32_t>(c.height));
            EXPECT_EQ(read.bitDepth, 8);
            // Best leaves out the alpha of opaque pictures: all but the random ones.
            const bool rgb = best && c.content != Content::Random;
            EXPECT_EQ(read.colorType, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA);
            EXPECT_EQ(read.interlace, PNG_INTERLACE_NONE);
            EXPECT_EQ(read.gamma, 45455);
            EXPECT_FALSE(read.hasSrgb);
            EXPECT_FALSE(read.hasIccp);
            // Because alpha 255 was added to RGB files, one RGBA comparison serves both color
            // types.
            EXPECT_TRUE(read.rgba == ExpectedRgba(c.content, c.width, c.height));
        }
    }
}

#endif

}  // namespace
