// Decoding both sources side by side and checking them in order.
#include "synthesis/source_check.h"

#include <system_error>
#include <thread>

#include "framework/paths.h"

namespace synthesis {

bool Decoded(const imaging::ImagePtr& image) {
    return image && image->LastStatus() == imaging::Status::Ok && image->Width() > 0 && image->Height() > 0;
}

// A JPEG of phone size takes a core for a noticeable time; the two decode
// side by side.
std::pair<imaging::ImagePtr, imaging::ImagePtr> DecodeBoth(const std::wstring& path1, const std::wstring& path2) {
    imaging::ImagePtr second;
    bool onWorker = false;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                second = imaging::DecodeFile(path2, imaging::ColorManagement::On);
            } catch (...) {
                // Left null, which reads as out of memory.
            }
        });
        onWorker = true;
    } catch (const std::system_error&) {
        // No thread to spare: decoded below, one after the other.
    }
    imaging::ImagePtr first = imaging::DecodeFile(path1, imaging::ColorManagement::On);
    if (worker.joinable()) worker.join();
    if (!onWorker) second = imaging::DecodeFile(path2, imaging::ColorManagement::On);
    return {std::move(first), std::move(second)};
}

SourceCheckResult CheckSources(const std::wstring& source1Path, const std::wstring& source2Path,
                               SizeRule sizeRule) {
    SourceCheckResult result;
    if (!plinth::misc::FileExists(source1Path.c_str())) {
        result.check = SourceCheck::Missing;
        result.which = 1;
        return result;
    }
    if (!plinth::misc::FileExists(source2Path.c_str())) {
        result.check = SourceCheck::Missing;
        result.which = 2;
        return result;
    }
    auto [source1, source2] = DecodeBoth(source1Path, source2Path);
    if (!Decoded(source1)) {
        result.check = SourceCheck::CannotOpen;
        result.which = 1;
        return result;
    }
    result.width1 = source1->Width();
    result.height1 = source1->Height();
    if (!Decoded(source2)) {
        result.check = SourceCheck::CannotOpen;
        result.which = 2;
        return result;
    }
    result.width2 = source2->Width();
    result.height2 = source2->Height();
    if (sizeRule == SizeRule::MustMatch && (result.width2 != result.width1 || result.height2 != result.height1)) {
        result.check = SourceCheck::SizeMismatch;
        return result;
    }
    result.source1 = std::move(source1);
    result.source2 = std::move(source2);
    return result;
}

}  // namespace synthesis
