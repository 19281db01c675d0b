#pragma once
// Windows only: picture fixtures written by GDI+'s own encoders, which are
// independent of the code under test. GDI+ must be open (an ImageSession or
// a GDI+ session) while they are written.
#include <windows.h>
#include <objidl.h>  // gdiplus.h needs IStream, which WIN32_LEAN_AND_MEAN leaves out
#include <gdiplus.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/decode/windows/gdiplus_image.h"

namespace testsupport {

struct Bgra {
    std::uint8_t b, g, r, a;
};

// The class id of GDI+'s encoder for `mimeType` ("image/png", ...).
inline std::optional<CLSID> EncoderFor(const wchar_t* mimeType) {
    namespace flat = Gdiplus::DllExports;
    UINT count = 0;
    UINT bytes = 0;
    if (flat::GdipGetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || count == 0) return std::nullopt;
    // ImageCodecInfo records are followed by the strings they point into.
    std::vector<std::uint64_t> buffer((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (flat::GdipGetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return std::nullopt;
    for (UINT i = 0; i < count; ++i) {
        if (std::wcscmp(codecs[i].MimeType, mimeType) == 0) return codecs[i].Clsid;
    }
    return std::nullopt;
}

// Writes `pixels` (width x height, rows packed, straight alpha) to `path`
// with GDI+'s encoder for `mimeType`.
inline testing::AssertionResult SaveWithGdiplus(const std::wstring& path, const wchar_t* mimeType, int width,
                                                int height, const std::vector<Bgra>& pixels) {
    namespace flat = Gdiplus::DllExports;
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return testing::AssertionFailure() << pixels.size() << " pixels for " << width << " x " << height;
    const std::optional<CLSID> encoder = EncoderFor(mimeType);
    if (!encoder)
        return testing::AssertionFailure() << "no GDI+ encoder for " << testing::PrintToString(std::wstring(mimeType));
    imaging::OwnedBitmap bitmap;
    if (flat::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, bitmap.put()) != Gdiplus::Ok)
        return testing::AssertionFailure() << "GdipCreateBitmapFromScan0 failed";
    const Gdiplus::GpRect whole(0, 0, width, height);
    Gdiplus::BitmapData data{};
    if (flat::GdipBitmapLockBits(bitmap.get(), &whole, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) !=
        Gdiplus::Ok)
        return testing::AssertionFailure() << "GdipBitmapLockBits failed";
    for (int y = 0; y < height; ++y) {
        std::memcpy(static_cast<std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride,
                    &pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)],
                    std::size_t{4} * static_cast<std::size_t>(width));
    }
    if (flat::GdipBitmapUnlockBits(bitmap.get(), &data) != Gdiplus::Ok)
        return testing::AssertionFailure() << "GdipBitmapUnlockBits failed";
    if (flat::GdipSaveImageToFile(bitmap.get(), path.c_str(), &*encoder, nullptr) != Gdiplus::Ok)
        return testing::AssertionFailure() << "GdipSaveImageToFile failed";
    return testing::AssertionSuccess();
}

}  // namespace testsupport
