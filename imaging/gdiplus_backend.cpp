#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <objbase.h>

#include "imaging/gdiplus_image.h"
#include "imaging/header_probe.h"
#include "imaging/size_limits.h"

namespace imaging {

namespace {

namespace flat = Gdiplus::DllExports;

// Lock format and blank format alike: bytes B, G, R, A in memory.
constexpr Gdiplus::PixelFormat kArgb = PixelFormat32bppARGB;

Status FromGdiplus(Gdiplus::GpStatus status) {
    // The enumerations share their values by construction.
    return static_cast<Status>(status);
}

struct BitmapDisposer {
    void operator()(Gdiplus::GpBitmap* bitmap) const { flat::GdipDisposeImage(bitmap); }
};
using OwnedBitmap = std::unique_ptr<Gdiplus::GpBitmap, BitmapDisposer>;

// The one size rule, and on top of it what GDI+'s own arithmetic holds. Any
// size refused is reported as GDI+ reports a size it cannot make: as an
// invalid parameter.
bool SourceSizeIsAllowed(std::int64_t width, std::int64_t height) {
    return CheckSourceSize(width, height) == Status::Ok && FitsGdiplusArithmetic(width, height);
}

// Owns `bitmap` in every outcome: it ends in the new object, or is disposed
// when there is no memory for that object.
ImagePtr MakeImage(OwnedBitmap bitmap, Status status) {
    try {
        auto image = std::make_unique<GdiplusImage>(bitmap.get(), status);
        bitmap.release();
        return image;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::pair<UINT, UINT> SizeOf(Gdiplus::GpBitmap* bitmap) {
    UINT width = 0;
    UINT height = 0;
    if (flat::GdipGetImageWidth(bitmap, &width) != Gdiplus::Ok ||
        flat::GdipGetImageHeight(bitmap, &height) != Gdiplus::Ok) {
        return {0, 0};
    }
    return {width, height};
}

// A null rectangle means the whole image, but not every GDI+ accepts it;
// naming the whole rectangle is the fallback.
Gdiplus::GpStatus LockWhole(Gdiplus::GpBitmap* bitmap, UINT width, UINT height, LockMode mode,
                            Gdiplus::BitmapData* data) {
    const UINT flags = static_cast<UINT>(mode);
    if (flat::GdipBitmapLockBits(bitmap, nullptr, flags, kArgb, data) == Gdiplus::Ok) return Gdiplus::Ok;
    const Gdiplus::GpRect whole(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    return flat::GdipBitmapLockBits(bitmap, &whole, flags, kArgb, data);
}

// GDI+ documents no initial content for a bitmap it allocates itself.
Gdiplus::GpStatus Clear(Gdiplus::GpBitmap* bitmap, UINT width, UINT height) {
    Gdiplus::BitmapData data{};
    const Gdiplus::GpStatus locked = LockWhole(bitmap, width, height, LockMode::Write, &data);
    if (locked != Gdiplus::Ok) return locked;
    auto* firstRow = static_cast<std::uint8_t*>(data.Scan0);
    for (UINT y = 0; y < height; ++y) {
        std::memset(firstRow + static_cast<std::ptrdiff_t>(y) * data.Stride, 0, std::size_t{4} * width);
    }
    return flat::GdipBitmapUnlockBits(bitmap, &data);
}

// The EXIF orientation GDI+ reports for the picture (1 to 8), 1 when none.
int Orientation(Gdiplus::GpBitmap* bitmap) {
    UINT size = 0;
    if (flat::GdipGetPropertyItemSize(bitmap, PropertyTagOrientation, &size) != Gdiplus::Ok ||
        size < sizeof(Gdiplus::PropertyItem) + sizeof(std::uint16_t)) {
        return 1;
    }
    // The item is followed by the value it points to.
    std::unique_ptr<std::uint64_t[]> buffer(new (std::nothrow) std::uint64_t[(size + 7) / 8]);
    if (!buffer) return 1;
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.get());
    if (flat::GdipGetPropertyItem(bitmap, PropertyTagOrientation, size, item) != Gdiplus::Ok ||
        item->type != PropertyTagTypeShort || item->length < sizeof(std::uint16_t) || item->value == nullptr) {
        return 1;
    }
    std::uint16_t value = 0;
    std::memcpy(&value, item->value, sizeof value);
    return value >= 1 && value <= 8 ? value : 1;
}

// Turns the bitmap upright as its orientation says: GDI+ turns clockwise,
// then mirrors.
Gdiplus::GpStatus TurnUpright(Gdiplus::GpBitmap* bitmap) {
    static constexpr Gdiplus::RotateFlipType kTurns[] = {
        Gdiplus::RotateNoneFlipNone,  // 1: as stored
        Gdiplus::RotateNoneFlipX,     // 2: mirrored left to right
        Gdiplus::Rotate180FlipNone,   // 3: half a turn
        Gdiplus::RotateNoneFlipY,     // 4: mirrored top to bottom
        Gdiplus::Rotate90FlipX,       // 5: across the leading diagonal
        Gdiplus::Rotate90FlipNone,    // 6: a quarter clockwise
        Gdiplus::Rotate270FlipX,      // 7: across the other diagonal
        Gdiplus::Rotate270FlipNone,   // 8: a quarter anticlockwise
    };
    const int orientation = Orientation(bitmap);
    if (orientation == 1) return Gdiplus::Ok;
    return flat::GdipImageRotateFlip(bitmap, kTurns[orientation - 1]);
}

}  // namespace

ImageSession::ImageSession() {
    const Gdiplus::GdiplusStartupInput input;  // version 1, no callback, nothing suppressed
    ULONG_PTR token = 0;
    status_ = FromGdiplus(Gdiplus::GdiplusStartup(&token, &input, nullptr));
    token_ = token;
}

ImageSession::~ImageSession() {
    if (status_ == Status::Ok) Gdiplus::GdiplusShutdown(static_cast<ULONG_PTR>(token_));
}

GdiplusImage::GdiplusImage(Gdiplus::GpBitmap* bitmap, Status status) : bitmap_(bitmap), status_(status) {
    if (bitmap_ != nullptr) {
        // Cached: GDI+ may refuse size queries while the bitmap is locked.
        const auto [width, height] = SizeOf(bitmap_);
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
    }
}

GdiplusImage::~GdiplusImage() {
    if (bitmap_ == nullptr) return;
    if (locked_) flat::GdipBitmapUnlockBits(bitmap_, &lockData_);
    flat::GdipDisposeImage(bitmap_);
}

Status GdiplusImage::Record(Status status) {
    if (status != Status::Ok) status_ = status;
    return status;
}

Status GdiplusImage::Lock(LockMode mode, PixelView* view) {
    if (view == nullptr || bitmap_ == nullptr) return Record(Status::InvalidParameter);
    if (locked_) return Record(Status::WrongState);
    const Status status = FromGdiplus(
        LockWhole(bitmap_, static_cast<UINT>(width_), static_cast<UINT>(height_), mode, &lockData_));
    if (status != Status::Ok) return Record(status);
    locked_ = true;
    view->width = static_cast<int>(lockData_.Width);
    view->height = static_cast<int>(lockData_.Height);
    view->stride = lockData_.Stride;
    view->data = static_cast<std::uint8_t*>(lockData_.Scan0);
    return Status::Ok;
}

Status GdiplusImage::Unlock() {
    if (!locked_) return Record(Status::WrongState);
    const Status status = FromGdiplus(flat::GdipBitmapUnlockBits(bitmap_, &lockData_));
    if (status != Status::Ok) return Record(status);
    locked_ = false;
    return Status::Ok;
}

namespace {

// The whole file as a stream over movable global memory, which the stream
// frees on its last release.
Status ReadIntoStream(const std::wstring& path, IStream** stream) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Status::FileNotFound
                                                                              : Status::Win32Error;
    }
    Status status = Status::Ok;
    HGLOBAL memory = nullptr;
    LARGE_INTEGER size{};
    // No picture this program can handle comes from a file of a gigabyte.
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0) {
        status = Status::UnknownImageFormat;
    } else if (size.QuadPart > (1LL << 30) ||
               (memory = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size.QuadPart))) == nullptr) {
        status = Status::OutOfMemory;
    } else {
        auto* bytes = static_cast<char*>(GlobalLock(memory));
        std::int64_t done = 0;
        while (bytes != nullptr && done < size.QuadPart) {
            DWORD got = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(size.QuadPart - done, 1 << 24));
            if (!ReadFile(file, bytes + done, want, &got, nullptr) || got == 0) break;
            done += got;
        }
        if (bytes != nullptr) GlobalUnlock(memory);
        if (bytes == nullptr || done != size.QuadPart) status = Status::Win32Error;
    }
    CloseHandle(file);
    if (status == Status::Ok && CreateStreamOnHGlobal(memory, TRUE, stream) != S_OK) status = Status::OutOfMemory;
    if (status != Status::Ok && memory != nullptr) GlobalFree(memory);
    return status;
}

}  // namespace

