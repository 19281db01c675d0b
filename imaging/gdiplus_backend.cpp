// Image services on Windows: pictures decoded by GDI+ from a copy in memory,
// after the header probe and the size rule have let them through.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <objbase.h>

#include "framework/handles.h"
#include "framework/paths.h"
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
        return std::make_unique<GdiplusImage>(std::move(bitmap), status);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// An image that holds no bitmap, only why.
ImagePtr Failed(Status status) { return MakeImage(OwnedBitmap(), status); }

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

GdiplusImage::GdiplusImage(OwnedBitmap bitmap, Status status) : bitmap_(std::move(bitmap)), status_(status) {
    if (bitmap_) {
        // Cached: GDI+ may refuse size queries while the bitmap is locked.
        const auto [width, height] = SizeOf(bitmap_.get());
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
    }
}

GdiplusImage::~GdiplusImage() {
    // Nothing to do if it fails: the bitmap is disposed of next either way.
    if (locked_) flat::GdipBitmapUnlockBits(bitmap_.get(), &lockData_);
}

Status GdiplusImage::Record(Status status) {
    if (status != Status::Ok) status_ = status;
    return status;
}

Status GdiplusImage::Lock(LockMode mode, PixelView* view) {
    if (view == nullptr || !bitmap_) return Record(Status::InvalidParameter);
    if (locked_) return Record(Status::WrongState);
    const Status status = FromGdiplus(
        LockWhole(bitmap_.get(), static_cast<UINT>(width_), static_cast<UINT>(height_), mode, &lockData_));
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
    const Status status = FromGdiplus(flat::GdipBitmapUnlockBits(bitmap_.get(), &lockData_));
    if (status != Status::Ok) return Record(status);
    locked_ = false;
    return Status::Ok;
}

namespace {

// Open for reading while others may read, write or delete it, as a viewer
// holds a picture. Past MAX_PATH only by its \\?\ name, as every other file
// call here (Wine opens the plain name too; Windows does not).
Status OpenToRead(const std::wstring& path, plinth::UniqueFile* file) {
    file->reset(CreateFileW(plinth::misc::ToLongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (*file) return Status::Ok;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Status::FileNotFound : Status::Win32Error;
}

// All `size` bytes of `file` into `memory`, which is locked meanwhile.
Status ReadWhole(HANDLE file, HGLOBAL memory, std::int64_t size) {
    auto* bytes = static_cast<char*>(GlobalLock(memory));
    if (bytes == nullptr) return Status::Win32Error;
    std::int64_t done = 0;
    while (done < size) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(size - done, 1 << 24));
        if (!ReadFile(file, bytes + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    // Zero with no error means the lock count is back at zero, as it must be.
    SetLastError(NO_ERROR);
    const bool unlocked = !GlobalUnlock(memory) && GetLastError() == NO_ERROR;
    return unlocked && done == size ? Status::Ok : Status::Win32Error;
}

// The whole file as a stream over movable global memory, which the stream
// frees on its last release.
Status ReadIntoStream(const std::wstring& path, plinth::UniqueCom<IStream>* stream) {
    plinth::UniqueFile file;
    if (const Status opened = OpenToRead(path, &file); opened != Status::Ok) return opened;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0) return Status::UnknownImageFormat;
    // No picture this program can handle comes from a file of a gigabyte.
    if (size.QuadPart > (1LL << 30)) return Status::OutOfMemory;
    plinth::UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size.QuadPart)));
    if (!memory) return Status::OutOfMemory;
    if (const Status read = ReadWhole(file.get(), memory.get(), size.QuadPart); read != Status::Ok) return read;
    file.reset();
    if (CreateStreamOnHGlobal(memory.get(), TRUE, stream->put()) != S_OK) return Status::OutOfMemory;
    static_cast<void>(memory.release());  // the stream's now
    return Status::Ok;
}

}  // namespace

ImagePtr DecodeFile(const std::wstring& path, ColorManagement colorManagement) {
    // Wine's GDI+ decodes the whole picture as it opens the file, allocating
    // for whatever size the header claims, so a lying header is refused
    // before GDI+ sees the file.
    const HeaderSize header = ProbeFileHeader(path);
    if (header.verdict == HeaderVerdict::Broken ||
        (header.verdict == HeaderVerdict::Sized && !SourceSizeIsAllowed(header.width, header.height))) {
        return Failed(Status::InvalidParameter);
    }

    // GDI+ reads from a copy in memory, not from the file: Wine's GDI+ keeps
    // a file it failed to decode open for the rest of the process, and
    // Windows' keeps a decoded one open for the bitmap's life; either way the
    // user could not replace or delete their picture while the program runs.
    plinth::UniqueCom<IStream> stream;
    if (const Status read = ReadIntoStream(path, &stream); read != Status::Ok) return Failed(read);
    OwnedBitmap bitmap;
    const Gdiplus::GpStatus created = colorManagement == ColorManagement::On
                                          ? flat::GdipCreateBitmapFromStreamICM(stream.get(), bitmap.put())
                                          : flat::GdipCreateBitmapFromStream(stream.get(), bitmap.put());
    stream.reset();  // a bitmap that needs it holds its own reference
    if (created != Gdiplus::Ok) return Failed(FromGdiplus(created));

    // Windows' GDI+ decodes lazily, and formats the probe does not know come
    // through unchecked: their size is checked before any pixel is asked for.
    const auto [width, height] = SizeOf(bitmap.get());
    if (!SourceSizeIsAllowed(width, height)) return Failed(Status::InvalidParameter);
    // Upright before anyone sees the pixels, as every viewer shows them;
    // turning decodes them. The size rule is asked again of the turned size.
    const Gdiplus::GpStatus turned = TurnUpright(bitmap.get());
    if (turned != Gdiplus::Ok) return Failed(FromGdiplus(turned));
    const auto [shownWidth, shownHeight] = SizeOf(bitmap.get());
    if (!SourceSizeIsAllowed(shownWidth, shownHeight)) return Failed(Status::InvalidParameter);
    return MakeImage(std::move(bitmap), Status::Ok);
}

ImagePtr CreateBlankImage(int width, int height) {
    if (CheckBlankSize(width, height) != Status::Ok || !FitsGdiplusArithmetic(width, height)) {
        return Failed(Status::InvalidParameter);
    }
    OwnedBitmap bitmap;
    const Gdiplus::GpStatus status = flat::GdipCreateBitmapFromScan0(width, height, 0, kArgb, nullptr, bitmap.put());
    if (status != Gdiplus::Ok) return Failed(FromGdiplus(status));
    const Gdiplus::GpStatus cleared = Clear(bitmap.get(), static_cast<UINT>(width), static_cast<UINT>(height));
    if (cleared != Gdiplus::Ok) return Failed(FromGdiplus(cleared));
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
