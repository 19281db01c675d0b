// The header probe on hand-made file starts, from memory and from disk (under
// Wine on the Windows build, where it guards GDI+).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "imaging/decode/header_probe.h"
#include "imaging/size_limits.h"
#include "tests/support/crafted_headers.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace crafted;
using imaging::FileFormat;
using imaging::HeaderVerdict;

// Short names for the three verdicts keep each kCases row readable.
constexpr auto kSized = HeaderVerdict::Sized;
constexpr auto kBroken = HeaderVerdict::Broken;
constexpr auto kUnknown = HeaderVerdict::Unknown;

// Width and height default to zero and are compared only for kSized rows (see ExpectProbed), so
// Broken and Unknown rows leave them out.
struct ProbeCase {
    const char* name;
    std::string bytes;
    HeaderVerdict verdict;
    FileFormat format;
    // 64-bit so that claims beyond int32 fit: PNG's 0xFFFFFFFF and the BMP height 2147483648,
    // which is the negation of INT32_MIN, must come back positive.
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// substr clamps, so a keep past the end returns the whole string.
std::string Cut(const std::string& bytes, std::size_t keep) { return bytes.substr(0, keep); }

// A JPEG marker segment with `length` counting itself.
std::string Segment(int marker, const std::string& payload) {
    // The length covers the payload and its own two bytes but not the marker: Segment(0xC4, 29
    // bytes) gives FF C4 00 1F and then the payload, since 31 = 29 + 2.
    return Bytes({0xFF, marker}) + Be16(static_cast<std::uint32_t>(payload.size() + 2)) + payload;
}

// TIFF entries: tag, type, count 1, value in the entry's last four bytes.
std::string TiffLe(int tag, int type, std::uint32_t value) {
    // A 12-byte entry: tag 2, type 2, count 4, value 4. A SHORT (type 3) fills the first two value
    // bytes and zeroes the rest. Big-endian, 37 as a SHORT is 00 25 00 00 but as a LONG it is 00
    // 00 00 25, which the big-endian SHORT row depends on.
    return Le16(tag) + Le16(type) + Le32(1) + (type == 3 ? Le16(value) + Le16(0) : Le32(value));
}
std::string TiffBe(int tag, int type, std::uint32_t value) {
    return Be16(tag) + Be16(type) + Be32(1) + (type == 3 ? Be16(value) + Be16(0) : Be32(value));
}
// A BigTIFF entry is 20 bytes, with an 8-byte count and an 8-byte value field. A SHORT takes the
// first two value bytes, and other types such as LONG8 (16) take all eight.
std::string BigTiffLe(int tag, int type, std::uint64_t value) {
    const std::string inEntry = type == 3 ? Le16(std::uint32_t(value)) + std::string(6, '\0') : Le64(value);
    return Le16(tag) + Le16(type) + Le64(1) + inEntry;
}

std::string Riff(const std::string& chunks) {
    // The RIFF size counts "WEBP" and the chunks but not the first 8 bytes. Riff(Vp8x(3, 2)) holds
    // an 18-byte chunk, so its size is 22 and the file is 30 bytes.
    return "RIFF" + Le32(std::uint32_t(4 + chunks.size())) + "WEBP" + chunks;
}
// A four-character type, the data's length as 32-bit little-endian, then the data.
std::string Chunk(const char* type, const std::string& data) { return type + Le32(std::uint32_t(data.size())) + data; }
// Key frame tag, start code, sides whose top two bits are scaling, not size.
std::string Vp8(std::uint32_t width, std::uint32_t height) {
    const std::string frameStart = Bytes({0x50, 0x02, 0x00, 0x9D, 0x01, 0x2A});
    // 6 start bytes + 2 + 2 + 8 zero bytes make an 18-byte payload, the same length as the row
    // that lacks the start code.
    return Chunk("VP8 ", frameStart + Le16(width) + Le16(height) + std::string(8, '\0'));
}
std::string Vp8l(std::uint32_t width, std::uint32_t height) {
    // A 0x2F signature byte, then width-1 and height-1 as 14-bit fields in one 32-bit word.
    // Vp8l(16384, 1) stores 0x3FFF | 0 << 14, so 16384 is the widest the field holds.
    return Chunk("VP8L", Bytes({0x2F}) + Le32((width - 1) | (height - 1) << 14));
}
std::string Vp8x(std::uint32_t width, std::uint32_t height) {
    // Four bytes, then canvas width-1 and height-1 in 24 bits each; Vp8x(1 << 24, 1 << 24) stores
    // 0xFFFFFF, the largest value.
    return Chunk("VP8X", Bytes({0x10, 0, 0, 0}) + Le24(width - 1) + Le24(height - 1));
}

// The explicit length keeps the payload's zero bytes; the segment's length field reads 16.
const std::string kApp0 = Segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
// The content is filler; the probe is expected to step over the segment by its length field, 31,
// and reach the frame.
const std::string kDht = Segment(0xC4, std::string(29, '\x01'));

// A classic TIFF with its first IFD right after the header.
std::string LittleTiff(const std::string& entries, int count) {
    // The 8-byte header points to offset 8, so the IFD follows at once. Count must match the
    // entries passed, and the trailing zero ends the IFD chain. Cutting to 20 bytes leaves header
    // 8 + count 2 + 10 bytes of the first 12-byte entry.
    return "II*" + std::string(1, '\0') + Le32(8) + Le16(count) + entries + Le32(0);
}
std::string BigEndianTiff(const std::string& entries, int count) {
    return "MM" + Bytes({0, 42}) + Be32(8) + Be16(count) + entries + Be32(0);
}

// Broken rows keep the format their signature named, while Unknown rows name no format. "PNG
// signature alone" is Broken, but half a signature is Unknown. The GIF frame at left 5 and 65535
// wide gives 65540 = 5 + 65535, while its height stays the screen's 10 because the frame's 0 + 3
// does not exceed it.
const ProbeCase kCases[] = {
    // PNG: the IHDR after the signature.
    {"PNG 37 x 19", PngHeader(37, 19), kSized, FileFormat::Png, 37, 19},
    {"PNG claims 60000 x 60000", PngHeader(60000, 60000), kSized, FileFormat::Png, 60000, 60000},
    {"PNG claims 2000000 x 1", PngHeader(2000000, 1), kSized, FileFormat::Png, 2000000, 1},
    {"PNG sides with the top bit set stay positive", PngHeader(0xFFFFFFFF, 0x80000000), kSized, FileFormat::Png,
     0xFFFFFFFFll, 0x80000000ll},
    {"PNG signature alone", kPngSignature, kBroken, FileFormat::Png},
    {"PNG cut inside the height", Cut(PngHeader(37, 19), 22), kBroken, FileFormat::Png},
    {"PNG whose first chunk is not IHDR", kPngSignature + Be32(13) + "tEXt" + std::string(21, 'a'), kBroken,
     FileFormat::Png},

    // JPEG: segments are walked to the first frame header.
    {"JPEG 640 x 480 after APP0", JpegHeader(640, 480, kApp0), kSized, FileFormat::Jpeg, 640, 480},
    {"JPEG Huffman table before the frame is skipped", JpegHeader(3, 2, kApp0 + kDht), kSized, FileFormat::Jpeg, 3, 2},
    {"JPEG progressive frame after fill bytes and stray bytes",
     Bytes({0xFF, 0xD8}) + kApp0 + "junk" + Bytes({0xFF, 0xFF, 0xFF, 0xC2}) + Be16(11) + Bytes({8}) + Be16(7) +
         Be16(9) + Bytes({1, 1, 0x11, 0}),
     kSized, FileFormat::Jpeg, 9, 7},
    {"JPEG restart markers carry no length", JpegHeader(5, 6, Bytes({0xFF, 0xD0, 0xFF, 0xD7})), kSized,
     FileFormat::Jpeg, 5, 6},
    {"JPEG claims 65535 x 65535", JpegHeader(65535, 65535), kSized, FileFormat::Jpeg, 65535, 65535},
    {"JPEG start alone", Bytes({0xFF, 0xD8}), kBroken, FileFormat::Jpeg},
    {"JPEG scan before any frame", Bytes({0xFF, 0xD8}) + Segment(0xDA, std::string(10, '\0')) + JpegHeader(3, 2),
     kBroken, FileFormat::Jpeg},
    {"JPEG end before any frame", Bytes({0xFF, 0xD8, 0xFF, 0xD9}) + JpegHeader(3, 2), kBroken, FileFormat::Jpeg},
    {"JPEG segment length below two", Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01}) + JpegHeader(3, 2), kBroken,
     FileFormat::Jpeg},
    {"JPEG cut inside the frame header", Cut(JpegHeader(640, 480, kApp0), kApp0.size() + 8), kBroken, FileFormat::Jpeg},
    {"JPEG segment longer than the file", Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xF0}) + std::string(40, '\0'), kBroken,
     FileFormat::Jpeg},

    // GIF: the screen and the first frame, which may reach past it.
    {"GIF 3 x 2", GifHeader(3, 2, 0, 0, 3, 2), kSized, FileFormat::Gif, 3, 2},
    {"GIF colour table and extension before the frame",
     "GIF87a" + Le16(4) + Le16(5) + Bytes({0x81, 0, 0}) + std::string(12, '\x7f') +
         Bytes({0x21, 0xF9, 4, 0, 0, 0, 0, 0}) + "," + Le16(0) + Le16(0) + Le16(4) + Le16(5) + Bytes({0}),
     kSized, FileFormat::Gif, 4, 5},
    {"GIF frame reaching past the screen", GifHeader(10, 10, 5, 0, 65535, 3), kSized, FileFormat::Gif, 65540, 10},
    {"GIF claims 65535 x 65535", GifHeader(65535, 65535, 0, 0, 1, 1), kSized, FileFormat::Gif, 65535, 65535},
    {"GIF trailer and no frame", "GIF89a" + Le16(3) + Le16(2) + Bytes({0, 0, 0, 0x3B}), kBroken, FileFormat::Gif},
    {"GIF cut inside the colour table", "GIF89a" + Le16(3) + Le16(2) + Bytes({0x87, 0, 0}) + std::string(100, '\0'),
     kBroken, FileFormat::Gif},
    {"GIF cut inside the screen", "GIF89a" + Le16(3), kBroken, FileFormat::Gif},

    // BMP: the info header after the file header.
    {"BMP 37 x 19 bottom-up", BmpHeader(37, 19), kSized, FileFormat::Bmp, 37, 19},
    {"BMP 37 x 19 top-down", BmpHeader(37, -19), kSized, FileFormat::Bmp, 37, 19},
    {"BMP top-down at the most negative height", BmpHeader(1, INT32_MIN), kSized, FileFormat::Bmp, 1, 2147483648ll},
    {"BMP claims 60000 x 60000 top-down", BmpHeader(60000, -60000), kSized, FileFormat::Bmp, 60000, 60000},
    {"BMP version 5 header", BmpHeader(7, 8, 124), kSized, FileFormat::Bmp, 7, 8},
    {"BMP OS/2 core header has 16-bit sides",
     "BM" + Le32(26) + Le32(0) + Le32(26) + Le32(12) + Le16(640) + Le16(480) + Le16(1) + Le16(24), kSized,
     FileFormat::Bmp, 640, 480},
    {"BMP negative width", BmpHeader(-5, 5), kBroken, FileFormat::Bmp},
    {"BMP info header too small to hold sides", BmpHeader(5, 5, 8), kBroken, FileFormat::Bmp},
    {"BMP info header larger than any version", BmpHeader(5, 5, 125), kBroken, FileFormat::Bmp},
    {"BMP info header of almost 4 GB", BmpHeader(5, 5, 0xFFFFFF43), kBroken, FileFormat::Bmp},
    {"BMP cut inside the info header", Cut(BmpHeader(5, 5), 24), kBroken, FileFormat::Bmp},

    // TIFF: ImageWidth and ImageLength in the first IFD, in the file's byte order.
    {"TIFF little-endian SHORT sides", LittleTiff(TiffLe(256, 3, 37) + TiffLe(257, 3, 19), 2), kSized, FileFormat::Tiff,
     37, 19},
    {"TIFF little-endian LONG sides after another tag",
     LittleTiff(TiffLe(254, 4, 0) + TiffLe(257, 4, 60000) + TiffLe(256, 4, 70000), 3), kSized, FileFormat::Tiff, 70000,
     60000},
    {"TIFF big-endian SHORT sides sit in the first half", BigEndianTiff(TiffBe(256, 3, 37) + TiffBe(257, 3, 19), 2),
     kSized, FileFormat::Tiff, 37, 19},
    {"TIFF big-endian LONG claims 2000000 x 1", BigEndianTiff(TiffBe(256, 4, 2000000) + TiffBe(257, 4, 1), 2), kSized,
     FileFormat::Tiff, 2000000, 1},
    {"BigTIFF little-endian LONG8 width",
     "II+" + std::string(1, '\0') + Le16(8) + Le16(0) + Le64(16) + Le64(2) + BigTiffLe(256, 16, 60000) +
         BigTiffLe(257, 3, 19),
     kSized, FileFormat::Tiff, 60000, 19},
    {"TIFF without ImageLength", LittleTiff(TiffLe(256, 3, 37), 1), kBroken, FileFormat::Tiff},
    {"TIFF width as a RATIONAL", LittleTiff(TiffLe(256, 5, 37) + TiffLe(257, 3, 19), 2), kBroken, FileFormat::Tiff},
    {"TIFF IFD past the end", "II*" + std::string(1, '\0') + Le32(4000), kBroken, FileFormat::Tiff},
    {"TIFF IFD at the last offset there is", "II*" + std::string(1, '\0') + Le32(0xFFFFFFFF), kBroken,
     FileFormat::Tiff},
    {"BigTIFF IFD at the last offset there is",
     "II+" + std::string(1, '\0') + Le16(8) + Le16(0) + Le64(~std::uint64_t{0}), kBroken, FileFormat::Tiff},
    // Read from a file with a 32-bit offset, 4 GiB on would land on the real one.
    {"BigTIFF IFD 4 GiB past a real one",
     "II+" + std::string(1, '\0') + Le16(8) + Le16(0) + Le64((std::uint64_t{1} << 32) + 16) + Le64(2) +
         BigTiffLe(256, 3, 37) + BigTiffLe(257, 3, 19),
     kBroken, FileFormat::Tiff},
    {"TIFF entries cut short", Cut(LittleTiff(TiffLe(256, 3, 37) + TiffLe(257, 3, 19), 2), 20), kBroken,
     FileFormat::Tiff},

    // WebP: the first chunk, whichever of the three kinds.
    {"WebP lossy 37 x 19 with scaling bits", Riff(Vp8(0x4000 | 37, 0xC000 | 19)), kSized, FileFormat::WebP, 37, 19},
    {"WebP lossless 16384 x 1", Riff(Vp8l(16384, 1)), kSized, FileFormat::WebP, 16384, 1},
    {"WebP extended canvas at its largest", Riff(Vp8x(1 << 24, 1 << 24)), kSized, FileFormat::WebP, 1 << 24, 1 << 24},
    {"WebP extended canvas 3 x 2", Riff(Vp8x(3, 2)), kSized, FileFormat::WebP, 3, 2},
    {"WebP lossy without its start code", Riff(Chunk("VP8 ", std::string(18, '\0'))), kBroken, FileFormat::WebP},
    {"WebP lossless without its signature", Riff(Chunk("VP8L", std::string(8, '\0'))), kBroken, FileFormat::WebP},
    {"WebP unknown first chunk", Riff(Chunk("ALPH", std::string(20, '\0'))), kBroken, FileFormat::WebP},
    {"WebP cut inside the chunk", Cut(Riff(Vp8x(3, 2)), 24), kBroken, FileFormat::WebP},

    // Anything else is left to the decoder.
    {"no bytes", "", kUnknown, FileFormat::Unknown},
    {"text", "These are words, not pixels.\r\n", kUnknown, FileFormat::Unknown},
    {"an icon", Bytes({0, 0, 1, 0, 1, 0, 16, 16}), kUnknown, FileFormat::Unknown},
    {"RIFF that is not WebP", "RIFF" + Le32(4) + "WAVE", kUnknown, FileFormat::Unknown},
    {"half a PNG signature", Cut(kPngSignature, 4), kUnknown, FileFormat::Unknown},
};

