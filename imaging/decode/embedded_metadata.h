#pragma once
// The orientation and colour profile a JPEG, PNG or TIFF file records, read
// from its bytes: for the Windows service, whose GDI+ decodes these formats
// but whose orientation and colour handling differ between Windows and Wine,
// so that both programs turn and convert by one rule.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/decode/format_sniffer.h"

namespace imaging {

struct EmbeddedMetadata {
    int orientation = 1;                   // EXIF orientation, 1 to 8
    std::vector<std::uint8_t> iccProfile;  // empty when none, or not wanted
};

// JPEG: the first EXIF APP1 segment and the APP2 ICC_PROFILE chunks before
// the image data. PNG: eXIf and iCCP before the image data. TIFF: the first
// directory's tags. Other formats, and anything unreadable, give the defaults.
EmbeddedMetadata ReadEmbeddedMetadata(FileFormat format, const std::uint8_t* bytes, std::size_t size, bool wantProfile);

}  // namespace imaging
