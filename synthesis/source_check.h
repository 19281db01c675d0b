#pragma once
// The checks made on the two source pictures before anything is written:
// both exist, both decode (side by side), and, unless told otherwise, their
// sizes match.
#include <filesystem>
#include <utility>

#include "imaging/image_services.h"

namespace synthesis {

// The checks made before asking for an output file, in this order: both
// sources exist, both decode, and they have the same size.
enum class SourceCheck { Ok, Missing, CannotOpen, SizeMismatch };

struct SourceCheckResult {
    SourceCheck check = SourceCheck::Ok;
    int which = 0;  // 1 or 2: the source that is missing or does not open
    // Why the source does not open: NotImplemented for a format recognised
    // but not readable here (no decoder for it on this system).
    imaging::Status status = imaging::Status::Ok;
    int width1 = 0, height1 = 0, width2 = 0, height2 = 0;
    // Both pictures as decoded for the check, when it passed: a caller that
    // creates the PNG straight away need not decode them again.
    imaging::ImagePtr source1, source2;
};

// Whether the two sources must already have the same size, or one is
// brought to the other's size afterwards.
enum class SizeRule { MustMatch, AnySize };

// Decodes both sources at once, each on its own thread. Under
// SizeRule::AnySize a difference in size is no failure and both pictures
// come back.
SourceCheckResult CheckSources(const std::filesystem::path& source1Path, const std::filesystem::path& source2Path,
                               SizeRule sizeRule = SizeRule::MustMatch);

// Both pictures decoded with colour management, each on its own thread.
std::pair<imaging::ImagePtr, imaging::ImagePtr> DecodeBoth(const std::filesystem::path& path1,
                                                           const std::filesystem::path& path2);

// True for a picture that decoded to a usable size.
bool IsUsablePicture(const imaging::ImagePtr& image);

}  // namespace synthesis
