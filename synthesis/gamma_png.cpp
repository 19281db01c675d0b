// Composing two pictures into a PNG (a file, or a count of its bytes),
// with the gamma chunk or, for previews, as a viewer shows them.
#include "synthesis/gamma_png.h"

#include <algorithm>
#include <climits>
#include <new>
#include <optional>
#include <vector>

#include "synthesis/composition.h"
#include "synthesis/dither.h"
#include "synthesis/image_lock.h"
#include "synthesis/thumbnail.h"

namespace synthesis {
namespace {

// Where the encoded PNG goes: a file, or only a count of its bytes; a file
// gives the system's reason for a write that failed.
using PngDestination = std::function<imaging::PngWriteResult(
    int width, int height, const imaging::RowProducer&, const imaging::PngWriteOptions&, std::error_code* systemError)>;

// The returned function holds a reference to `outputPath`, not a copy, so the path must outlive
// every call made through it; each caller here uses the destination within its own call.
PngDestination ToFile(const std::filesystem::path& outputPath) {
    return [&outputPath](int width, int height, const imaging::RowProducer& producer,
                         const imaging::PngWriteOptions& options, std::error_code* systemError) {
        return imaging::WritePngFile(outputPath, width, height, producer, options, systemError);
    };
}

PngDestination To(const PngTarget& target) {
    // A stream in the target takes precedence over its path. The stream pointer is captured by
    // value, so only the stream itself has to outlive the destination.
    if (target.stream == nullptr) return ToFile(target.path);
    return [stream = target.stream](int width, int height, const imaging::RowProducer& producer,
                                    const imaging::PngWriteOptions& options, std::error_code* systemError) {
        return imaging::WritePngStream(stream, width, height, producer, options, systemError);
    };
}

// Either file may have changed since the sources were checked; composing a
// larger output from a smaller source would read past its pixels. Nothing
// when the pair can be composed.
std::optional<GammaPngOutcome> ReasonNotComposable(const imaging::Image& source1, const imaging::Image& source2) {
    const int width = source1.Width();
    const int height = source1.Height();
    // The checks run in order, so a picture with no pixels reports CannotOpen even if the sizes
    // also differ.
    if (width <= 0 || height <= 0) return GammaPngOutcome::CannotOpen;
    if (source2.Width() != width || source2.Height() != height) return GammaPngOutcome::SizeMismatch;
    // The INT_MAX / 2 bounds keep the doubled output size in an int. For example, a width of
    // 1,100,000,000 would double past INT_MAX (2,147,483,647) and is refused here.
    if (width > imaging::kMaxSourceSide || height > imaging::kMaxSourceSide || width > INT_MAX / 2 ||
        height > INT_MAX / 2)
        return GammaPngOutcome::TooLarge;
    return std::nullopt;
}

// The two maps as tables, with what `viewer` shows folded in. Composition
// copies alpha and maps only colour bytes through the tables, so folding the
// viewer in here maps exactly the colour bytes. Picture 1's bytes, when
// dithered, are stored as they come.
ChannelTables TablesFor(const SynthesisParams& params, bool dither, const ViewerTable* viewer) {
    ChannelTables tables = BuildChannelTables(params);
    // DitherDark has already chosen picture 1's final stored bytes, so the dark table becomes the
    // identity instead of applying the dark map a second time.
    if (dither) {
        for (int c = 0; c < 256; ++c) tables.dark[c] = static_cast<std::uint8_t>(c);
    }
    // The viewer is folded in after the identity step, so dithered bytes also go through what the
    // viewer shows. For example, dark[c] = c becomes viewer->shown[c].
    if (viewer) {
        for (int c = 0; c < 256; ++c) {
            tables.dark[c] = viewer->shown[tables.dark[c]];
            tables.bright[c] = viewer->shown[tables.bright[c]];
        }
    }
    return tables;
}

GammaPngOutcome OutcomeOf(imaging::PngWriteResult write) {
    // Problems of size or memory read as TooLarge, and every other write result reads as
    // WriteFailed.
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
    // This return is reached only for a value outside the listed enumerators.
    return GammaPngOutcome::WriteFailed;
}

// The pair held locked and ready to compose, strip by strip, as a file or a
// preview shows it; picture 1 dithered once, whole, when asked.
class Composition {
public:
    // The locks are taken in the initialiser list, before the body checks anything. Because
    // composability is tested before lock status, a size problem is reported in preference to
    // LockFailed.
    Composition(imaging::Image& source1, imaging::Image& source2, const SynthesisParams& params,
                const GammaPngOptions& options, const ViewerTable* viewer)
        : lock1_(source1, imaging::LockMode::Read), lock2_(source2, imaging::LockMode::Read) {
        if (const auto reason = ReasonNotComposable(source1, source2)) {
            failure_ = *reason;
            return;
        }
        if (!lock1_.Locked() || !lock2_.Locked()) {
            failure_ = GammaPngOutcome::LockFailed;
            return;
        }
        // The doubling cannot overflow, because ReasonNotComposable has already held each side to
        // at most INT_MAX / 2.
        width_ = 2 * source1.Width();
        height_ = 2 * source1.Height();
        view1_ = lock1_.View();
        view2_ = lock2_.View();
        tables_ = TablesFor(params, options.dither, viewer);
        // Dithering runs only once the tables are built and the views are set. Its only failure is
        // an allocation it cannot make, which is reported as TooLarge.
        if (options.dither && !Dither(params)) failure_ = GammaPngOutcome::TooLarge;
    }