ImagePtr DecodeFile(const std::wstring& path, ColorManagement colorManagement) {
    // Wine's GDI+ decodes the whole picture as it opens the file, allocating
    // for whatever size the header claims, so a lying header is refused
    // before GDI+ sees the file.
    const HeaderSize header = ProbeFileHeader(path);
    if (header.verdict == HeaderVerdict::Broken ||
        (header.verdict == HeaderVerdict::Sized && !SourceSizeIsAllowed(header.width, header.height))) {
        return MakeImage(nullptr, Status::InvalidParameter);
    }

    // GDI+ reads from a copy in memory, not from the file: Wine's GDI+ keeps
    // a file it failed to decode open for the rest of the process, and
    // Windows' keeps a decoded one open for the bitmap's life; either way the
    // user could not replace or delete their picture while the program runs.
    IStream* stream = nullptr;
    const Status read = ReadIntoStream(path, &stream);
    if (read != Status::Ok) return MakeImage(nullptr, read);
    Gdiplus::GpBitmap* decoded = nullptr;
    const Gdiplus::GpStatus created = colorManagement == ColorManagement::On
                                          ? flat::GdipCreateBitmapFromStreamICM(stream, &decoded)
                                          : flat::GdipCreateBitmapFromStream(stream, &decoded);
    stream->Release();  // a bitmap that needs it holds its own reference
    OwnedBitmap bitmap(decoded);
    if (created != Gdiplus::Ok) return MakeImage(nullptr, FromGdiplus(created));

    // Windows' GDI+ decodes lazily, and formats the probe does not know come
    // through unchecked: their size is checked before any pixel is asked for.
    const auto [width, height] = SizeOf(bitmap.get());
    if (!SourceSizeIsAllowed(width, height)) {
        return MakeImage(nullptr, Status::InvalidParameter);
    }
    // Upright before anyone sees the pixels, as every viewer shows them;
    // turning decodes them. The size rule is asked again of the turned size.
    const Gdiplus::GpStatus turned = TurnUpright(bitmap.get());
    if (turned != Gdiplus::Ok) return MakeImage(nullptr, FromGdiplus(turned));
    const auto [shownWidth, shownHeight] = SizeOf(bitmap.get());
    if (!SourceSizeIsAllowed(shownWidth, shownHeight)) {
        return MakeImage(nullptr, Status::InvalidParameter);
    }
    return MakeImage(std::move(bitmap), Status::Ok);
}

