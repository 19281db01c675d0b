// Where a deflate stream's last block starts and where its bits end, found
// by inflating it with zlib block by block (as zlib's gzjoin example does),
// and the rewrite that makes it a piece of a longer stream.
#include "imaging/deflate/deflate_join.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

namespace imaging::detail {

namespace {

// Bit positions counted from the stream's first byte, least significant bit
// first, as deflate packs them.
struct StreamBits {
    std::uint64_t lastBlock = 0;  // the header of the final block
    std::uint64_t end = 0;        // just past the final block's end code
};

class RawInflater {
public:
    RawInflater() { ready_ = inflateInit2(&stream_, -15) == Z_OK; }
    ~RawInflater() {
        if (ready_) inflateEnd(&stream_);
    }
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // With Z_BLOCK, inflate stops after each block; data_type then holds the
    // unused bits of the last byte it took, plus 64 when that block was the
    // final one and 128 at a block boundary.
    std::optional<StreamBits> Walk(const std::uint8_t* data, std::size_t size) {
        if (!ready_ || size > UINT32_MAX) return std::nullopt;
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        StreamBits bits;
        for (;;) {
            stream_.next_out = scratch_;
            stream_.avail_out = sizeof scratch_;
            const int rc = inflate(&stream_, Z_BLOCK);
            if (rc != Z_OK) return std::nullopt;  // a stream cut short or damaged
            if ((stream_.data_type & 128) == 0) continue;
            const std::uint64_t consumed = size - stream_.avail_in;
            const std::uint64_t at = consumed * 8 - static_cast<unsigned>(stream_.data_type & 7);
            if ((stream_.data_type & 64) == 0) {
                bits.lastBlock = at;  // the next block starts here; it may be the last
                continue;
            }
            // Past the final block: nothing may follow but its byte's padding.
            if (stream_.avail_in != 0) return std::nullopt;
            bits.end = at;
            return bits;
        }
    }

private:
    z_stream stream_{};
    bool ready_ = false;
    Bytef scratch_[32768];
};

}  // namespace

bool MakeJoinable(std::vector<std::uint8_t>* stream, std::size_t* size) {
    RawInflater inflater;
    const std::optional<StreamBits> bits = inflater.Walk(stream->data(), *size);
    if (!bits) return false;
    std::vector<std::uint8_t>& s = *stream;
    // Within the stream just walked, so within size_t.
    s[static_cast<std::size_t>(bits->lastBlock / 8)] &= static_cast<std::uint8_t>(~(1u << (bits->lastBlock % 8)));
    // The empty stored block: three zero header bits at the end, zero bits
    // up to the byte boundary, then its length 0 and that length's
    // complement.
    const std::size_t used = static_cast<std::size_t>((bits->end + 7) / 8);
    if (bits->end % 8 != 0) s[used - 1] &= static_cast<std::uint8_t>((1u << (bits->end % 8)) - 1);
    const std::size_t aligned = static_cast<std::size_t>((bits->end + 3 + 7) / 8);
    static const std::uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    s.resize(std::max(s.size(), aligned + 4));
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(used), s.begin() + static_cast<std::ptrdiff_t>(aligned), 0);
    std::copy(kEmptyStored, kEmptyStored + 4, s.begin() + static_cast<std::ptrdiff_t>(aligned));
    *size = aligned + 4;
    return true;
}

}  // namespace imaging::detail
