// What each kind of viewer shows for a stored byte, measured in Chromium.
#include "synthesis/viewer_model.h"

#include <algorithm>
#include <cmath>

namespace synthesis {
namespace {

// Whether a viewer honouring `gammaChunk` shows samples as they are: no
// chunk, or one close enough to sRGB's own curve that Chromium leaves it.
bool ShowsSamplesAsStored(std::uint32_t gammaChunk) {
    if (gammaChunk == 0) return true;
    // The whole unsigned range counts: Chromium reads values beyond PNG's
    // 2^31 - 1 limit as they are.
    const double gamma = gammaChunk / 100000.0;
    return std::fabs(gamma * 2.2 - 1) < 0.05;
}

}  // namespace

double SrgbEncode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double SrgbDecode(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double ShownLevel(double stored, std::uint32_t gammaChunk, Viewer viewer) {
    if (viewer == Viewer::Ignoring || ShowsSamplesAsStored(gammaChunk)) return stored;
    const double gamma = gammaChunk / 100000.0;
    return 255 * SrgbEncode(std::pow(stored / 255.0, 1 / gamma));
}

double ShownLight(double stored, std::uint32_t gammaChunk, Viewer viewer) {
    if (viewer == Viewer::Ignoring || ShowsSamplesAsStored(gammaChunk)) return SrgbDecode(stored / 255.0);
    return std::pow(stored / 255.0, 1 / (gammaChunk / 100000.0));
}

ViewerTable BuildViewerTable(std::uint32_t gammaChunk, Viewer viewer) {
    ViewerTable table;
    for (int s = 0; s < 256; ++s) {
        const double shown = ShownLevel(s, gammaChunk, viewer);
        table.shown[s] = static_cast<std::uint8_t>(std::lround(std::clamp(shown, 0.0, 255.0)));
    }
    return table;
}

}  // namespace synthesis
