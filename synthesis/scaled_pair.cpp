// The pair brought to the output's size: resampled side by side, or
// shrunk roughly for estimates.
#include "synthesis/scaled_pair.h"

#include <system_error>
#include <thread>
#include <utility>

#include "imaging/resample.h"
#include "synthesis/image_lock.h"

namespace synthesis {
namespace {

struct Prepared {
    PrepareOutcome outcome = PrepareOutcome::Failed;
    PreparedPicture picture;
};

// A copy of `source` at `size`, with `placement` saying which part of the
// source goes where; the rest of the copy stays transparent.
Prepared Resampled(imaging::Image& source, PictureSize size, const Placement& placement) {
    imaging::ImagePtr copy = imaging::CreateBlankImage(size.width, size.height);
    if (!copy || copy->LastStatus() != imaging::Status::Ok) return {PrepareOutcome::TooLarge, {}};
    const ImageLock input(source, imaging::LockMode::Read);
    if (!input.Locked()) return {PrepareOutcome::Failed, {}};
    imaging::PixelView output{};
    if (copy->Lock(imaging::LockMode::Write, &output) != imaging::Status::Ok || output.data == nullptr)
        return {PrepareOutcome::Failed, {}};
    const imaging::PixelView area{placement.width, placement.height, output.stride,
                                  output.Row(placement.top) + 4 * static_cast<std::ptrdiff_t>(placement.left)};
    const bool resampled = imaging::ResampleRegion(input.View(), placement.sourceLeft, placement.sourceTop,
                                                   placement.sourceRight, placement.sourceBottom, area);
    const bool unlocked = copy->Unlock() == imaging::Status::Ok;
    // Resampling needs working memory of the size of a few rows.
    if (!resampled) return {PrepareOutcome::TooLarge, {}};
    if (!unlocked) return {PrepareOutcome::Failed, {}};
    return {PrepareOutcome::Ok, PreparedPicture(std::move(copy))};
}

Prepared Prepare(imaging::Image& picture, PictureSize size, FitMode fit) {
    const PictureSize own{picture.Width(), picture.Height()};
    if (own == size) return {PrepareOutcome::Ok, PreparedPicture(picture)};
    return Resampled(picture, size, PlaceFitted(own, size, fit));
}

}  // namespace

PreparedPair PreparePair(imaging::Image& dark, imaging::Image& bright, PictureSize size, FitMode fit) {
    // Callers check sizes before they get here, with a message of their own;
    // this keeps the resampler from ever meeting one the rule refuses.
    if (!HeldToSizeRule({size.width, size.height})) return {PrepareOutcome::OverSizeRule, {}, {}};
    // Resampling a photo takes a core for a noticeable time; the two
    // pictures are done side by side.
    Prepared darkPrepared, brightPrepared;
    std::thread worker;
    try {
        worker = std::thread([&] { brightPrepared = Prepare(bright, size, fit); });
    } catch (const std::system_error&) {
        // No thread to spare: one after the other.
        brightPrepared = Prepare(bright, size, fit);
    }
    darkPrepared = Prepare(dark, size, FitMode::Stretch);
    if (worker.joinable()) worker.join();
    PreparedPair pair;
    pair.outcome = darkPrepared.outcome != PrepareOutcome::Ok ? darkPrepared.outcome : brightPrepared.outcome;
    if (pair.outcome != PrepareOutcome::Ok) return pair;
    pair.dark = std::move(darkPrepared.picture);
    pair.bright = std::move(brightPrepared.picture);
    return pair;
}

namespace {

imaging::ImagePtr ShrunkRoughly(imaging::Image& picture, int factor) {
    imaging::ImagePtr shrunk = imaging::CreateBlankImage(picture.Width() / factor, picture.Height() / factor);
    if (!shrunk || shrunk->LastStatus() != imaging::Status::Ok) return nullptr;
    const ImageLock input(picture, imaging::LockMode::Read);
    imaging::PixelView output{};
    if (!input.Locked() || shrunk->Lock(imaging::LockMode::Write, &output) != imaging::Status::Ok) return nullptr;
    const bool done = imaging::ShrinkRoughly(input.View(), factor, output);
    if (shrunk->Unlock() != imaging::Status::Ok || !done) return nullptr;
    return shrunk;
}

}  // namespace

SketchedPair SketchPair(imaging::Image& dark, imaging::Image& bright, int factor, FitMode fit) {
    SketchedPair sketch;
    sketch.dark = ShrunkRoughly(dark, factor);
    sketch.bright = ShrunkRoughly(bright, factor);
    if (!sketch.dark || !sketch.bright) return sketch;
    sketch.pair = PreparePair(*sketch.dark, *sketch.bright, {sketch.dark->Width(), sketch.dark->Height()}, fit);
    return sketch;
}

}  // namespace synthesis
