#pragma once
// How big the composed output is made: the size the command line asks for,
// and where a picture of another size lands when it is fitted to the first.
// Plain integer arithmetic, so every build picks the same sizes.
#include <cstdint>
#include <optional>

namespace synthesis {

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// Requests on the output (twice each picture's size, so even; an odd request
// is rounded down). Zero means no request.
struct SizeRequest {
    int width = 0;
    int height = 0;
    int maxSide = 0;
    // Without it the pictures are only ever made smaller.
    bool enlarge = false;
};

// A size as requests make it, before anything holds it to the size rule:
// wide enough for any scale a request can ask for (a 1 x 1000000 picture
// made 1000000 pixels wide is 10^12 pixels high).
struct RequestedSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const RequestedSize&) const = default;
};

// The size each picture is scaled to so that the output meets every request,
// keeping the aspect ratio of `picture`: the largest scale no request
// exceeds. Each side is at least 1.
RequestedSize ScaledPictureSize(PictureSize picture, const SizeRequest& request);

// `size` when this build can hold a picture that large (the size rule,
// imaging::CheckPictureSize); nothing otherwise. Every size a picture is
// scaled or fitted to passes here before any memory is taken for it.
std::optional<PictureSize> HeldToSizeRule(RequestedSize size);

// `picture` scaled so that its longer side is `longSide`, aspect ratio kept;
// `longSide` at most kMaxSourceSide.
PictureSize WithLongSide(PictureSize picture, int longSide);

// How the bright picture is brought to the dark one's size.
enum class FitMode {
    None,     // the sizes must match
    Crop,     // scaled to cover, centre kept
    Pad,      // scaled to fit, centred on transparent pixels
    Stretch,  // scaled to the size, aspect ratio given up
};

// A picture's region (in its own pixels; fractional where a crop cuts a
// pixel) and the rectangle of the target it is resampled into. Target
// pixels outside the rectangle stay transparent.
struct Placement {
    double sourceLeft = 0, sourceTop = 0, sourceRight = 0, sourceBottom = 0;
    int left = 0, top = 0, width = 0, height = 0;
};

// Where a `picture` lands in a `target` under `mode` (None and Stretch both
// fill the target with the whole picture).
Placement PlaceFitted(PictureSize picture, PictureSize target, FitMode mode);

}  // namespace synthesis
