// The size rules of both image services.
#include "imaging/size_limits.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace imaging {

// The output of the largest pair, twice as wide and twice as high, is
// written strip by strip, but its byte count must still be a size_t.
static_assert(kMaxSourceBytes <= SIZE_MAX / 4);
// A file read whole must fit in one block of memory.
static_assert(kMaxSourceFileBytes <= PTRDIFF_MAX);

Status CheckSourceSize(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0 || width > kMaxSourceSide || height > kMaxSourceSide) return Status::InvalidParameter;
    // Both sides are at most 10^6 here, so the product cannot overflow.
    const std::uint64_t bytes = 4 * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return bytes <= kMaxSourceBytes ? Status::Ok : Status::OutOfMemory;
}

Status CheckSourceFileSize(std::uint64_t bytes) {
    return bytes <= kMaxSourceFileBytes ? Status::Ok : Status::OutOfMemory;
}

Status CheckBlankSize(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return Status::InvalidParameter;
    // Beyond this a request is refused outright rather than left to the
    // mercy of memory overcommit.
    constexpr std::uint64_t kMaxBlankBytes =
        std::min<std::uint64_t>(4 * kMaxSourceBytes, static_cast<std::uint64_t>(PTRDIFF_MAX));
    const bool fits = static_cast<std::uint64_t>(width) <= kMaxBlankBytes / 4 / static_cast<std::uint64_t>(height);
    return fits ? Status::Ok : Status::OutOfMemory;
}

Status CheckPictureSize(std::int64_t width, std::int64_t height) {
    const Status rule = CheckSourceSize(width, height);
    if (rule != Status::Ok) return rule;
#ifdef _WIN32
    // Every picture on Windows is a GDI+ bitmap.
    if (!FitsGdiplusArithmetic(width, height)) return Status::OutOfMemory;
#endif
    return Status::Ok;
}

std::int64_t MaxPicturePixels() {
    constexpr std::uint64_t kRuleBytes = kMaxSourceBytes;
#ifdef _WIN32
    constexpr std::uint64_t kBytes = std::min<std::uint64_t>(kRuleBytes, INT_MAX);
#else
    constexpr std::uint64_t kBytes = kRuleBytes;
#endif
    return static_cast<std::int64_t>(kBytes / 4);
}

bool FitsGdiplusArithmetic(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) return false;
    const std::uint64_t rowBytes = 4 * static_cast<std::uint64_t>(width);
    const std::uint64_t doubledRowBits = 2 * 8 * rowBytes;
    if (doubledRowBits > INT_MAX) return false;
    // rowBytes is below 2^27 here, so the product cannot overflow.
    return rowBytes * static_cast<std::uint64_t>(height) <= INT_MAX;
}

}  // namespace imaging
