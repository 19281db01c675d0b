// What each kind of viewer shows for a stored byte, measured in Chromium.
#include "synthesis/viewer_model.h"

#include <algorithm>
#include <cmath>

namespace synthesis {
namespace {

double SrgbEncode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace

ViewerTable BuildViewerTable(std::uint32_t gammaChunk, Viewer viewer) {
    ViewerTable table;
    for (int s = 0; s < 256; ++s) table.shown[s] = static_cast<std::uint8_t>(s);
    if (viewer == Viewer::Ignoring || gammaChunk == 0) return table;
    // The whole unsigned range counts: Chromium reads values beyond PNG's
    // 2^31 - 1 limit as they are.
    const double gamma = gammaChunk / 100000.0;
    if (std::fabs(gamma * 2.2 - 1) < 0.05) return table;
    for (int s = 0; s < 256; ++s) {
        const double shown = SrgbEncode(std::pow(s / 255.0, 1 / gamma));
        table.shown[s] = static_cast<std::uint8_t>(std::lround(255 * std::clamp(shown, 0.0, 1.0)));
    }
    return table;
}

}  // namespace synthesis
