#pragma once
// Numbers as files store them, in either byte order: the one reader every
// header, metadata and directory parser here uses. The caller has checked
// that the bytes are there.
#include <cstdint>

namespace imaging {

constexpr std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
constexpr std::uint32_t Be32(const std::uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
constexpr std::uint64_t Be64(const std::uint8_t* p) { return std::uint64_t{Be32(p)} << 32 | Be32(p + 4); }
constexpr std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t{p[1]} << 8 | p[0]; }
constexpr std::uint32_t Le24(const std::uint8_t* p) { return std::uint32_t{p[2]} << 16 | Le16(p); }
constexpr std::uint32_t Le32(const std::uint8_t* p) { return std::uint32_t{p[3]} << 24 | Le24(p); }
constexpr std::uint64_t Le64(const std::uint8_t* p) { return std::uint64_t{Le32(p + 4)} << 32 | Le32(p); }

}  // namespace imaging
