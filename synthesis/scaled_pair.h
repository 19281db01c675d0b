#pragma once
// The two pictures brought to the size the output is made at: the dark one
// scaled, the bright one fitted to it.
#include "imaging/image_services.h"
#include "synthesis/sizing.h"

namespace synthesis {

// Either a picture as decoded (when it is already right) or a resampled copy
// that this object owns.
class PreparedPicture {
public:
    PreparedPicture() = default;
    explicit PreparedPicture(imaging::Image& decoded) : image_(&decoded) {}
    explicit PreparedPicture(imaging::ImagePtr copy) : owned_(std::move(copy)), image_(owned_.get()) {}

    bool Valid() const { return image_ != nullptr; }
    imaging::Image& Image() const { return *image_; }

private:
    imaging::ImagePtr owned_;
    imaging::Image* image_ = nullptr;
};

enum class PrepareOutcome {
    Ok,
    OverSizeRule,  // larger than this build holds (HeldToSizeRule); nothing was allocated
    TooLarge,      // the memory for the copies could not be had
    Failed,
};

struct PreparedPair {
    PrepareOutcome outcome = PrepareOutcome::Failed;
    PreparedPicture dark, bright;
};

// `dark` scaled to `size`; `bright` placed in `size` by PlaceFitted with
// `fit` (None and Stretch alike stretch it, so None must only be used for
// pictures of the same aspect). OverSizeRule when `size` does not pass the
// size rule, TooLarge when the copies cannot be made at that size; Failed
// when a picture cannot be read.
PreparedPair PreparePair(imaging::Image& dark, imaging::Image& bright, PictureSize size, FitMode fit);

// Both pictures shrunk roughly by a whole factor (each side divided by it,
// rounded down) and paired as PreparePair would: a cheap stand-in for the
// pair at about that size, for estimating how large its file is. The pair's
// outcome is Failed when either picture cannot be shrunk.
struct SketchedPair {
    imaging::ImagePtr dark, bright;  // what `pair` is made from
    PreparedPair pair;
};
SketchedPair SketchPair(imaging::Image& dark, imaging::Image& bright, int factor, FitMode fit);

}  // namespace synthesis
