// Joining whole deflate streams, against zlib: streams zlib compresses on
// their own, of many lengths (so they end at every bit of a byte) and with
// last blocks of each kind, made joinable and followed by one more stream,
// inflate as one stream into the inputs in order; anything but exactly one
// whole stream is refused and left as it was.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/deflate/deflate_join.h"
#include "tests/support/png_decode.h"
#include "tests/support/png_writer_cases.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A whole raw deflate stream of `input`, by zlib.
Bytes Deflate(const Bytes& input, int level, int strategy) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

// Text-like bytes that compress, or noise that does not.
Bytes Input(std::size_t size, std::uint64_t seed, bool noise) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t mixed = testsupport::Mix(seed * 1000003 + i);
        bytes[i] = noise ? static_cast<std::uint8_t>(mixed) : static_cast<std::uint8_t>('a' + mixed % 5);
    }
    return bytes;
}

struct PieceKind {
    const char* name;
    int level;
    int strategy;
    bool noise;
};

const PieceKind kKinds[] = {
    {"dynamic", 6, Z_DEFAULT_STRATEGY, false},
    {"fixed", 6, Z_FIXED, false},
    {"stored", 0, Z_DEFAULT_STRATEGY, false},
    // zlib ends a block every 16 K symbols at memLevel 8: several blocks.
    {"many blocks", 1, Z_DEFAULT_STRATEGY, true},
};

TEST(MakeJoinable, PiecesInflateAsOneStream) {
    for (const PieceKind& kind : kKinds) {
        Bytes joined, expected;
        std::uint64_t seed = 1;
        for (const std::size_t size :
             {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 4181, 10946, 46368, 100000}) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << size << " bytes");
            const Bytes input = Input(size, ++seed, kind.noise);
            Bytes piece = Deflate(input, kind.level, kind.strategy);
            std::size_t pieceSize = piece.size();
            ASSERT_TRUE(imaging::detail::MakeJoinable(&piece, &pieceSize));
            joined.insert(joined.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(pieceSize));
            expected.insert(expected.end(), input.begin(), input.end());
        }
        const Bytes last = Input(777, 99, kind.noise);
        const Bytes lastPiece = Deflate(last, kind.level, kind.strategy);
        joined.insert(joined.end(), lastPiece.begin(), lastPiece.end());
        expected.insert(expected.end(), last.begin(), last.end());

        // As a zlib stream: header, the pieces, the checksum of all inputs.
        std::string stream = "\x78\x01";
        stream.append(joined.begin(), joined.end());
        const uLong adler = adler32(adler32(0, nullptr, 0), expected.data(), static_cast<uInt>(expected.size()));
        for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((adler >> shift) & 0xFF);
        const auto inflated = testsupport::Inflate(stream);
        ASSERT_TRUE(inflated) << kind.name;
        EXPECT_TRUE(*inflated == std::string(expected.begin(), expected.end())) << kind.name;
    }
}

TEST(MakeJoinable, RefusesAnythingButOneWholeStream) {
    const Bytes whole = Deflate(Input(5000, 7, false), 6, Z_DEFAULT_STRATEGY);
    Bytes withTail = whole;
    withTail.push_back(0);
    Bytes twoStreams = whole;
    twoStreams.insert(twoStreams.end(), whole.begin(), whole.end());
    Bytes damaged = whole;
    damaged[0] |= 0x06;  // block type 3, which does not exist
    const struct {
        const char* name;
        Bytes bytes;
    } kCases[] = {
        {"nothing", {}},
        {"cut short", Bytes(whole.begin(), whole.end() - 3)},
        {"a byte after it", withTail},
        {"two streams", twoStreams},
        {"damaged", damaged},
    };
    for (const auto& c : kCases) {
        Bytes bytes = c.bytes;
        std::size_t size = bytes.size();
        EXPECT_FALSE(imaging::detail::MakeJoinable(&bytes, &size)) << c.name;
        EXPECT_EQ(size, c.bytes.size()) << c.name;
        EXPECT_TRUE(bytes == c.bytes) << c.name;
    }
}

}  // namespace
