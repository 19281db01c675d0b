// The format sniffer on the signatures the formats' specifications give, and
// on near misses of each.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "imaging/decode/format_sniffer.h"
#include "tests/support/crafted_headers.h"

namespace {

using crafted::Bytes;
using imaging::FileFormat;

// One row of the table: a label that SCOPED_TRACE shows on failure, the leading bytes of a file,
// and the format expected both when those bytes are all there is and when more follow them.
struct SniffCase {
    const char* name;
    // Held as std::string so zero bytes survive; a string literal converted to std::string stops
    // at its first NUL, which is why rows with zero bytes build them through Bytes or an explicit
    // length.
    std::string head;
    FileFormat format;
};

// Each format's accepted signatures sit next to near misses that differ by one byte or stop early,
// and every near miss must give Unknown rather than a guess. In the ftyp row whose brand lies past
// the box, the box size 20 covers size, "ftyp", major brand, minor version and one compatible
// brand ("isom"), so "avif" at bytes 20 to 23 lies outside it. In the row where AVIF is among the
// compatible brands, 28 = 16 + three brands of 4.
const SniffCase kCases[] = {
    {"PNG signature", "\x89PNG\r\n\x1a\n", FileFormat::Png},
    {"PNG signature less its last byte", std::string("\x89PNG\r\n\x1a", 7), FileFormat::Unknown},
    {"PNG signature with LF for CR-LF", "\x89PNG\n\n\x1a\n", FileFormat::Unknown},
    {"JPEG start of image alone", Bytes({0xFF, 0xD8}), FileFormat::Jpeg},
    {"JPEG start then JFIF marker", Bytes({0xFF, 0xD8, 0xFF, 0xE0}), FileFormat::Jpeg},
    {"JPEG start then a stray byte", Bytes({0xFF, 0xD8, 0x00, 0xFF, 0xE0}), FileFormat::Jpeg},
    {"JPEG end of image first", Bytes({0xFF, 0xD9, 0xFF, 0xD8}), FileFormat::Unknown},
    {"0xFF alone", Bytes({0xFF}), FileFormat::Unknown},
    {"GIF 87a", "GIF87a", FileFormat::Gif},
    {"GIF 89a", "GIF89a", FileFormat::Gif},
    {"GIF of a version that never was", "GIF88a", FileFormat::Unknown},
    {"GIF cut inside the version", "GIF8", FileFormat::Unknown},
    {"TIFF little-endian", "II*" + Bytes({0}), FileFormat::Tiff},
    {"TIFF big-endian", "MM" + Bytes({0, 42}), FileFormat::Tiff},
    {"BigTIFF little-endian", "II+" + Bytes({0}), FileFormat::Tiff},
    {"BigTIFF big-endian", "MM" + Bytes({0, 43}), FileFormat::Tiff},
    {"TIFF with mixed byte-order letters", "MI*" + Bytes({0}), FileFormat::Unknown},
    {"TIFF little-endian with a big-endian version", "II" + Bytes({0, 42}), FileFormat::Unknown},
    {"TIFF cut inside the version", "II*", FileFormat::Unknown},
    {"WebP", "RIFF" + crafted::Le32(4) + "WEBP", FileFormat::WebP},
    {"RIFF holding a sound", "RIFF" + crafted::Le32(4) + "WAVE", FileFormat::Unknown},
    {"WebP cut inside its form type", "RIFF" + crafted::Le32(4) + "WEB", FileFormat::Unknown},
    {"BMP", "BM", FileFormat::Bmp},
    // ISO media files by their brands: AVIF wherever an AVIF brand is named,
    // else HEIF for any HEIF brand.
    {"AVIF by its major brand", Bytes({0, 0, 0, 20}) + "ftypavif" + Bytes({0, 0, 0, 0}) + "mif1", FileFormat::Avif},
    {"AVIF sequence", Bytes({0, 0, 0, 20}) + "ftypavis" + Bytes({0, 0, 0, 0}) + "msf1", FileFormat::Avif},
    {"AVIF among the compatible brands", Bytes({0, 0, 0, 28}) + "ftypmif1" + Bytes({0, 0, 0, 0}) + "mif1miafavif",
     FileFormat::Avif},
    {"HEIC as phones write it", Bytes({0, 0, 0, 24}) + "ftypheic" + Bytes({0, 0, 0, 0}) + "mif1heic", FileFormat::Heif},
    {"HEIF of no named codec", Bytes({0, 0, 0, 16}) + "ftypmif1" + Bytes({0, 0, 0, 0}), FileFormat::Heif},
    {"AVIF brand past the end of the ftyp box", Bytes({0, 0, 0, 20}) + "ftypmp41" + Bytes({0, 0, 0, 0}) + "isomavif",
     FileFormat::Unknown},
    {"MP4 video", Bytes({0, 0, 0, 24}) + "ftypisom" + Bytes({0, 0, 2, 0}) + "isomiso2", FileFormat::Unknown},
    {"ISO media cut inside its major brand", Bytes({0, 0, 0, 20}) + "ftypav", FileFormat::Unknown},
    {"JPEG XL codestream", Bytes({0xFF, 0x0A}), FileFormat::Jxl},
    {"JPEG XL container", Bytes({0, 0, 0, 12}) + "JXL " + Bytes({0x0D, 0x0A, 0x87, 0x0A}), FileFormat::Jxl},
    {"JPEG XL container cut short", Bytes({0, 0, 0, 12}) + "JXL " + Bytes({0x0D, 0x0A}), FileFormat::Unknown},
    {"OS/2 bitmap array", "BA", FileFormat::Unknown},
    {"nothing", "", FileFormat::Unknown},
    {"text", "These are words, not pixels.", FileFormat::Unknown},
};

// Each case is sniffed twice, once with only its head and once with the padding after it, and both
// calls must agree.
TEST(SniffFormat, KnowsEachFormatBySignatureAlone) {
    for (const SniffCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Followed by bytes of no format, as a file would go on.
        const std::string file = c.head + std::string(imaging::kSniffBytes, '\x55');
        // SniffFormat takes unsigned bytes, so the string's storage is viewed as such.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
        // The length stops at the head, so a cut signature reaches the sniffer as short as it was
        // written, even though the buffer goes on.
        EXPECT_EQ(imaging::SniffFormat(bytes, c.head.size()), c.format) << "the signature alone";
        // The 0x55 tail ('U') must not complete a cut signature: "GIF8" becomes "GIF8UU", which
        // names no GIF version, and "II*" becomes "II*U", whose fourth byte is not zero, so both
        // stay Unknown.
        EXPECT_EQ(imaging::SniffFormat(bytes, file.size()), c.format) << "with more after it";
    }
}

TEST(FormatName, NamesEachFormatAsPeopleKnowIt) {
    const std::pair<FileFormat, std::string> kNames[] = {
        {FileFormat::Png, "PNG"},   {FileFormat::Jpeg, "JPEG"}, {FileFormat::Gif, "GIF"},
        {FileFormat::Bmp, "BMP"},   {FileFormat::Tiff, "TIFF"}, {FileFormat::WebP, "WebP"},
        {FileFormat::Avif, "AVIF"}, {FileFormat::Heif, "HEIF"}, {FileFormat::Jxl, "JPEG XL"},
        {FileFormat::Unknown, ""},
    };
    // Unknown is expected to map to an empty name, not to a placeholder word.
    for (const auto& [format, name] : kNames) EXPECT_EQ(imaging::FormatName(format), name);
}

}  // namespace
