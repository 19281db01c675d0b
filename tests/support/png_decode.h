#pragma once
// An independent reader for the PNGs the writer makes: the chunks walked by
// ReadPngChunks and checked for order and completeness, the zlib stream
// inflated by zlib, and the rows unfiltered as the PNG specification defines
// its five filters. Every fault it finds is also a test failure.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "png_chunks.h"

namespace testsupport {

// The chunks after the signature, or nothing (with a test failure) when the
// signature, a length or a CRC is wrong or bytes follow IEND.
inline std::optional<std::vector<PngChunk>> ReadWholePng(const std::string& png) {
    if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) {
        ADD_FAILURE() << "bad signature";
        return std::nullopt;
    }
    std::vector<PngChunk> chunks = ReadPngChunks(std::vector<std::uint8_t>(png.begin(), png.end()));
    std::size_t end = 8;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (!chunks[i].crcOk) {
            ADD_FAILURE() << "bad CRC on " << chunks[i].type;
            return std::nullopt;
        }
        if (i > 0 && chunks[i - 1].type == "IEND") {
            ADD_FAILURE() << "a chunk after IEND";
            return std::nullopt;
        }
        end += 12 + chunks[i].data.size();
    }
    if (end != png.size()) {
        ADD_FAILURE() << "bytes " << end << " to " << png.size() << " are no whole chunk";
        return std::nullopt;
    }
    return chunks;
}

// Inflates a whole zlib stream; nothing unless it ends exactly with the end
// of the data and its Adler-32 checks out (inflate verifies that).
inline std::optional<std::string> Inflate(const std::string& zlibData) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlibData.data()));
    stream.avail_in = static_cast<uInt>(zlibData.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    }
    const bool complete = rc == Z_STREAM_END && stream.avail_in == 0;
    if (!complete) {
        ADD_FAILURE() << "inflate: " << rc << " " << (stream.msg ? stream.msg : "") << ", " << stream.avail_in
                      << " bytes left";
    }
    inflateEnd(&stream);
    return complete ? std::optional<std::string>(out) : std::nullopt;
}

inline int PaethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Filtered 8-bit scanlines of `channels` bytes a pixel (4 RGBA, 3 RGB) back
// to those pixels.
inline std::optional<std::vector<std::uint8_t>> Unfilter(const std::string& filtered, int width, int height,
                                                         int channels = 4) {
    const std::size_t bpp = static_cast<std::size_t>(channels);
    const std::size_t rowBytes = bpp * static_cast<std::size_t>(width);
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
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            switch (in[0]) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = PaethPredictor(a, b, c); break;
            default: ADD_FAILURE() << "filter type " << int(in[0]) << " on row " << y; return std::nullopt;
            }
            row[i] = static_cast<std::uint8_t>(in[1 + i] + predicted);
        }
    }
    return image;
}

struct DecodedPng {
    int width = 0;
    int height = 0;
    int colorType = 0;  // 6 RGBA, 2 RGB
    // Each row's filter type, as the file has it.
    std::vector<int> filters;
    std::vector<std::string> chunkTypes;
    std::uint32_t gamma = 0;
    std::vector<std::uint8_t> rgba;  // RGB files with alpha 255 added
};

// The colour types a file may have: the writer's Fast compression always
// writes RGBA, Best writes RGB for an opaque picture.
enum class ColorTypes { RgbaOnly, RgbOrRgba };

// A PNG of 8-bit RGBA or RGB as the writer makes it, read without any of its
// code.
inline std::optional<DecodedPng> DecodePng(const std::string& png, ColorTypes allowed = ColorTypes::RgbaOnly) {
    const auto chunks = ReadWholePng(png);
    if (!chunks || chunks->empty() || (*chunks)[0].type != "IHDR" || (*chunks)[0].data.size() != 13) {
        ADD_FAILURE() << "no IHDR first";
        return std::nullopt;
    }
    DecodedPng decoded;
    const std::vector<std::uint8_t>& ihdr = (*chunks)[0].data;
    decoded.width = static_cast<int>(BigEndian32(&ihdr[0]));
    decoded.height = static_cast<int>(BigEndian32(&ihdr[4]));
    decoded.colorType = ihdr[9];
    if (decoded.colorType != 6 && (allowed == ColorTypes::RgbaOnly || decoded.colorType != 2)) {
        ADD_FAILURE() << "colour type " << decoded.colorType;
        return std::nullopt;
    }
    // Depth 8, deflate, adaptive filters, not interlaced.
    EXPECT_EQ(ihdr[8], 8);
    EXPECT_EQ(std::vector<std::uint8_t>(ihdr.begin() + 10, ihdr.end()), (std::vector<std::uint8_t>{0, 0, 0}));
    std::string zlibData;
    for (const PngChunk& chunk : *chunks) {
        decoded.chunkTypes.push_back(chunk.type);
        if (chunk.type == "IDAT") zlibData.append(chunk.data.begin(), chunk.data.end());
        if (chunk.type == "gAMA" && chunk.data.size() == 4) decoded.gamma = BigEndian32(chunk.data.data());
    }
    if (zlibData.size() < 2) return std::nullopt;
    const int cmf = static_cast<std::uint8_t>(zlibData[0]), flg = static_cast<std::uint8_t>(zlibData[1]);
    EXPECT_EQ(cmf, 0x78);
    EXPECT_EQ((cmf * 256 + flg) % 31, 0);
    EXPECT_EQ(flg & 0x20, 0) << "no preset dictionary may be announced";
    const auto filtered = Inflate(zlibData);
    if (!filtered) return std::nullopt;
    const int channels = decoded.colorType == 6 ? 4 : 3;
    auto pixels = Unfilter(*filtered, decoded.width, decoded.height, channels);
    if (!pixels) return std::nullopt;
    const std::size_t filteredRowBytes = 1 + static_cast<std::size_t>(channels) * decoded.width;
    for (int y = 0; y < decoded.height; ++y)
        decoded.filters.push_back(static_cast<std::uint8_t>((*filtered)[y * filteredRowBytes]));
    if (channels == 4) {
        decoded.rgba = std::move(*pixels);
    } else {
        for (std::size_t i = 0; i < pixels->size(); i += 3)
            decoded.rgba.insert(decoded.rgba.end(), {(*pixels)[i], (*pixels)[i + 1], (*pixels)[i + 2], 0xFF});
    }
    return decoded;
}

// IHDR, gAMA (unless left out), one or more IDAT, IEND: nothing else, in
// that order.
inline bool HasExactlyTheExpectedChunks(const std::vector<std::string>& types, bool withGamma = true) {
    const std::size_t firstData = withGamma ? 2 : 1;
    if (types.size() < firstData + 2 || types[0] != "IHDR" || types.back() != "IEND") return false;
    if (withGamma && types[1] != "gAMA") return false;
    for (std::size_t i = firstData; i + 1 < types.size(); ++i)
        if (types[i] != "IDAT") return false;
    return true;
}

// The IDAT chunks' contents: the zlib stream.
inline std::string ZlibStream(const std::string& png) {
    std::string stream;
    if (const auto chunks = ReadWholePng(png)) {
        for (const PngChunk& chunk : *chunks)
            if (chunk.type == "IDAT") stream.append(chunk.data.begin(), chunk.data.end());
    }
    return stream;
}

}  // namespace testsupport
