#pragma once
// A picture as a decoder of ours hands it over, on every platform: 8-bit
// pixels in our memory, with the colour profile and orientation the file
// records beside them, and the one finishing step that makes them upright
// sRGB BGRA.
#include <cstdint>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/image_services.h"

namespace imaging {

struct Decoded {
    Status status = Status::Ok;
    Bitmap bitmap;
    SampleLayout layout = SampleLayout::Bgra;
    // The embedded ICC profile; only collected when colour management is on.
    std::vector<std::uint8_t> iccProfile;
    // The EXIF orientation (1 to 8) of the pixels as stored; FinishDecoded
    // turns them. Containers whose own transforms the decoder has applied
    // leave it at 1.
    int orientation = 1;
};

Decoded DecodeFailure(Status status);

// The embedded profile applied (with ColorManagement::On), CMYK that no
// profile converted brought to BGRA, the pixels turned upright. The one way
// both image services finish what a decoder gives.
Status FinishDecoded(ColorManagement colorManagement, Decoded* decoded);

}  // namespace imaging
