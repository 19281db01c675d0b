#pragma once
// A whole file's bytes read or written in one call, for fixtures and for
// checking what the code under test wrote.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace testsupport {

// The whole file as bytes, or as text with ReadFileBytes<std::string>;
// empty when it cannot be read.
template <typename Bytes = std::vector<std::uint8_t>>
Bytes ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file with `bytes` (any contiguous container of char or byte
// values); false when it cannot be written whole.
template <typename Bytes>
bool WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace testsupport
