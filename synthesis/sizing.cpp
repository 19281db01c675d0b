// Output sizes and fitted placements, in exact integer fractions.
#include "synthesis/sizing.h"

#include <algorithm>

#include "imaging/size_limits.h"

namespace synthesis {
namespace {

// A scale factor as the fraction target / source, compared exactly.
struct Scale {
    std::int64_t target;
    std::int64_t source;
    bool operator<(const Scale& other) const { return target * other.source < other.target * source; }
};

// `side` times the scale, rounded half up, at least 1. Sides and scales are
// at most a few million, so neither the product nor the result overflows.
std::int64_t Scaled(int side, Scale scale) {
    const std::int64_t rounded = (2 * side * scale.target + scale.source) / (2 * scale.source);
    return std::max<std::int64_t>(1, rounded);
}

}  // namespace

RequestedSize ScaledPictureSize(PictureSize picture, const SizeRequest& request) {
    const Scale unchanged{1, 1};
    Scale scale{0, 0};
    bool requested = false;
    const auto consider = [&](int outputSide, int pictureSide) {
        if (outputSide <= 0) return;
        // The output is twice the picture: an odd request rounds down.
        const Scale asked{std::max(1, outputSide / 2), pictureSide};
        if (!requested || asked < scale) scale = asked;
        requested = true;
    };
    consider(request.width, picture.width);
    consider(request.height, picture.height);
    consider(request.maxSide, std::max(picture.width, picture.height));
    if (!requested || (!request.enlarge && unchanged < scale)) return {picture.width, picture.height};
    return {Scaled(picture.width, scale), Scaled(picture.height, scale)};
}

std::optional<PictureSize> HeldToSizeRule(RequestedSize size) {
    if (imaging::CheckPictureSize(size.width, size.height) != imaging::Status::Ok) return std::nullopt;
    // The rule keeps both sides far below INT_MAX.
    return PictureSize{static_cast<int>(size.width), static_cast<int>(size.height)};
}

PictureSize WithLongSide(PictureSize picture, int longSide) {
    const Scale scale{std::max(1, longSide), std::max(picture.width, picture.height)};
    // Neither side passes `longSide`.
    return {static_cast<int>(Scaled(picture.width, scale)), static_cast<int>(Scaled(picture.height, scale))};
}

Placement PlaceFitted(PictureSize picture, PictureSize target, FitMode mode) {
    Placement placement;
    placement.sourceRight = picture.width;
    placement.sourceBottom = picture.height;
    placement.width = target.width;
    placement.height = target.height;
    // Which side decides the scale: the one that needs the larger scale to
    // cover, or the smaller one to fit.
    const Scale byWidth{target.width, picture.width}, byHeight{target.height, picture.height};
    if (mode == FitMode::Crop) {
        const Scale scale = byHeight < byWidth ? byWidth : byHeight;
        // The visible part of the picture, centred: target / scale pixels.
        const double visibleWidth =
            static_cast<double>(target.width) * static_cast<double>(scale.source) / static_cast<double>(scale.target);
        const double visibleHeight =
            static_cast<double>(target.height) * static_cast<double>(scale.source) / static_cast<double>(scale.target);
        // Written so that rounding can never reach outside the picture.
        placement.sourceLeft = std::max(0.0, (picture.width - visibleWidth) / 2);
        placement.sourceTop = std::max(0.0, (picture.height - visibleHeight) / 2);
        placement.sourceRight = picture.width - placement.sourceLeft;
        placement.sourceBottom = picture.height - placement.sourceTop;
    } else if (mode == FitMode::Pad) {
        const Scale scale = byWidth < byHeight ? byWidth : byHeight;
        placement.width = static_cast<int>(std::min<std::int64_t>(target.width, Scaled(picture.width, scale)));
        placement.height = static_cast<int>(std::min<std::int64_t>(target.height, Scaled(picture.height, scale)));
        placement.left = (target.width - placement.width) / 2;
        placement.top = (target.height - placement.height) / 2;
    }
    return placement;
}

}  // namespace synthesis
