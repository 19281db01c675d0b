// The Linux decoders through DecodeFile on files that are no picture they
// can read: damaged, truncated or oversized, each to a status and no pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/image_services.h"
#include "tests/imaging/decode/posix/file_makers.h"
#include "tests/support/picture_files.h"
#include "tests/support/temp_folder.h"

namespace {

using decodetest::Edited;
using decodetest::FileMaker;
using imaging::ColorManagement;
using imaging::ImagePtr;
using imaging::LockMode;
using imaging::PixelView;
using imaging::Status;
using namespace testsupport;

void PutBigEndian32(Bytes* bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}
void PutLittleEndian(Bytes* bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        (*bytes)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A PNG whose header claims width x height over a tiny, valid 1 x 1 stream.
Bytes PngClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&png](const char* type, const Bytes& data) {
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        Bytes length(4), crc(4);
        PutBigEndian32(&length, 0, static_cast<std::uint32_t>(data.size()));
        PutBigEndian32(&crc, 0, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
        png.insert(png.end(), length.begin(), length.end());
        png.insert(png.end(), body.begin(), body.end());
        png.insert(png.end(), crc.begin(), crc.end());
    };
    Bytes header(13);
    PutBigEndian32(&header, 0, width);
    PutBigEndian32(&header, 4, height);
    header[8] = 8;  // bit depth
    header[9] = 6;  // RGBA
    chunk("IHDR", header);
    const Bytes row = {0, 1, 2, 3, 4};  // filter byte, one pixel
    Bytes compressed(64);
    uLongf size = compressed.size();
    compress(compressed.data(), &size, row.data(), row.size());
    compressed.resize(size);
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return png;
}

FileMaker Contents(Bytes bytes) {
    return [bytes](const std::string& p) { return WriteFileBytes(p, bytes); };
}

bool Truncate(Bytes* bytes) {
    bytes->resize(bytes->size() * 2 / 3);
    return true;
}

FileMaker SmallJpeg() {
    return [](const std::string& p) {
        return WriteJpeg(p, {kJpegWidth, kJpegHeight, 3, TwoHalves({1, 2, 3}, {4, 5, 6})});
    };
}

// A larger PNG, so that cutting it leaves the header whole but not the pixels.
FileMaker NoisyPng() {
    return [](const std::string& p) {
        Bytes noise(64 * 64 * 4);
        std::uint32_t state = 12345;
        for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24);
        return WritePng(p, {64, 64, PNG_COLOR_TYPE_RGBA, 8, noise});
    };
}

// A small JPEG whose frame header claims side x side.
FileMaker JpegClaiming(std::uint16_t side) {
    return Edited(SmallJpeg(), [side](Bytes* b) {
        // SOF0: FF C0, length (2), precision (1), height (2), width (2)
        for (std::size_t i = 0; i + 9 < b->size(); ++i) {
            if ((*b)[i] == 0xFF && (*b)[i + 1] == 0xC0) {
                (*b)[i + 5] = (*b)[i + 7] = static_cast<std::uint8_t>(side >> 8);
                (*b)[i + 6] = (*b)[i + 8] = static_cast<std::uint8_t>(side & 0xFF);
                return true;
            }
        }
        return false;
    });
}

// A 3 x 2 24-bit BMP whose header claims width x height.
FileMaker BmpClaiming(std::uint32_t width, std::uint32_t height) {
    return Edited([](const std::string& p) { return stbi_write_bmp(p.c_str(), kWidth, kHeight, 3, kRgba.data()) != 0; },
                  [width, height](Bytes* b) {
                      PutLittleEndian(b, 18, width, 4);
                      PutLittleEndian(b, 22, height, 4);
                      return true;
                  });
}

struct FailureCase {
    const char* name;
    FileMaker write;  // null: no file at all
    Status expected;
};

