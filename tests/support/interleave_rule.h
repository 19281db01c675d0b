#pragma once
// The composition rule stated once for every test, from its definition and
// not from the code: which source each output pixel comes from, and what
// each map does to a colour byte (unsigned parameters, doubles throughout,
// the integral result wrapped to its low eight bits; 0 when that result is
// not finite or outside the signed 32-bit range).
#include <cmath>
#include <cstdint>

#include "synthesis/params.h"

namespace testsupport {

// The top-left pixel of every 2 x 2 cell comes from the dark picture, the
// other three from the bright one, both at (x / 2, y / 2).
inline bool FromDark(int x, int y) { return x % 2 == 0 && y % 2 == 0; }

inline int WrapToEightBits(double integral) {
    if (!std::isfinite(integral) || integral < -2147483648.0 || integral > 2147483647.0) return 0;
    const long long whole = static_cast<long long>(integral);
    return static_cast<int>(((whole % 256) + 256) % 256);
}

// Dark: faded by fade1 / 255, shifted by `shift`, scaled to 0..1 by 255,
// raised to gamma, times 255, rounded down.
inline int ExpectedDark(int c, const synthesis::SynthesisParams& p) {
    const double fade = static_cast<std::uint32_t>(p.fade1);
    const double shift = static_cast<std::uint32_t>(p.shift);
    return WrapToEightBits(std::floor(std::pow((fade / 255.0 * c + shift) / 255.0, p.gamma) * 255.0));
}

// Bright: scaled by fade2 / 255, rounded half away from zero.
inline int ExpectedBright(int c, const synthesis::SynthesisParams& p) {
    const double scaled = static_cast<double>(static_cast<std::uint32_t>(p.fade2)) / 255.0 * c;
    return WrapToEightBits(scaled > 0 ? std::floor(scaled + 0.5) : std::ceil(scaled - 0.5));
}

// One colour byte of output pixel (x, y), given that byte of the source
// pixel it comes from. Alpha is copied from that pixel as it is.
inline int ExpectedOutputByte(int x, int y, int sourceByte, const synthesis::SynthesisParams& p) {
    return FromDark(x, y) ? ExpectedDark(sourceByte, p) : ExpectedBright(sourceByte, p);
}

}  // namespace testsupport
