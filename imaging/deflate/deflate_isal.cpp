// Strip deflate with Intel's ISA-L (igzip): several times zlib's speed for a
// file a few percent larger. Every build links it: with its assembly in the
// 64-bit builds, as portable C in the 32-bit ones.
#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/deflate/deflate_engines.h"
#include "imaging/deflate/isal_calls.h"

namespace imaging::detail {

namespace {

// Level 1 beats 3 on the writer's filtered rows in size as well as in speed,
// so it is the default. The portable C code of the 32-bit builds does level
// 2 as fast as level 1, for a file 1 % smaller.
constexpr int kDefaultLevel = sizeof(void*) >= 8 ? 1 : 2;

std::uint32_t LevelBufferSize(int level) {
    switch (level) {
    case 1: return ISAL_DEF_LVL1_DEFAULT;
    case 2: return ISAL_DEF_LVL2_DEFAULT;
    case 3: return ISAL_DEF_LVL3_DEFAULT;
    default: return ISAL_DEF_LVL0_DEFAULT;
    }
}

class IsalDeflater : public StripDeflater {
public:
    explicit IsalDeflater(int level) : level_(IsalLevel(level)), levelBuffer_(LevelBufferSize(level_)) {}

    bool Compress(const std::uint8_t* history, std::size_t historySize, const std::uint8_t* input,
                  std::size_t inputSize, bool last, std::vector<std::uint8_t>* output,
                  std::size_t* outputSize) override {
        if (inputSize > UINT32_MAX / 2) return false;  // the writer's strips are far smaller
        Start(last);
        if (!SetHistory(history, historySize)) return false;
        // Stored blocks cost 5 bytes per 64 KiB, so this is always enough;
        // the loop below copes if it ever were not.
        output->resize(inputSize + inputSize / 64 + 1024);
        stream_.next_in = const_cast<std::uint8_t*>(input);
        stream_.avail_in = static_cast<std::uint32_t>(inputSize);
        std::size_t produced = 0;
        for (;;) {
            const std::size_t room = std::min<std::size_t>(output->size() - produced, UINT32_MAX / 2);
            stream_.next_out = output->data() + produced;
            stream_.avail_out = static_cast<std::uint32_t>(room);
            if (IsalDeflate(&stream_) != COMP_OK) return false;
            produced += room - stream_.avail_out;
            if (stream_.avail_out != 0) break;
            output->resize(output->size() * 2);
        }
        // Output room left over means ISA-L has taken all the input and
        // written the flush or the end of the stream.
        if (stream_.avail_in != 0) return false;
        if (last && stream_.internal_state.state != ZSTATE_END) return false;
        *outputSize = produced;
        return true;
    }

private:
    void Start(bool last) {
        IsalDeflateInit(&stream_);
        stream_.level = static_cast<std::uint32_t>(level_);
        stream_.level_buf = levelBuffer_.empty() ? nullptr : levelBuffer_.data();
        stream_.level_buf_size = static_cast<std::uint32_t>(levelBuffer_.size());
        stream_.gzip_flag = IGZIP_DEFLATE;
        // A sync flush ends the piece on a byte boundary with the
        // final-block bit clear.
        stream_.flush = last ? NO_FLUSH : SYNC_FLUSH;
        stream_.end_of_stream = last ? 1 : 0;
    }

    bool SetHistory(const std::uint8_t* history, std::size_t historySize) {
        if (historySize == 0) return true;
        const std::size_t used = std::min<std::size_t>(historySize, 32768);
        return IsalDeflateSetDictionary(&stream_, history + historySize - used, static_cast<std::uint32_t>(used)) ==
               COMP_OK;
    }

    int level_;
    std::vector<std::uint8_t> levelBuffer_;
    isal_zstream stream_{};
};

}  // namespace

int IsalLevel(int level) { return level < 0 ? kDefaultLevel : std::min(level, 3); }

std::unique_ptr<StripDeflater> MakeIsalDeflater(int level) { return std::make_unique<IsalDeflater>(level); }

}  // namespace imaging::detail
