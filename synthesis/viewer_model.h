#pragma once
// What the two kinds of viewer show for each stored byte of the output: one
// honours the gamma chunk, one ignores it.
#include <cstdint>

namespace synthesis {

// The two kinds of viewer the output is made for.
enum class Viewer { Honouring, Ignoring };

// What `viewer` shows on an sRGB display for each stored colour byte of a
// PNG whose gAMA chunk holds `gammaChunk`. A viewer that honours the chunk
// decodes a sample s (0..1) to linear light s^(1 / gamma) and the display
// shows that through the sRGB curve, except that a zero chunk counts as no
// chunk and a gamma within 5 % of 1 / 2.2 counts as sRGB already, leaving s
// unchanged; measured in Chromium, which agrees within one level. A viewer
// that ignores the chunk shows s unchanged.
struct ViewerTable {
    std::uint8_t shown[256];
};
ViewerTable BuildViewerTable(std::uint32_t gammaChunk, Viewer viewer);

// The same model before rounding, for a stored value anywhere in 0..255
// (not only whole bytes): the level shown (0..255) and the display's light
// (0..1) it stands for. The table above is ShownLevel rounded.
double ShownLevel(double stored, std::uint32_t gammaChunk, Viewer viewer);
double ShownLight(double stored, std::uint32_t gammaChunk, Viewer viewer);

// The sRGB curve between light (0..1) and a display level (0..1).
double SrgbEncode(double linear);
double SrgbDecode(double encoded);

}  // namespace synthesis
