#pragma once
// The first bytes of picture files, written by hand: headers that claim any
// size, with little or nothing behind them. Byte layouts follow the formats'
// public descriptions, not our probe.
#include <algorithm>
#include <cstdint>
#include <string>

namespace crafted {

inline std::string Be16(std::uint32_t v) { return {char(v >> 8), char(v)}; }
inline std::string Be32(std::uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
inline std::string Be64(std::uint64_t v) { return Be32(std::uint32_t(v >> 32)) + Be32(std::uint32_t(v)); }
inline std::string Le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
inline std::string Le24(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16)}; }
inline std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
inline std::string Le64(std::uint64_t v) { return Le32(std::uint32_t(v)) + Le32(std::uint32_t(v >> 32)); }
inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += char(v);
    return s;
}

inline const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Signature and IHDR (8-bit RGBA), with a CRC nobody checks before the size.
inline std::string PngHeader(std::uint32_t width, std::uint32_t height) {
    return kPngSignature + Be32(13) + "IHDR" + Be32(width) + Be32(height) + Bytes({8, 6, 0, 0, 0}) + Be32(0);
}

// A JPEG start, the given segments, then a baseline frame header.
inline std::string JpegHeader(int width, int height, const std::string& before = {}) {
    return Bytes({0xFF, 0xD8}) + before + Bytes({0xFF, 0xC0}) + Be16(11) + Bytes({8}) + Be16(height) + Be16(width) +
           Bytes({1, 1, 0x11, 0});
}

// Screen, no colour table, then the first frame's descriptor.
inline std::string GifHeader(int screenWidth, int screenHeight, int left, int top, int width, int height) {
    return "GIF89a" + Le16(screenWidth) + Le16(screenHeight) + Bytes({0, 0, 0}) + "," + Le16(left) + Le16(top) +
           Le16(width) + Le16(height) + Bytes({0});
}

// File header and a 40-byte BITMAPINFOHEADER, 32 bits a pixel. A larger
// info size is padded out to the largest real header (124 bytes); beyond
// that only the size field says it.
inline std::string BmpHeader(std::int32_t width, std::int32_t height, std::uint32_t infoSize = 40) {
    std::string info = Le32(infoSize) + Le32(std::uint32_t(width)) + Le32(std::uint32_t(height)) + Le16(1) + Le16(32) +
                       Le32(0) + Le32(0) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    if (infoSize > info.size()) info += std::string(std::min<std::uint32_t>(infoSize, 124) - info.size(), '\0');
    return "BM" + Le32(std::uint32_t(14 + info.size())) + Le32(0) + Le32(std::uint32_t(14 + info.size())) + info;
}

}  // namespace crafted