ImagePtr CreateBlankImage(int width, int height) {
    if (CheckBlankSize(width, height) != Status::Ok || !FitsGdiplusArithmetic(width, height)) {
        return MakeImage(nullptr, Status::InvalidParameter);
    }
    Gdiplus::GpBitmap* created = nullptr;
    const Gdiplus::GpStatus status = flat::GdipCreateBitmapFromScan0(width, height, 0, kArgb, nullptr, &created);
    OwnedBitmap bitmap(created);
    if (status != Gdiplus::Ok) return MakeImage(nullptr, FromGdiplus(status));
    const Gdiplus::GpStatus cleared = Clear(bitmap.get(), static_cast<UINT>(width), static_cast<UINT>(height));
    if (cleared != Gdiplus::Ok) return MakeImage(nullptr, FromGdiplus(cleared));
    return MakeImage(std::move(bitmap), Status::Ok);
}

HBITMAP CreateDeviceBitmap(const Image& image) {
    const auto* gdiplusImage = dynamic_cast<const GdiplusImage*>(&image);
    if (gdiplusImage == nullptr || gdiplusImage->Bitmap() == nullptr || gdiplusImage->Locked()) return nullptr;
    HBITMAP deviceBitmap = nullptr;
    if (flat::GdipCreateHBITMAPFromBitmap(gdiplusImage->Bitmap(), &deviceBitmap, 0) != Gdiplus::Ok) {
        return nullptr;
    }
    return deviceBitmap;
}

}  // namespace imaging
