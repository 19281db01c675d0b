#include "synthesis/gamma_png.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/paths.h"
#include "synthesis/composition.h"

namespace synthesis {
namespace {

// Unlocks on every path out of CreateGammaPng.
class LockGuard {
public:
    LockGuard(imaging::Image& image, imaging::LockMode mode) : image_(image) {
        status_ = image_.Lock(mode, &view_);
    }
    ~LockGuard() {
        if (status_ == imaging::Status::Ok) image_.Unlock();
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

    bool Locked() const { return status_ == imaging::Status::Ok && view_.data != nullptr; }
    imaging::Status Status() const { return status_; }
    const imaging::PixelView& View() const { return view_; }

private:
    imaging::Image& image_;
    imaging::PixelView view_{};
    imaging::Status status_;
};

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

}  // namespace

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

namespace {

// Where the encoded PNG goes: a file, or only a count of its bytes.
using PngDestination = std::function<imaging::PngWriteResult(int width, int height, const imaging::RowProducer&,
                                                             const imaging::PngWriteOptions&)>;

PngDestination ToFile(const std::wstring& outputPath) {
    return [&outputPath](int width, int height, const imaging::RowProducer& producer,
                         const imaging::PngWriteOptions& options) {
        return imaging::WritePngFile(outputPath, width, height, producer, options);
    };
}

// Writes the composition with each colour byte mapped through `viewer`
// (none for the gamma-trick file itself, which carries the gamma chunk).
GammaPngResult ComposeToPng(const PngDestination& destination, imaging::Image& source1, imaging::Image& source2,
                            const SynthesisParams& params, const GammaPngOptions& options,
                            const ViewerTable* viewer) {
    GammaPngResult result;
    const int width = source1.Width();
    const int height = source1.Height();
    // Either file may have changed since the sources were checked; composing
    // a larger output from a smaller source would read past its pixels.
    if (width <= 0 || height <= 0) {
        result.outcome = GammaPngOutcome::CannotOpen;
        result.status = source1.LastStatus() == imaging::Status::Ok ? imaging::Status::InvalidParameter
                                                                    : source1.LastStatus();
        return result;
    }
    if (source2.Width() != width || source2.Height() != height) {
        result.outcome = GammaPngOutcome::SizeMismatch;
        return result;
    }
    if (width > imaging::kMaxSourceSide || height > imaging::kMaxSourceSide || width > INT_MAX / 2 ||
        height > INT_MAX / 2) {
        result.outcome = GammaPngOutcome::TooLarge;
        return result;
    }
    result.width = 2 * width;
    result.height = 2 * height;

    LockGuard lock1(source1, imaging::LockMode::Read);
    LockGuard lock2(source2, imaging::LockMode::Read);
    if (!lock1.Locked() || !lock2.Locked()) {
        result.outcome = GammaPngOutcome::LockFailed;
        result.status = lock1.Locked() ? lock2.Status() : lock1.Status();
        return result;
    }
    const imaging::ConstPixelView view1 = lock1.View();
    const imaging::ConstPixelView view2 = lock2.View();

    imaging::PngWriteOptions writeOptions;
    writeOptions.gamma = GammaDenominator(params.gamma);
    writeOptions.writeGamma = viewer == nullptr;
    writeOptions.threads = options.threads;
    writeOptions.progress = options.progress;
    ChannelTables tables = BuildChannelTables(params);
    // Composition copies alpha and maps only colour bytes through these
    // tables, so folding the viewer in here maps exactly the colour bytes.
    if (viewer) {
        for (int c = 0; c < 256; ++c) {
            tables.dark[c] = viewer->shown[tables.dark[c]];
            tables.bright[c] = viewer->shown[tables.bright[c]];
        }
    }
    auto producer = [&](int firstRow, int, const imaging::PixelView& strip) {
        ComposeStrip(view1, view2, strip, firstRow, tables);
        return true;
    };
    result.write = destination(result.width, result.height, producer, writeOptions);
    if (result.write != imaging::PngWriteResult::Ok) {
        result.outcome = result.write == imaging::PngWriteResult::InvalidSize ||
                                 result.write == imaging::PngWriteResult::OutOfMemory
                             ? GammaPngOutcome::TooLarge
                             : GammaPngOutcome::WriteFailed;
    }
    return result;
}

GammaPngResult DecodeAndCompose(const std::wstring& outputPath, const std::wstring& source1Path,
                                const std::wstring& source2Path, const SynthesisParams& params,
                                const GammaPngOptions& options, const ViewerTable* viewer) {
    const auto [source1, source2] = DecodeBoth(source1Path, source2Path);
    for (const auto* source : {&source1, &source2}) {
        if (!Decoded(*source)) {
            GammaPngResult result;
            result.outcome = GammaPngOutcome::CannotOpen;
            result.status = *source ? (*source)->LastStatus() : imaging::Status::OutOfMemory;
            if (result.status == imaging::Status::Ok) result.status = imaging::Status::InvalidParameter;
            return result;
        }
    }
    return ComposeToPng(ToFile(outputPath), *source1, *source2, params, options, viewer);
}

double SrgbEncode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace

GammaPngResult CreateGammaPng(const std::wstring& outputPath, const std::wstring& source1Path,
                              const std::wstring& source2Path, const SynthesisParams& params,
                              const GammaPngOptions& options) {
    return DecodeAndCompose(outputPath, source1Path, source2Path, params, options, nullptr);
}

GammaPngResult CreateGammaPngFrom(const std::wstring& outputPath, imaging::Image& source1, imaging::Image& source2,
                                  const SynthesisParams& params, const GammaPngOptions& options) {
    return ComposeToPng(ToFile(outputPath), source1, source2, params, options, nullptr);
}

GammaPngResult MeasureGammaPngFrom(imaging::Image& source1, imaging::Image& source2, const SynthesisParams& params,
                                   const GammaPngOptions& options, std::uint64_t* bytes) {
    *bytes = 0;
    const auto count = [bytes](int width, int height, const imaging::RowProducer& producer,
                               const imaging::PngWriteOptions& writeOptions) {
        return imaging::MeasurePng(width, height, producer, writeOptions, bytes);
    };
    return ComposeToPng(count, source1, source2, params, options, nullptr);
}

ViewerTable BuildViewerTable(std::uint32_t gammaChunk, Viewer viewer) {
    ViewerTable table;
    for (int s = 0; s < 256; ++s) table.shown[s] = static_cast<std::uint8_t>(s);
    if (viewer == Viewer::Ignoring || gammaChunk == 0) return table;
    // The whole unsigned range counts: Chromium reads values beyond PNG's
    // 2^31 - 1 limit as they are.
    const double gamma = gammaChunk / 100000.0;
    if (std::fabs(gamma * 2.2 - 1) < 0.05) return table;
    for (int s = 0; s < 256; ++s) {
        const double shown = SrgbEncode(std::pow(s / 255.0, 1 / gamma));
        table.shown[s] = static_cast<std::uint8_t>(std::lround(255 * std::clamp(shown, 0.0, 1.0)));
    }
    return table;
}

GammaPngResult CreateViewerPreview(const std::wstring& outputPath, const std::wstring& source1Path,
                                   const std::wstring& source2Path, const SynthesisParams& params, Viewer viewer,
                                   const GammaPngOptions& options) {
    const ViewerTable table = BuildViewerTable(GammaDenominator(params.gamma), viewer);
    return DecodeAndCompose(outputPath, source1Path, source2Path, params, options, &table);
}

GammaPngResult CreateViewerPreviewFrom(const std::wstring& outputPath, imaging::Image& source1,
                                       imaging::Image& source2, const SynthesisParams& params, Viewer viewer,
                                       const GammaPngOptions& options) {
    const ViewerTable table = BuildViewerTable(GammaDenominator(params.gamma), viewer);
    return ComposeToPng(ToFile(outputPath), source1, source2, params, options, &table);
}

}  // namespace synthesis
