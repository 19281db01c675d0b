#pragma once
// Pictures of more than 8 bits or outside sRGB, as phones and cameras write
// AVIF, HEIF and JPEG XL, brought to 8-bit sRGB: from the colour the file
// codes (ITU-T H.273 code points, "nclx") or from its ICC profile, through
// lcms2 in floating point so that each 8-bit result is the nearest one.
// HDR transfer curves (PQ, HLG) are tone-mapped into SDR's range.
#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

// ITU-T H.273 colour primaries and transfer characteristics.
struct CodedColour {
    int primaries = 1;  // 1 BT.709/sRGB, 9 BT.2020, 11 DCI-P3, 12 Display P3, ...
    int transfer = 13;  // 13 sRGB, 1/6/14/15 BT.709, 8 linear, 16 PQ, 18 HLG, ...
};

// True when 8-bit samples of this coding are sRGB already.
bool IsSrgb(CodedColour colour);

class WideToSrgb {
public:
    // From coded colour; from an ICC profile (empty or unusable: invalid).
    explicit WideToSrgb(CodedColour colour);
    explicit WideToSrgb(const std::vector<std::uint8_t>& iccProfile);
    ~WideToSrgb();
    WideToSrgb(const WideToSrgb&) = delete;
    WideToSrgb& operator=(const WideToSrgb&) = delete;

    bool Valid() const;
    // `width` pixels of 16-bit R, G, B, A (straight alpha, full range) into
    // 8-bit B, G, R, A.
    void ConvertRow(const std::uint16_t* rgba, int width, std::uint8_t* bgra);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::vector<float> row_;
};

// A 16-bit sample to 8 bits, to the nearest level: v x 255 / 65535.
inline std::uint8_t EightBitsOf(std::uint16_t value) {
    return static_cast<std::uint8_t>((std::uint32_t{value} * 255 + 32767) / 65535);
}

}  // namespace imaging
