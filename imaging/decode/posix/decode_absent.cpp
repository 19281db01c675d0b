// The decoders a build has no library for: AVIF, HEIF and JPEG XL in the
// web page. Such a file is recognised, then refused as a format not read
// here (NotImplemented), never handed to another decoder.
#include "imaging/decode/decoders.h"
#include "imaging/decode/posix/decoders_posix.h"

namespace imaging {

Decoded DecodeHeif(const std::uint8_t*, std::size_t, bool) { return DecodeFailure(Status::NotImplemented); }

namespace posix {

Decoded DecodeAvif(const std::uint8_t*, std::size_t, bool) { return DecodeFailure(Status::NotImplemented); }
Decoded DecodeJxl(const std::uint8_t*, std::size_t, bool) { return DecodeFailure(Status::NotImplemented); }

}  // namespace posix

}  // namespace imaging
