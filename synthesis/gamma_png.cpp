// Composing two pictures into a PNG (a file, or a count of its bytes),
// with the gamma chunk or, for previews, as a viewer shows them.
#include "synthesis/gamma_png.h"

#include <climits>
#include <optional>

#include "synthesis/composition.h"
#include "synthesis/image_lock.h"

namespace synthesis {
namespace {

// Where the encoded PNG goes: a file, or only a count of its bytes.
using PngDestination = std::function<imaging::PngWriteResult(int width, int height, const imaging::RowProducer&,
                                                             const imaging::PngWriteOptions&)>;

PngDestination ToFile(const std::filesystem::path& outputPath) {
    return [&outputPath](int width, int height, const imaging::RowProducer& producer,
                         const imaging::PngWriteOptions& options) {
        return imaging::WritePngFile(outputPath, width, height, producer, options);
    };
}

PngDestination To(const PngTarget& target) {
    if (target.stream == nullptr) return ToFile(target.path);
    return [stream = target.stream](int width, int height, const imaging::RowProducer& producer,
                                    const imaging::PngWriteOptions& options) {
        return imaging::WritePngStream(stream, width, height, producer, options);
    };
}

// Either file may have changed since the sources were checked; composing a
// larger output from a smaller source would read past its pixels. Nothing
// when the pair can be composed.
std::optional<GammaPngOutcome> ReasonNotComposable(const imaging::Image& source1, const imaging::Image& source2) {
    const int width = source1.Width();
    const int height = source1.Height();
    if (width <= 0 || height <= 0) return GammaPngOutcome::CannotOpen;
    if (source2.Width() != width || source2.Height() != height) return GammaPngOutcome::SizeMismatch;
    if (width > imaging::kMaxSourceSide || height > imaging::kMaxSourceSide || width > INT_MAX / 2 ||
        height > INT_MAX / 2)
        return GammaPngOutcome::TooLarge;
    return std::nullopt;
}

// The two maps as tables, with what `viewer` shows folded in. Composition
// copies alpha and maps only colour bytes through the tables, so folding the
// viewer in here maps exactly the colour bytes.
ChannelTables TablesFor(const SynthesisParams& params, const ViewerTable* viewer) {
    ChannelTables tables = BuildChannelTables(params);
    if (viewer) {
        for (int c = 0; c < 256; ++c) {
            tables.dark[c] = viewer->shown[tables.dark[c]];
            tables.bright[c] = viewer->shown[tables.bright[c]];
        }
    }
    return tables;
}

GammaPngOutcome OutcomeOf(imaging::PngWriteResult write) {
    switch (write) {
    case imaging::PngWriteResult::Ok: return GammaPngOutcome::Created;
    case imaging::PngWriteResult::InvalidSize:
    case imaging::PngWriteResult::OutOfMemory: return GammaPngOutcome::TooLarge;
    case imaging::PngWriteResult::DeflateFailed:
    case imaging::PngWriteResult::ProducerFailed:
    case imaging::PngWriteResult::CannotCreate:
    case imaging::PngWriteResult::WriteFailed:
    case imaging::PngWriteResult::TargetReadOnly: return GammaPngOutcome::WriteFailed;
    }
    return GammaPngOutcome::WriteFailed;
}

// Writes the composition with each colour byte mapped through `viewer`
// (none for the gamma-trick file itself, which carries the gamma chunk).
GammaPngResult ComposeToPng(const PngDestination& destination, imaging::Image& source1, imaging::Image& source2,
                            const SynthesisParams& params, const GammaPngOptions& options, const ViewerTable* viewer) {
    GammaPngResult result;
    if (const auto reason = ReasonNotComposable(source1, source2)) {
        result.outcome = *reason;
        return result;
    }
    result.width = 2 * source1.Width();
    result.height = 2 * source1.Height();

    const ImageLock lock1(source1, imaging::LockMode::Read);
    const ImageLock lock2(source2, imaging::LockMode::Read);
    if (!lock1.Locked() || !lock2.Locked()) {
        result.outcome = GammaPngOutcome::LockFailed;
        return result;
    }
    const imaging::ConstPixelView view1 = lock1.View();
    const imaging::ConstPixelView view2 = lock2.View();
    const ChannelTables tables = TablesFor(params, viewer);
    const auto producer = [&](int firstRow, int, const imaging::PixelView& strip) {
        ComposeStrip(view1, view2, strip, firstRow, tables);
        return true;
    };

    imaging::PngWriteOptions writeOptions;
    writeOptions.gamma = GammaDenominator(params.gamma);
    writeOptions.writeGamma = viewer == nullptr;
    writeOptions.threads = options.threads;
    writeOptions.compression = options.compression;
    writeOptions.progress = options.progress;
    result.write = destination(result.width, result.height, producer, writeOptions);
    result.outcome = OutcomeOf(result.write);
    return result;
}

}  // namespace

GammaPngResult CreateGammaPng(const std::filesystem::path& outputPath, const std::filesystem::path& source1Path,
                              const std::filesystem::path& source2Path, const SynthesisParams& params,
                              const GammaPngOptions& options) {
    const auto [source1, source2] = DecodeBoth(source1Path, source2Path);
    if (!Decoded(source1) || !Decoded(source2)) {
        GammaPngResult result;
        result.outcome = GammaPngOutcome::CannotOpen;
        return result;
    }
    return ComposeToPng(ToFile(outputPath), *source1, *source2, params, options, nullptr);
}

GammaPngResult CreateGammaPngFrom(const PngTarget& target, imaging::Image& source1, imaging::Image& source2,
                                  const SynthesisParams& params, const GammaPngOptions& options) {
    return ComposeToPng(To(target), source1, source2, params, options, nullptr);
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

GammaPngResult CreateViewerPreviewFrom(const PngTarget& target, imaging::Image& source1, imaging::Image& source2,
                                       const SynthesisParams& params, Viewer viewer, const GammaPngOptions& options) {
    const ViewerTable table = BuildViewerTable(GammaDenominator(params.gamma), viewer);
    return ComposeToPng(To(target), source1, source2, params, options, &table);
}

}  // namespace synthesis
