#pragma once
// Files a person may be handed that only look like pictures: cut short,
// text, empty, or a header claiming a size no picture of ours may have.
// Every program must refuse each one as a picture it cannot open.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "crafted_headers.h"
#include "file_bytes.h"

namespace testsupport {

struct BadPicture {
    const char* what;
    std::filesystem::path path;
};

// Writes the set into `folder`, the cut-short one from the first half of
// the real PNG `goodPng`; nothing when a file cannot be written. The names
// are fixed (cut.png, words.png, empty.png, huge.png, wide.png, huge.bmp,
// big.png), so tables may name them.
inline std::vector<BadPicture> WriteBadPictures(const std::filesystem::path& folder,
                                                const std::filesystem::path& goodPng) {
    const std::string png = ReadFileBytes<std::string>(goodPng);
    // Headers are followed by a little padding, so nothing stops at the
    // end of the file before the size is looked at.
    const std::string padding(64, '\0');
    const struct {
        const char* what;
        const char* name;
        std::string bytes;
    } kFiles[] = {
        {"PNG cut short", "cut.png", png.substr(0, png.size() / 2)},
        {"text named .png", "words.png", "These are words, not pixels.\r\n"},
        {"zero-byte file", "empty.png", ""},
        {"PNG claiming 60000 x 60000", "huge.png", crafted::PngHeader(60000, 60000) + padding},
        {"PNG claiming 2000000 x 1", "wide.png", crafted::PngHeader(2000000, 1) + padding},
        {"BMP claiming 60000 x 60000", "huge.bmp", crafted::BmpHeader(60000, -60000) + padding},
        // 1 GiB of pixels: refused by a 32-bit build's size limit, taken by
        // a 64-bit one until the pixel data turns out to be missing.
        {"PNG claiming 16384 x 16384", "big.png", crafted::PngHeader(16384, 16384) + padding},
    };
    if (png.empty()) return {};
    std::vector<BadPicture> written;
    for (const auto& file : kFiles) {
        const std::filesystem::path path = folder / file.name;
        if (!WriteFileBytes(path, file.bytes)) return {};
        written.push_back({file.what, path});
    }
    return written;
}

}  // namespace testsupport
