#pragma once
// What the programs wrote for samples/night.png and samples/day.png before
// the command-line tool's opt-in refinements (--dither, --auto,
// --preview-thumbnail) existed: each file's size and CRC-32, recorded from
// builds of the commit before them. Without those options the programs must
// go on writing exactly these bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace recorded {

struct FileDigest {
    std::size_t size;
    std::uint32_t crc;
    bool operator==(const FileDigest&) const = default;
};

// CRC-32 as zlib and PNG compute it, written out so that every tree (the
// Windows ones have no zlib of their own) can check it.
inline std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline FileDigest DigestOf(const std::vector<std::uint8_t>& bytes) { return {bytes.size(), Crc32(bytes)}; }

// The gamma-trick file at the defaults with the default (fast) compression,
// from the dialog's Create and from a plain command-line run alike. ISA-L's
// assembly (Linux, win64) and its portable C (win32) parse differently.
inline FileDigest PlainSamplesFile(bool win32) {
    return win32 ? FileDigest{29419u, 0xe80602a5u} : FileDigest{31405u, 0x6db9f0deu};
}

// Command-line runs with Best compression, which every build writes alike.
struct BestRun {
    const char* options;
    FileDigest digest;
};
inline const BestRun kBestRuns[] = {
    {"-o out.png --compress best", {10424u, 0xae5fab64u}},
    {"--preview-honoured out.png --compress best", {8659u, 0x1266283bu}},
    {"--max-side 500 -o out.png --compress best", {23753u, 0xe8d10ea6u}},
    {"--max-bytes 20000 -o out.png", {10424u, 0xae5fab64u}},
    {"-o out.png --gamma 0.05 --fade1 180 --fade2 200 --shift 20 --compress best", {10462u, 0x06358bbdu}},
};

}  // namespace recorded
