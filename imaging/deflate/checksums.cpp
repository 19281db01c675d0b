// Adler-32 values joined, the same in every build.
#include "imaging/deflate/checksums.h"

namespace imaging::detail {

// Adler-32 keeps A = 1 + the sum of the bytes and B = the sum of the values
// A takes after each byte, both modulo 65521. After a run whose (A1, B1)
// they are, each of B's n bytes sees A1 - 1 more than it would alone: the
// two together have A = A1 + A2 - 1 and B = B1 + B2 + n (A1 - 1).
std::uint32_t Adler32Combine(std::uint32_t adlerA, std::uint32_t adlerB, std::uint64_t sizeB) {
    constexpr std::uint64_t kBase = 65521;
    const std::uint64_t a1 = adlerA & 0xffff, b1 = adlerA >> 16;
    const std::uint64_t a2 = adlerB & 0xffff, b2 = adlerB >> 16;
    const std::uint64_t aheadOfB = (a1 + kBase - 1) % kBase;
    const std::uint64_t a = (aheadOfB + a2) % kBase;
    const std::uint64_t b = (b1 + b2 + (sizeB % kBase) * aheadOfB) % kBase;
    return static_cast<std::uint32_t>(b << 16 | a);
}

}  // namespace imaging::detail