    // Callers check this before anything else. On failure, Width and Height stay 0 and the views
    // are never set.
    std::optional<GammaPngOutcome> Failure() const { return failure_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // This may read from `dithered_`, so the Composition must stay alive for as long as strips are
    // being composed from it.
    void Compose(int firstRow, const imaging::PixelView& strip) const {
        ComposeStrip(view1_, view2_, strip, firstRow, tables_);
    }

private:
    bool Dither(const SynthesisParams& params) {
        const int width = view1_.width, height = view1_.height;
        try {
            // The size is computed in size_t, so width * height * 4 is not formed in int.
            dithered_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        } catch (const std::bad_alloc&) {
            return false;
        }
        const imaging::PixelView stored{width, height, static_cast<std::ptrdiff_t>(width) * 4, dithered_.data()};
        DitherDark(view1_, params, stored);
        // From here on, composition reads the dithered bytes, which the identity dark table passes
        // through unchanged.
        view1_ = stored;
        return true;
    }

    // These members are declared first, so both locks exist before the constructor body runs its
    // checks.
    const ImageLock lock1_, lock2_;
    std::optional<GammaPngOutcome> failure_;
    int width_ = 0, height_ = 0;
    imaging::ConstPixelView view1_, view2_;
    ChannelTables tables_{};
    std::vector<std::uint8_t> dithered_;
};

imaging::PngWriteOptions WriteOptionsFor(const SynthesisParams& params, const GammaPngOptions& options,
                                         bool writeGamma) {
    imaging::PngWriteOptions writeOptions;
    // The gamma value is always set, but the chunk is written only when `writeGamma` is true.
    // Previews and thumbnails pass false, because what a viewer shows is already baked into their
    // pixels.
    writeOptions.gamma = GammaDenominator(params.gamma);
    writeOptions.writeGamma = writeGamma;
    writeOptions.threads = options.threads;
    writeOptions.compression = options.compression;
    writeOptions.progress = options.progress;
    return writeOptions;
}

// Writes the composition with each colour byte mapped through `viewer`
// (none for the gamma-trick file itself, which carries the gamma chunk).
GammaPngResult ComposeToPng(const PngDestination& destination, imaging::Image& source1, imaging::Image& source2,
                            const SynthesisParams& params, const GammaPngOptions& options, const ViewerTable* viewer) {
    GammaPngResult result;
    // Passing a null `viewer` means the output keeps the stored bytes and carries the gamma chunk,
    // which is what the gamma-trick file needs.
    const Composition composition(source1, source2, params, options, viewer);
    if (const auto failure = composition.Failure()) {
        result.outcome = *failure;
        return result;
    }
    result.width = composition.Width();
    result.height = composition.Height();
    // The end-row argument is ignored here, since `strip.height` already gives the rows to fill.
    // Composition itself cannot fail, so the producer always returns true.
    const auto producer = [&](int firstRow, int, const imaging::PixelView& strip) {
        composition.Compose(firstRow, strip);
        return true;
    };
    result.write = destination(result.width, result.height, producer,
                               WriteOptionsFor(params, options, viewer == nullptr), &result.systemError);
    result.outcome = OutcomeOf(result.write);
    return result;
}

// The composition's stored pixels, strip by strip, into a thumbnail.
std::optional<GammaPngOutcome> Shrink(const Composition& composition, AreaShrinker& shrinker) {
    // One buffer of 16 output rows is reused for every strip. The last strip may be shorter: a
    // height of 40 gives strips at rows 0, 16 and 32, the last one 8 rows tall.
    constexpr int kStripRows = 16;
    std::vector<std::uint8_t> strip;
    try {
        // An allocation failure here is reported as TooLarge, the same as the other memory
        // failures in this file.
        strip.resize(static_cast<std::size_t>(composition.Width()) * 4 * kStripRows);
    } catch (const std::bad_alloc&) {
        return GammaPngOutcome::TooLarge;
    }
    for (int first = 0; first < composition.Height(); first += kStripRows) {
        const int rows = std::min(kStripRows, composition.Height() - first);
        const imaging::PixelView view{composition.Width(), rows, static_cast<std::ptrdiff_t>(composition.Width()) * 4,
                                      strip.data()};
        composition.Compose(first, view);
        // The shrinker is told each strip's first row, so it can place the strip's pixels within
        // the full-size picture.
        shrinker.Add(first, view);
    }
    return std::nullopt;
}

}  // namespace

GammaPngResult CreateGammaPng(const std::filesystem::path& outputPath, const std::filesystem::path& source1Path,
                              const std::filesystem::path& source2Path, const SynthesisParams& params,
                              const GammaPngOptions& options) {
    // Both sources are decoded before anything is written, so a picture that cannot be used
    // returns CannotOpen without ever creating the output.
    const auto [source1, source2] = DecodeBoth(source1Path, source2Path);
    if (!IsUsablePicture(source1) || !IsUsablePicture(source2)) {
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
                               const imaging::PngWriteOptions& writeOptions, std::error_code*) {
        return imaging::MeasurePng(width, height, producer, writeOptions, bytes);
    };
    return ComposeToPng(count, source1, source2, params, options, nullptr);
}

GammaPngResult CreateViewerPreviewFrom(const PngTarget& target, imaging::Image& source1, imaging::Image& source2,
                                       const SynthesisParams& params, Viewer viewer, const GammaPngOptions& options) {
    // The table is built from the same gamma denominator the file would record. For the chosen
    // viewer, this reproduces what that viewer would show for the gamma-trick file.
    const ViewerTable table = BuildViewerTable(GammaDenominator(params.gamma), viewer);
    return ComposeToPng(To(target), source1, source2, params, options, &table);
}

GammaPngResult CreateThumbnailPreviewFrom(const PngTarget& target, imaging::Image& source1, imaging::Image& source2,
                                          const SynthesisParams& params, int longSide, const GammaPngOptions& options) {
    GammaPngResult result;
    // No viewer table is given, so the thumbnail is shrunk from the stored pixels of the
    // gamma-trick file itself.
    const Composition composition(source1, source2, params, options, nullptr);
    if (const auto failure = composition.Failure()) {
        result.outcome = *failure;
        return result;
    }
    const PictureSize size = ThumbnailSize({composition.Width(), composition.Height()}, longSide);
    // A thumbnail asked for at nearly the file's size holds sums for every
    // pixel of it.
    std::vector<std::uint8_t> pixels;
    std::optional<AreaShrinker> shrinker;
    try {
        // Both the pixel buffer and the shrinker's state are allocated inside one try block, so
        // either allocation failing yields TooLarge before any composing starts.
        pixels.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4);
        shrinker.emplace(PictureSize{composition.Width(), composition.Height()}, size);
    } catch (const std::bad_alloc&) {
        result.outcome = GammaPngOutcome::TooLarge;
        return result;
    }
    const imaging::PixelView thumbnail{size.width, size.height, static_cast<std::ptrdiff_t>(size.width) * 4,
                                       pixels.data()};
    if (const auto failure = Shrink(composition, *shrinker)) {
        result.outcome = *failure;
        return result;
    }
    // Finish fills `thumbnail` completely before the writer asks for any rows. The producer below
    // then only copies rows out of it.
    shrinker->Finish(thumbnail);
    const auto producer = [&](int firstRow, int endRow, const imaging::PixelView& strip) {
        // The writer asks for output rows firstRow to endRow - 1, and these land at strip rows 0
        // upward.
        for (int y = firstRow; y < endRow; ++y) {
            std::copy_n(thumbnail.Row(y), 4 * static_cast<std::size_t>(size.width), strip.Row(y - firstRow));
        }
        return true;
    };
    result.width = size.width;
    result.height = size.height;
    result.write =
        To(target)(size.width, size.height, producer, WriteOptionsFor(params, options, false), &result.systemError);
    result.outcome = OutcomeOf(result.write);
    return result;
}

}  // namespace synthesis