// Verdict and format are always compared; sizes only when the row expects kSized.
void ExpectProbed(const imaging::HeaderSize& got, const ProbeCase& c) {
    EXPECT_EQ(got.verdict, c.verdict);
    EXPECT_EQ(got.format, c.format);
    if (c.verdict == kSized) {
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
    }
}

TEST(ProbeHeader, ReadsWhatTheHeaderClaims) {
    for (const ProbeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectProbed(imaging::ProbeHeader(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), c);
    }
}

// The same table is run through the file path. One path serves every case, and each case's bytes
// are written to it before probing.
TEST(ProbeFileHeader, ReadsTheSameFromDisk) {
    const testsupport::TempFolder folder;
    const fs::path file = folder.path() / "probed.img";
    for (const ProbeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::WriteFileBytes(file, c.bytes));
        ExpectProbed(imaging::ProbeFileHeader(file), c);
    }
}

// Headers claiming 16384 x 16384, 1 GiB of pixels: twice what a 32-bit build
// takes per picture, half what a 64-bit one does. The probe reads the claim
// from the file; the size rule then decides before any decoder allocates.
const ProbeCase kOneGibClaims[] = {
    {"PNG", PngHeader(16384, 16384), kSized, FileFormat::Png, 16384, 16384},
    {"JPEG", JpegHeader(16384, 16384, kApp0), kSized, FileFormat::Jpeg, 16384, 16384},
    {"GIF", GifHeader(16384, 16384, 0, 0, 16384, 16384), kSized, FileFormat::Gif, 16384, 16384},
    {"BMP top-down", BmpHeader(16384, -16384), kSized, FileFormat::Bmp, 16384, 16384},
    {"TIFF", LittleTiff(TiffLe(256, 4, 16384) + TiffLe(257, 3, 16384), 2), kSized, FileFormat::Tiff, 16384, 16384},
    {"WebP lossless", Riff(Vp8l(16384, 16384)), kSized, FileFormat::WebP, 16384, 16384},
};

