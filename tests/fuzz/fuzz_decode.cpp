// Decoding arbitrary bytes through the Linux image services, with and
// without colour management: every outcome must be a status, never a crash,
// and a decoded image must be fully readable.
//
// A few dozen bytes can rightly describe a picture of a gigabyte (a GIF's
// screen, say); decoding and reading one takes the better part of a minute
// under the sanitizers and teaches the fuzzer nothing, so headers that claim
// more than 4 megapixels and pass the size rule are skipped. Claims the size
// rule refuses are still decoded: refusing them is quick and worth fuzzing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imaging/decode/header_probe.h"
#include "imaging/image_services.h"
#include "imaging/size_limits.h"

namespace {

constexpr std::int64_t kLargestFuzzedArea = std::int64_t{1} << 22;

bool WorkableButLarge(const std::uint8_t* data, std::size_t size) {
    const imaging::HeaderSize claimed = imaging::ProbeHeader(data, size);
    // The size rule first: past it the sides are small enough to multiply.
    return claimed.verdict == imaging::HeaderVerdict::Sized &&
           imaging::CheckSourceSize(claimed.width, claimed.height) == imaging::Status::Ok &&
           claimed.width * claimed.height > kLargestFuzzedArea;
}

std::string TemporaryFile() {
    static const std::string path = "/tmp/duoglint-fuzz-decode-" + std::to_string(::getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (WorkableButLarge(data, size)) return 0;
    const std::string path = TemporaryFile();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    for (auto management : {imaging::ColorManagement::Off, imaging::ColorManagement::On}) {
        const imaging::ImagePtr image = imaging::DecodeFile(path, management);
        if (!image) continue;
        const int width = image->Width(), height = image->Height();
        if (image->LastStatus() != imaging::Status::Ok) {
            if (width != 0 || height != 0) std::abort();  // a failed image has no size
            continue;
        }
        if (width <= 0 || height <= 0 || width > imaging::kMaxSourceSide || height > imaging::kMaxSourceSide) {
            std::abort();
        }
        imaging::PixelView view;
        if (image->Lock(imaging::LockMode::Read, &view) != imaging::Status::Ok) std::abort();
        unsigned sum = 0;
        for (int y = 0; y < view.height; ++y) {
            const std::uint8_t* row = view.Row(y);
            for (int x = 0; x < 4 * view.width; ++x) sum += row[x];
        }
        if (image->Unlock() != imaging::Status::Ok) std::abort();
        (void)sum;
    }
    return 0;
}
