// The row filters, with SSE2 loops where the processor has them; the plain
// loops finish each row and are the whole of it elsewhere.
#include "imaging/png/png_row_filter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace imaging::detail {

namespace {

inline std::uint32_t Cost(std::uint8_t filtered) {
    // The heuristic scores bytes as signed values: 0xFF is as cheap as 0x01.
    return filtered < 128 ? filtered : 256u - filtered;
}

#ifdef __SSE2__
// |v| of each byte read as signed, summed into the two 64-bit halves.
inline __m128i SumOfMagnitudes(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero);
}

inline std::uint64_t Total(__m128i sums) {
    alignas(16) std::uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums);
    return halves[0] + halves[1];
}
#endif

// Adds the None, Sub and Up costs of bytes [begin, end) of a row, begin >= 4.
// A row of 2^31 bytes can cost 2^38, hence 64-bit sums.
inline void AddCosts(const std::uint8_t* x, const std::uint8_t* b, std::size_t begin, std::size_t end,
                     std::uint64_t sums[3]) {
    std::size_t i = begin;
#ifdef __SSE2__
    __m128i none = _mm_setzero_si128(), sub = none, up = none;
    for (; i + 16 <= end; i += 16) {
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i - 4));
        const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        none = _mm_add_epi64(none, SumOfMagnitudes(current));
        sub = _mm_add_epi64(sub, SumOfMagnitudes(_mm_sub_epi8(current, left)));
        up = _mm_add_epi64(up, SumOfMagnitudes(_mm_sub_epi8(current, above)));
    }
    sums[0] += Total(none);
    sums[1] += Total(sub);
    sums[2] += Total(up);
#endif
    for (; i < end; ++i) {
        sums[0] += Cost(x[i]);
        sums[1] += Cost(static_cast<std::uint8_t>(x[i] - x[i - 4]));
        sums[2] += Cost(static_cast<std::uint8_t>(x[i] - b[i]));
    }
}

// out[i] = x[i] - y[i], wrapping.
inline void Subtract(const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* out, std::size_t count) {
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(a, c));
    }
#endif
    for (; i < count; ++i) out[i] = static_cast<std::uint8_t>(x[i] - y[i]);
}

}  // namespace

RowFilter::RowFilter(int width) : bytes_(4 * static_cast<std::size_t>(width)), previous_(bytes_), current_(bytes_) {}

void RowFilter::StartOfImage() { std::fill(previous_.begin(), previous_.end(), std::uint8_t{0}); }

void RowFilter::FilterRow(const std::uint8_t* bgra, std::uint8_t* out) {
    ToRgba(bgra, current_.data());
    const std::uint8_t type = ChooseFilter();
    out[0] = type;
    Apply(type, out + 1);
    std::swap(previous_, current_);
}

void RowFilter::ToRgba(const std::uint8_t* bgra, std::uint8_t* rgba) const {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i greenAlpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    for (; i + 16 <= bytes_; i += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + i));
        const __m128i blueRed = _mm_andnot_si128(greenAlpha, pixels);
        const __m128i swapped = _mm_or_si128(_mm_slli_epi32(blueRed, 16), _mm_srli_epi32(blueRed, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + i),
                         _mm_or_si128(_mm_and_si128(pixels, greenAlpha), swapped));
    }
#endif
    for (; i < bytes_; i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = bgra[i + 3];
    }
}

std::uint8_t RowFilter::ChooseFilter() const {
    const std::uint8_t* x = current_.data();
    const std::uint8_t* b = previous_.data();
    std::uint64_t sums[3] = {0, 0, 0};
    // The first pixel has no left neighbour: Sub leaves it as it is.
    for (std::size_t i = 0; i < 4 && i < bytes_; ++i) {
        sums[0] += Cost(x[i]);
        sums[1] += Cost(x[i]);
        sums[2] += Cost(static_cast<std::uint8_t>(x[i] - b[i]));
    }
    if (bytes_ > 4) AddCosts(x, b, 4, bytes_, sums);
    // Ties go to the cheaper filter to decode; None wins ties because
    // flat rows then stay literal runs.
    std::uint8_t best = kFilterNone;
    std::uint64_t bestCost = sums[0];
    if (sums[1] < bestCost) best = kFilterSub, bestCost = sums[1];
    if (sums[2] < bestCost) best = kFilterUp, bestCost = sums[2];
    return best;
}

void RowFilter::Apply(std::uint8_t type, std::uint8_t* out) const {
    const std::uint8_t* x = current_.data();
    const std::size_t first = std::min<std::size_t>(4, bytes_);
    switch (type) {
    case kFilterNone: std::memcpy(out, x, bytes_); break;
    case kFilterSub:
        std::memcpy(out, x, first);
        Subtract(x + first, x, out + first, bytes_ - first);
        break;
    default: Subtract(x, previous_.data(), out, bytes_); break;
    }
}

}  // namespace imaging::detail