std::vector<FailureCase> FailureCases() {
    const Bytes text = {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};
    const GifFixture gif{2, 2, {{1, 2, 3}, {4, 5, 6}}, {0, 1, 1, 0}};
    return {
        {"missing file", nullptr, Status::FileNotFound},
        {"text file", Contents(text), Status::UnknownImageFormat},
        {"empty file", Contents({}), Status::UnknownImageFormat},
        {"PNG signature then garbage",
         Contents({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 'x', 'y', 'z', 'z', 'y', 'x', 0, 0, 0, 0}),
         Status::UnknownImageFormat},
        {"PNG with a damaged IHDR",
         Edited(Contents(PngClaiming(1, 1)),
                [](Bytes* b) {
                    (*b)[20] ^= 0xff;
                    return true;
                }),
         Status::UnknownImageFormat},
        {"truncated PNG", Edited(NoisyPng(), Truncate), Status::GenericError},
        {"truncated JPEG", Edited(SmallJpeg(), Truncate), Status::GenericError},
        // A reader that trusts the header would fill the missing rows with black.
        {"BMP cut inside its rows",
         Edited(BmpClaiming(kWidth, kHeight),
                [](Bytes* b) {
                    b->resize(b->size() - 10);
                    return true;
                }),
         Status::GenericError},
        {"truncated GIF",
         Edited([gif](const std::string& p) { return WriteGif(p, gif); },
                [](Bytes* b) {
                    b->resize(b->size() - 6);
                    return true;
                }),
         Status::GenericError},
        {"truncated WebP",
         Edited([](const std::string& p) { return WriteWebP(p, kWidth, kHeight, RgbaToBgra(kRgba)); }, Truncate),
         Status::GenericError},
        // Headers that claim more than we take: refused before any pixel memory.
        {"PNG 2,000,000 x 1", Contents(PngClaiming(2000000, 1)), Status::InvalidParameter},
        {"PNG 60000 x 60000", Contents(PngClaiming(60000, 60000)), Status::OutOfMemory},
        {"JPEG 60000 x 60000", JpegClaiming(60000), Status::OutOfMemory},
        {"GIF screen 65535 x 65535",
         Edited([gif](const std::string& p) { return WriteGif(p, gif); },
                [](Bytes* b) {
                    PutLittleEndian(b, 6, 0xFFFFFFFF, 4);
                    return true;
                }),
         Status::OutOfMemory},
        {"BMP 2,000,000 x 1", BmpClaiming(2000000, 1), Status::InvalidParameter},
        // Sizes we accept, over a few bytes of data: the missing data is noticed
        // before the whole claimed image is produced.
        {"JPEG 20000 x 20000 over 16 x 8 of data", JpegClaiming(20000), Status::GenericError},
        {"BMP 20000 x 20000 without its rows", BmpClaiming(20000, 20000), Status::GenericError},
        // A reader that trusts the offset would decode this from whatever it finds.
        {"run-length BMP whose rows start past its end",
         Edited(BmpClaiming(kWidth, kHeight),
                [](Bytes* b) {
                    PutLittleEndian(b, 10, 0xFFFFFFF0u, 4);
                    PutLittleEndian(b, 28, 8, 2);  // 8 bits per pixel
                    PutLittleEndian(b, 30, 1, 4);  // RLE8
                    return true;
                }),
         Status::GenericError},
        {"TIFF 60000 x 60000",
         Edited(
             [](const std::string& p) {
                 return WriteTiff(p, {1, 1, 1, {7}});
             },
             [](Bytes* b) {
                 // Little-endian classic TIFF: first directory's offset at 4, then
                 // a count and 12-byte entries of tag, type, count, value.
                 std::uint32_t ifd = 0;
                 std::memcpy(&ifd, b->data() + 4, 4);
                 const int entries = (*b)[ifd] | (*b)[ifd + 1] << 8;
                 for (int i = 0; i < entries; ++i) {
                     const std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(i);
                     const int tag = (*b)[entry] | (*b)[entry + 1] << 8;
                     const int type = (*b)[entry + 2] | (*b)[entry + 3] << 8;
                     if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH) {
                         PutLittleEndian(b, entry + 8, 60000, type == TIFF_SHORT ? 2 : 4);
                     }
                 }
                 return true;
             }),
         Status::OutOfMemory},
    };
}

TEST(DecodeFile, BadFilesGiveAStatusAndNoPixels) {
    TempFolder dir;
    int index = 0;
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / ("case" + std::to_string(index++) + ".png");
        if (c.write) {
            ASSERT_TRUE(c.write(path));
        }
        const ImagePtr image = Decode(path, ColorManagement::On);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->LastStatus(), c.expected);
        EXPECT_EQ(image->Width(), 0);
        EXPECT_EQ(image->Height(), 0);
        PixelView view;
        EXPECT_NE(image->Lock(LockMode::Read, &view), Status::Ok);
    }
}

}  // namespace
