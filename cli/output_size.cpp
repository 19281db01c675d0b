// The size the command line asks for, its refusal when too large, and the
// search for the largest size within a byte budget.
#include "cli/output_size.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "imaging/size_limits.h"
#include "synthesis/gamma_png.h"

namespace cli {
namespace {

using synthesis::PictureSize;

// The options that ask for a size, as typed.
struct SizeOption {
    const char* name;
    int synthesis::SizeRequest::*field;
};
constexpr SizeOption kSizeOptions[] = {
    {"--width", &synthesis::SizeRequest::width},
    {"--height", &synthesis::SizeRequest::height},
    {"--max-side", &synthesis::SizeRequest::maxSide},
};

// The option whose request sets the scale: the one that alone gives the
// size all of them give.
std::string DecidingOption(PictureSize dark, const synthesis::SizeRequest& request) {
    const synthesis::RequestedSize all = synthesis::ScaledPictureSize(dark, request);
    for (const SizeOption& option : kSizeOptions) {
        if (request.*option.field == 0) continue;
        synthesis::SizeRequest alone{0, 0, 0, request.enlarge};
        alone.*option.field = request.*option.field;
        if (synthesis::ScaledPictureSize(dark, alone) == all) return option.name;
    }
    return "size";
}

// The largest size, up to `largest`, whose gamma-trick file fits the byte
// budget. Each size tried is composed and encoded, with the compression the
// file is written with, without being written; the pair of the best fit so
// far is kept, so it need not be made again. (Writing the file from the
// bytes measured would save one more encode, a third of a run under Best
// compression, at the price of a second way of writing files.)
class BudgetFit {
public:
    BudgetFit(imaging::Image& dark, imaging::Image& bright, PictureSize largest, const Options& options,
              StatusLine& status)
        : dark_(dark),
          bright_(bright),
          darkSize_{dark.Width(), dark.Height()},
          largest_(largest),
          maxLongSide_(std::max(largest.width, largest.height)),
          options_(options),
          status_(status) {}

    Sized Run() {
        best_.budget = synthesis::FindLargestWithin(
            *options_.maxBytes, maxLongSide_, [this](int longSide) { return Measure(longSide); },
            [this](int longSide) { return Sketch(longSide); });
        if (best_.budget->outcome == synthesis::BudgetOutcome::Failed) {
            best_.pair = {};
            best_.pair.outcome = failure_;
        } else if (best_.budget->outcome == synthesis::BudgetOutcome::CannotFit) {
            best_.size = SizeFor(1);
        }
        return std::move(best_);
    }

private:
    PictureSize SizeFor(int longSide) const {
        return longSide == maxLongSide_ ? largest_ : synthesis::WithLongSide(darkSize_, longSide);
    }

    std::string Fitting() const { return "fitting into " + std::to_string(*options_.maxBytes) + " bytes: "; }

    // The file's size at `longSide`; nothing when the pictures could not be
    // made or encoded at that size (why is kept for the message).
    std::optional<std::uint64_t> Measure(int longSide) {
        const PictureSize size = SizeFor(longSide);
        status_.Stage(Fitting() + "trying " + SizeText(OutputOf(size)));
        synthesis::PreparedPair pair = synthesis::PreparePair(dark_, bright_, size, options_.fit);
        if (pair.outcome != synthesis::PrepareOutcome::Ok) {
            failure_ = pair.outcome;
            return std::nullopt;
        }
        synthesis::GammaPngOptions encoding;
        encoding.compression = options_.compression;
        encoding.dither = options_.dither;
        encoding.progress = [this](int done, int total) { status_.Progress(done, total); };
        std::uint64_t bytes = 0;
        const synthesis::GammaPngResult result =
            synthesis::MeasureGammaPngFrom(pair.dark.Image(), pair.bright.Image(), options_.params, encoding, &bytes);
        if (result.outcome != synthesis::GammaPngOutcome::Created) {
            failure_ = result.outcome == synthesis::GammaPngOutcome::TooLarge ? synthesis::PrepareOutcome::TooLarge
                                                                              : synthesis::PrepareOutcome::Failed;
            return std::nullopt;
        }
        if (bytes <= *options_.maxBytes && size.width * size.height > best_.size.width * best_.size.height) {
            best_.pair = std::move(pair);
            best_.size = size;
        }
        return bytes;
    }

    // Pictures shrunk roughly to about a side show cheaply how file size
    // grows with it, which makes the first proper try a good one. They are
    // compressed fast whatever the file's compression: the search reads only
    // the curve's shape from them and scales it to the measurements.
    std::optional<synthesis::SizeSketch> Sketch(int longSide) {
        const double ratio = static_cast<double>(std::max(darkSize_.width, darkSize_.height)) / std::max(1, longSide);
        // Shrinking by whole factors of 2 and more cannot come near a side
        // this close to the pictures' own (or above it, when enlarging).
        if (ratio < 1.5) return std::nullopt;
        status_.Stage(Fitting() + "estimating");
        const int factor = std::max(2, static_cast<int>(std::lround(ratio)));
        const synthesis::SketchedPair sketched = synthesis::SketchPair(dark_, bright_, factor, options_.fit);
        if (sketched.pair.outcome != synthesis::PrepareOutcome::Ok) return std::nullopt;
        std::uint64_t bytes = 0;
        synthesis::GammaPngOptions encoding;
        encoding.dither = options_.dither;
        const synthesis::GammaPngResult result = synthesis::MeasureGammaPngFrom(
            sketched.pair.dark.Image(), sketched.pair.bright.Image(), options_.params, encoding, &bytes);
        if (result.outcome != synthesis::GammaPngOutcome::Created) return std::nullopt;
        return synthesis::SizeSketch{std::max(sketched.dark->Width(), sketched.dark->Height()), bytes};
    }

    imaging::Image& dark_;
    imaging::Image& bright_;
    const PictureSize darkSize_;
    const PictureSize largest_;
    const int maxLongSide_;
    const Options& options_;
    StatusLine& status_;
    Sized best_;
    synthesis::PrepareOutcome failure_ = synthesis::PrepareOutcome::Ok;
};

}  // namespace

std::string SizeText(PictureSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

std::string SizeLimitText(std::int64_t width, std::int64_t height) {
    return imaging::CheckPictureSize(width, height) == imaging::Status::InvalidParameter
               ? std::to_string(imaging::kMaxSourceSide) + " pixels on a side"
               : std::to_string(imaging::MaxPicturePixels()) + " pixels";
}

PictureSize OutputOf(PictureSize picture) { return {2 * picture.width, 2 * picture.height}; }

std::variant<PictureSize, std::string> LargestSize(PictureSize dark, const Options& options) {
    const synthesis::RequestedSize requested = synthesis::ScaledPictureSize(dark, options.size);
    if (const std::optional<PictureSize> held = synthesis::HeldToSizeRule(requested)) return *held;
    const std::string limit = SizeLimitText(requested.width, requested.height);
    return "scaled to that size the pictures would be " + std::to_string(requested.width) + "x" +
           std::to_string(requested.height) + " (an output of " + std::to_string(2 * requested.width) + "x" +
           std::to_string(2 * requested.height) + "), larger than this program handles (at most " + limit +
           " each); ask for a smaller " + DecidingOption(dark, options.size);
}

Sized SizePictures(imaging::Image& dark, imaging::Image& bright, PictureSize largest, const Options& options,
                   StatusLine& status) {
    if (options.maxBytes) return BudgetFit(dark, bright, largest, options, status).Run();
    status.Stage("scaling");
    return {synthesis::PreparePair(dark, bright, largest, options.fit), largest, std::nullopt};
}

}  // namespace cli
