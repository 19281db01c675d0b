#pragma once
// Windows only: what the GDI+ backend's suites share. The image session the
// whole run holds, registered once however many files include this, and
// pictures of distinct values with a count of the pixels that differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/decode/windows/gdiplus_image.h"
#include "tests/support/gdiplus_files.h"

namespace gdiplustest {

using imaging::PixelView;
using testsupport::Bgra;

// One session for the whole run, as the program holds one for its lifetime.
class SessionEnvironment : public testing::Environment {
public:
    void SetUp() override { session = std::make_unique<imaging::ImageSession>(); }
    void TearDown() override { session.reset(); }
    static inline std::unique_ptr<imaging::ImageSession> session;
};
// Inline: one registration for the executable, not one per file.
inline testing::Environment* const kSessionEnvironment = testing::AddGlobalTestEnvironment(new SessionEnvironment);

// Distinct values in every channel, so swapped channels or rows show.
inline Bgra Varied(int x, int y, bool opaque) {
    return {static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 + y * 71 + 3),
            static_cast<std::uint8_t>(255 - x * 13 - y * 7),
            static_cast<std::uint8_t>(opaque ? 255 : 1 + (x * 53 + y * 29) % 255)};
}

// The number of pixels of `view` that differ from `expected` by more than
// `tolerance` in any channel; the first one is described in `first`.
inline int CountMismatches(const PixelView& view, const std::vector<Bgra>& expected, int tolerance,
                           std::string* first) {
    int mismatches = 0;
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            const std::uint8_t* got = view.Row(y) + 4 * x;
            const Bgra& want = expected[static_cast<std::size_t>(y) * view.width + x];
            const std::uint8_t wanted[4] = {want.b, want.g, want.r, want.a};
            bool same = true;
            for (int c = 0; c < 4; ++c) same = same && std::abs(got[c] - wanted[c]) <= tolerance;
            if (!same && mismatches++ == 0) {
                *first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") got BGRA " +
                         std::to_string(got[0]) + " " + std::to_string(got[1]) + " " + std::to_string(got[2]) + " " +
                         std::to_string(got[3]) + ", wanted " + std::to_string(wanted[0]) + " " +
                         std::to_string(wanted[1]) + " " + std::to_string(wanted[2]) + " " + std::to_string(wanted[3]);
            }
        }
    }
    return mismatches;
}

}  // namespace gdiplustest