TEST(ProbeFileHeader, ClaimsBeyondThirtyTwoBitsAreRefusedThere) {
    // sizeof(void*) tells a 32-bit build from a 64-bit one at compile time. 16384 x 16384 is
    // 268,435,456 pixels, refused only on the 32-bit build.
    const imaging::Status expected = sizeof(void*) == 4 ? imaging::Status::OutOfMemory : imaging::Status::Ok;
    const testsupport::TempFolder folder;
    const fs::path file = folder.path() / "claims.img";
    for (const ProbeCase& c : kOneGibClaims) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::WriteFileBytes(file, c.bytes));
        const imaging::HeaderSize got = imaging::ProbeFileHeader(file);
        ExpectProbed(got, c);
        // The size rule is fed the probed width and height, so the verdict comes from the header's
        // claim, not from decoding.
        EXPECT_EQ(imaging::CheckSourceSize(got.width, got.height), expected);
    }
}

// A missing path and a directory must both give kUnknown; only the verdict is checked.
TEST(ProbeFileHeader, LeavesWhatItCannotReadToTheDecoder) {
    const testsupport::TempFolder folder;
    // The folder is created so that "album" exists, but as a directory, not a file.
    fs::create_directories(folder.path() / "album");
    for (const char* name : {"absent.png", "album"}) {
        SCOPED_TRACE(name);
        const imaging::HeaderSize got = imaging::ProbeFileHeader(folder.path() / name);
        EXPECT_EQ(got.verdict, kUnknown);
    }
}

TEST(ProbeFileHeader, FindsAFrameBehindLargeMetadata) {
    // Many full-length APP segments: the walk jumps from one to the next
    // across many windows of the file.
    std::string metadata;
    // A payload of 65533 plus the 2-byte length makes 65535, the largest length field. With the
    // marker, each segment is 65537 bytes, so 40 of them put 2,621,480 bytes ahead of the frame.
    // char(i) varies the fill from segment to segment.
    for (int i = 0; i < 40; ++i) metadata += Segment(0xE1, std::string(65533, char(i)));
    const std::string bytes = JpegHeader(123, 45, metadata);
    const testsupport::TempFolder folder;
    const fs::path file = folder.path() / "exif.jpg";
    ASSERT_TRUE(testsupport::WriteFileBytes(file, bytes));
    // Only the disk probe is used here, so the walk must cross the file's read windows to reach
    // the frame.
    const imaging::HeaderSize got = imaging::ProbeFileHeader(file);
    EXPECT_EQ(got.verdict, kSized);
    EXPECT_EQ(got.width, 123);
    EXPECT_EQ(got.height, 45);
}

}  // namespace
