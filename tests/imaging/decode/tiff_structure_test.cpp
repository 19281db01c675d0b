// The TIFF walker's header and entries, and the metadata reader built on it,
// on hand-made structures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/decode/format_sniffer.h"
#include "imaging/decode/tiff_structure.h"
#include "tests/support/crafted_headers.h"

namespace {

using namespace crafted;
using imaging::TiffEntry;
using imaging::TiffLayout;
using imaging::TiffWalk;

// Views the string's chars as bytes without copying, for the sniffer and the directory reader.
const std::uint8_t* BytesOf(const std::string& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

// What a walk reported, in visiting order, and how it ended.
struct Seen {
    TiffWalk walk;
    std::vector<TiffLayout> layouts;
    std::vector<std::uint32_t> tags;
    std::vector<std::uint64_t> counts;
    std::vector<std::uint64_t> values;  // read as the layout's widest offset
};

// stopAfter -1 never equals a count of entries seen, so the walk goes on to the end; a value n
// makes the callback return false at the nth entry.
Seen Walk(const std::string& bytes, int stopAfter = -1) {
    Seen seen;
    const auto read = [&](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        // Tests offset first, so `bytes.size() - offset` cannot wrap. With 30 bytes, offset 28 and
        // count 4, 4 > 2 refuses the read.
        if (offset > bytes.size() || count > bytes.size() - offset) return false;
        std::memcpy(into, bytes.data() + offset, count);
        return true;
    };
    seen.walk = imaging::WalkFirstTiffDirectory(read, [&](const TiffLayout& layout, const TiffEntry& entry) {
        seen.layouts.push_back(layout);
        seen.tags.push_back(entry.tag);
        seen.counts.push_back(entry.count);
        // Each entry's value field is read in the layout's byte order: 8 bytes for BigTIFF, 4 for
        // classic.
        seen.values.push_back(layout.bigTiff ? layout.U64(entry.value) : layout.U32(entry.value));
        return static_cast<int>(seen.tags.size()) != stopAfter;
    });
    return seen;
}

TEST(WalkFirstTiffDirectory, ReadsEachOfTheFourKindsOfHeader) {
    // One entry (tag 700, BYTE, 5 values at offset 64) in each layout.
    const struct {
        const char* name;
        std::string bytes;
        bool bigEndian;
        bool bigTiff;
    } kCases[] = {
        {"little-endian classic", "II*" + Bytes({0}) + Le32(8) + Le16(1) + Le16(700) + Le16(1) + Le32(5) + Le32(64),
         false, false},
        {"big-endian classic", "MM" + Bytes({0, 42}) + Be32(8) + Be16(1) + Be16(700) + Be16(1) + Be32(5) + Be32(64),
         true, false},
        {"little-endian BigTIFF",
         "II+" + Bytes({0}) + Le16(8) + Le16(0) + Le64(16) + Le64(1) + Le16(700) + Le16(1) + Le64(5) + Le64(64), false,
         true},
        {"big-endian BigTIFF",
         "MM" + Bytes({0, 43}) + Be16(8) + Be16(0) + Be64(16) + Be64(1) + Be16(700) + Be16(1) + Be64(5) + Be64(64),
         true, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every layout must also be recognised as TIFF by the sniffer before it is walked.
        ASSERT_EQ(imaging::SniffFormat(BytesOf(c.bytes), c.bytes.size()), imaging::FileFormat::Tiff);
        const Seen seen = Walk(c.bytes);
        EXPECT_EQ(seen.walk, TiffWalk::Finished);
        ASSERT_EQ(seen.tags, std::vector<std::uint32_t>{700});
        EXPECT_EQ(seen.layouts[0].bigEndian, c.bigEndian);
        EXPECT_EQ(seen.layouts[0].bigTiff, c.bigTiff);
        EXPECT_EQ(seen.counts[0], 5u);
        EXPECT_EQ(seen.values[0], 64u);
    }
}

TEST(WalkFirstTiffDirectory, SaysWhereAWalkEnded) {
    // Two SHORT entries, tags 256 and 257, with values 7 and 9.
    const std::string two = "II*" + Bytes({0}) + Le32(8) + Le16(2) + Le16(256) + Le16(3) + Le32(1) + Le32(7) +
                            Le16(257) + Le16(3) + Le32(1) + Le32(9);
    EXPECT_EQ(Walk(two).walk, TiffWalk::Finished);
    // Returning false on the first entry stops the walk before the second.
    const Seen stopped = Walk(two, 1);
    EXPECT_EQ(stopped.walk, TiffWalk::Stopped);
    EXPECT_EQ(stopped.tags, std::vector<std::uint32_t>{256});
    // The second entry cut short: the first was seen, the walk is Broken.
    const Seen cut = Walk(two.substr(0, two.size() - 1));
    EXPECT_EQ(cut.walk, TiffWalk::Broken);
    EXPECT_EQ(cut.tags, std::vector<std::uint32_t>{256});
    // Headers that are not TIFF's, and a directory past the end.
    for (const std::string& bad : {std::string("IM*") + Bytes({0}) + Le32(8), "II" + Bytes({44, 0}) + Le32(8),
                                   "II*" + Bytes({0}) + Le32(4000), std::string("II*")}) {
        EXPECT_EQ(Walk(bad).walk, TiffWalk::Broken) << testing::PrintToString(bad);
    }
}

// A little-endian classic TIFF with the given entries, and `tail` after them.
std::string Structure(const std::vector<std::string>& entries, const std::string& tail = "") {
    std::string all;
    for (const std::string& entry : entries) all += entry;
    // The directory always starts at offset 8, and its next-directory offset is 0; the tail starts
    // right after that.
    return "II*" + Bytes({0}) + Le32(8) + Le16(static_cast<std::uint32_t>(entries.size())) + all + Le32(0) + tail;
}
// SHORT, count 1: the value is in the first two bytes of the 4-byte field, and the other two are
// padding.
std::string Orientation(std::uint32_t value) { return Le16(0x0112) + Le16(3) + Le32(1) + Le16(value) + Le16(0); }
std::string Profile(std::uint32_t size, std::uint32_t offset) {
    // Type 7 with `size` bytes at `offset`; from the cases below, a size of 4 or less leaves the
    // bytes in the field itself.
    return Le16(0x8773) + Le16(7) + Le32(size) + Le32(offset);
}

TEST(ReadTiffDirectory, GivesTheOrientationAndTheProfileThatAreThere) {
    // Header 8 bytes, count 2, each entry 12, next-directory offset 4.
    const std::size_t afterOne = 8 + 2 + 12 + 4;
    // So afterOne is 26 and afterTwo is 38. A 12-byte profile at 38 ends at 50, the last byte of
    // the two-entry structure.
    const std::size_t afterTwo = afterOne + 12;
    const std::string profile = "PROFILEBYTES";
    const struct {
        const char* name;
        std::string bytes;
        int orientation;
        std::size_t profileOffset;
        std::size_t profileSize;
    } kCases[] = {
        {"orientation 6", Structure({Orientation(6)}), 6, 0, 0},
        {"big-endian orientation 8",
         "MM" + Bytes({0, 42}) + Be32(8) + Be16(1) + Be16(0x0112) + Be16(3) + Be32(1) + Be16(8) + Be16(0) + Be32(0), 8,
         0, 0},
        {"orientation 9 is out of range", Structure({Orientation(9)}), 1, 0, 0},
        {"orientation 0 is out of range", Structure({Orientation(0)}), 1, 0, 0},
        {"a profile after the directory", Structure({Orientation(3), Profile(12, afterTwo)}, profile), 3, afterTwo, 12},
        {"a profile one byte longer than the structure", Structure({Profile(13, afterOne)}, profile), 1, 0, 0},
        {"a profile of 4 bytes is a value, not a profile", Structure({Profile(4, afterOne)}, profile), 1, 0, 0},
        {"cut in the second entry: the first still counts",
         Structure({Orientation(5), Orientation(2)}).substr(0, afterOne + 6), 5, 0, 0},
        {"BigTIFF is not read",
         "II+" + Bytes({0}) + Le16(8) + Le16(0) + Le64(16) + Le64(1) + Le16(0x0112) + Le16(3) + Le64(1) + Le16(6) +
             std::string(6, '\0'),
         1, 0, 0},
        {"too short for a header", std::string("II*"), 1, 0, 0},
    };
    // Out-of-range or missing orientation gives 1; a missing or unusable profile gives offset 0
    // and size 0. One 13-byte profile at 26 would end at 39, past the 38 bytes there are.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const imaging::TiffDirectory directory = imaging::ReadTiffDirectory(BytesOf(c.bytes), c.bytes.size());
        EXPECT_EQ(directory.orientation, c.orientation);
        EXPECT_EQ(directory.profileOffset, c.profileOffset);
        EXPECT_EQ(directory.profileSize, c.profileSize);
    }
}

}  // namespace
