// Decoding both sources side by side and checking them in order.
#include "synthesis/source_check.h"

#include <system_error>
#include <thread>
#include <utility>

#include "framework/paths.h"

namespace synthesis {

bool IsUsablePicture(const imaging::ImagePtr& image) {
    return image && image->LastStatus() == imaging::Status::Ok && image->Width() > 0 && image->Height() > 0;
}

namespace {

// A null image reads as out of memory; nothing a decoder throws may leave
// the worker below unjoined.
imaging::ImagePtr DecodeQuietly(const std::filesystem::path& path) {
    try {
        return imaging::DecodeFile(path, imaging::ColorManagement::On);
    } catch (...) {
        return nullptr;
    }
}

imaging::Status FailureOf(const imaging::ImagePtr& image) {
    if (!image) return imaging::Status::OutOfMemory;
    return image->LastStatus() == imaging::Status::Ok ? imaging::Status::InvalidParameter : image->LastStatus();
}

SourceCheckResult Refused(SourceCheckResult& result, SourceCheck check, int which) {
    result.check = check;
    result.which = which;
    return std::move(result);
}

}  // namespace

// A JPEG of phone size takes a core for a noticeable time; the two decode
// side by side, except in the web page's threaded core: there a thread's
// file reads are carried out by the thread that started it, which is busy
// decoding the other picture, and side by side took three times as long as
// one after the other.
#ifdef __EMSCRIPTEN__
constexpr bool kDecodeSideBySide = false;
#else
constexpr bool kDecodeSideBySide = true;
#endif

std::pair<imaging::ImagePtr, imaging::ImagePtr> DecodeBoth(const std::filesystem::path& path1,
                                                           const std::filesystem::path& path2) {
    imaging::ImagePtr second;
    std::thread worker;
    if (kDecodeSideBySide) {
        try {
            worker = std::thread([&] { second = DecodeQuietly(path2); });
        } catch (const std::system_error&) {
            // No thread to spare: one after the other, below.
        }
    }
    imaging::ImagePtr first = DecodeQuietly(path1);
    if (worker.joinable()) {
        worker.join();
    } else {
        second = DecodeQuietly(path2);
    }
    return {std::move(first), std::move(second)};
}

SourceCheckResult CheckSources(const std::filesystem::path& source1Path, const std::filesystem::path& source2Path,
                               SizeRule sizeRule) {
    SourceCheckResult result;
    if (!plinth::misc::FileExists(source1Path)) return Refused(result, SourceCheck::Missing, 1);
    if (!plinth::misc::FileExists(source2Path)) return Refused(result, SourceCheck::Missing, 2);
    auto [source1, source2] = DecodeBoth(source1Path, source2Path);
    if (!IsUsablePicture(source1)) {
        result.status = FailureOf(source1);
        return Refused(result, SourceCheck::CannotOpen, 1);
    }
    result.width1 = source1->Width();
    result.height1 = source1->Height();
    if (!IsUsablePicture(source2)) {
        result.status = FailureOf(source2);
        return Refused(result, SourceCheck::CannotOpen, 2);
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
