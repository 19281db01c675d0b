// Finishing decoded pixels the same way on every platform.
#include "imaging/decode/decoded.h"

#include "imaging/decode/color_profile.h"
#include "imaging/decode/orientation.h"

namespace imaging {

Decoded DecodeFailure(Status status) {
    Decoded decoded;
    decoded.status = status;
    return decoded;
}

Status FinishDecoded(ColorManagement colorManagement, Decoded* decoded) {
    const bool converted =
        colorManagement == ColorManagement::On && ConvertToSrgb(decoded->iccProfile, decoded->layout, decoded->bitmap);
    if (!converted && decoded->layout != SampleLayout::Bgra) CmykToBgra(decoded->layout, decoded->bitmap);
    decoded->layout = SampleLayout::Bgra;
    // Upright before anyone sees the pixels. The size rule, met by the stored
    // size, treats both sides alike, so the turned size meets it too.
    const Status status = ApplyOrientation(decoded->orientation, &decoded->bitmap);
    decoded->orientation = 1;
    return status;
}

}  // namespace imaging
