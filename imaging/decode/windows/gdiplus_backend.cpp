// Image services on Windows: pictures decoded by GDI+ from a copy in memory,
// after the header probe and the size rule have let them through; what GDI+
// does not read (or reads without its alpha) by our decoders or by the
// system's codecs. Orientation and colour profiles are applied by the same
// code as on Linux, not by GDI+, whose handling of them differs between
// Windows and Wine.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <objbase.h>

#include "framework/handles.h"
#include "framework/paths.h"
#include "imaging/decode/decoders.h"
#include "imaging/decode/embedded_metadata.h"
#include "imaging/decode/header_probe.h"
#include "imaging/decode/windows/gdiplus_image.h"
#include "imaging/decode/windows/wic_decoder.h"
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

// Any size refused is reported as GDI+ reports a size it cannot make: as an
// invalid parameter.
bool SourceSizeIsAllowed(std::int64_t width, std::int64_t height) {
    return CheckPictureSize(width, height) == Status::Ok;
}

// Owns `bitmap` in every outcome: it ends in the new object, or is disposed
// when there is no memory for that object.
ImagePtr MakeImage(OwnedBitmap bitmap, Status status, PixelMemory pixels = {}) {
    try {
        return std::make_unique<GdiplusImage>(std::move(bitmap), status, std::move(pixels));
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

GdiplusImage::GdiplusImage(OwnedBitmap bitmap, Status status, PixelMemory pixels)
    : pixels_(std::move(pixels)), bitmap_(std::move(bitmap)), status_(status) {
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
    const Status status =
        FromGdiplus(LockWhole(bitmap_.get(), static_cast<UINT>(width_), static_cast<UINT>(height_), mode, &lockData_));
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
Status OpenToRead(const std::filesystem::path& path, plinth::UniqueFile* file) {
    file->reset(CreateFileW(plinth::misc::ToLongPath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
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

// The whole file in movable global memory, which a stream can take over.
Status ReadIntoMemory(const std::filesystem::path& path, plinth::UniqueGlobal* memory, std::size_t* size) {
    plinth::UniqueFile file;
    if (const Status opened = OpenToRead(path, &file); opened != Status::Ok) return opened;
    LARGE_INTEGER fileSize{};
    if (!GetFileSizeEx(file.get(), &fileSize) || fileSize.QuadPart <= 0) return Status::UnknownImageFormat;
    const Status allowed = CheckSourceFileSize(static_cast<std::uint64_t>(fileSize.QuadPart));
    if (allowed != Status::Ok) return allowed;
    memory->reset(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(fileSize.QuadPart)));
    if (!*memory) return Status::OutOfMemory;
    *size = static_cast<std::size_t>(fileSize.QuadPart);
    return ReadWhole(file.get(), memory->get(), fileSize.QuadPart);
}

// Keeps global memory locked, and so its bytes readable, while it lives.
class LockedBytes {
public:
    explicit LockedBytes(HGLOBAL memory)
        : memory_(memory), bytes_(static_cast<const std::uint8_t*>(GlobalLock(memory))) {}
    ~LockedBytes() {
        if (bytes_ != nullptr) GlobalUnlock(memory_);
    }
    LockedBytes(const LockedBytes&) = delete;
    LockedBytes& operator=(const LockedBytes&) = delete;
    const std::uint8_t* get() const { return bytes_; }

private:
    HGLOBAL memory_;
    const std::uint8_t* bytes_;
};

// Finished pixels of ours as a GDI+ bitmap over the same memory, which the
// image keeps.
ImagePtr FromDecoded(Decoded decoded, ColorManagement colorManagement) {
    if (decoded.status != Status::Ok) return Failed(decoded.status);
    if (const Status finished = FinishDecoded(colorManagement, &decoded); finished != Status::Ok)
        return Failed(finished);
    const Bitmap& bitmap = decoded.bitmap;
    if (!SourceSizeIsAllowed(bitmap.width, bitmap.height)) return Failed(Status::InvalidParameter);
    OwnedBitmap gdiplusBitmap;
    const Gdiplus::GpStatus made =
        flat::GdipCreateBitmapFromScan0(bitmap.width, bitmap.height, static_cast<INT>(bitmap.Stride()), kArgb,
                                        bitmap.pixels.get(), gdiplusBitmap.put());
    if (made != Gdiplus::Ok) return Failed(FromGdiplus(made));
    return MakeImage(std::move(gdiplusBitmap), Status::Ok, std::move(decoded.bitmap.pixels));
}

// GDI+'s pixels as ours, to be finished the way ours are.
Decoded CopyOut(Gdiplus::GpBitmap* bitmap, UINT width, UINT height) {
    Decoded decoded;
    decoded.status = AllocateBitmap(static_cast<int>(width), static_cast<int>(height), false, &decoded.bitmap);
    if (decoded.status != Status::Ok) return decoded;
    Gdiplus::BitmapData data{};
    if (const Gdiplus::GpStatus locked = LockWhole(bitmap, width, height, LockMode::Read, &data);
        locked != Gdiplus::Ok) {
        return DecodeFailure(FromGdiplus(locked));
    }
    for (UINT y = 0; y < height; ++y) {
        std::memcpy(decoded.bitmap.Row(static_cast<int>(y)),
                    static_cast<const std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride,
                    std::size_t{4} * width);
    }
    flat::GdipBitmapUnlockBits(bitmap, &data);
    return decoded;
}

// What GDI+ reads, it decodes, without its own colour management: the
// profile and orientation the file records are applied afterwards by our
// rule, when there are any.
ImagePtr DecodeWithGdiplus(plinth::UniqueGlobal memory, const EmbeddedMetadata& metadata,
                           ColorManagement colorManagement) {
    plinth::UniqueCom<IStream> stream;
    if (CreateStreamOnHGlobal(memory.get(), TRUE, stream.put()) != S_OK) return Failed(Status::OutOfMemory);
    static_cast<void>(memory.release());  // the stream's now
    OwnedBitmap bitmap;
    const Gdiplus::GpStatus created = flat::GdipCreateBitmapFromStream(stream.get(), bitmap.put());
    stream.reset();  // a bitmap that needs it holds its own reference
    if (created != Gdiplus::Ok) return Failed(FromGdiplus(created));

    // Windows' GDI+ decodes lazily, and formats the probe does not know come
    // through unchecked: their size is checked before any pixel is asked for.
    const auto [width, height] = SizeOf(bitmap.get());
    if (!SourceSizeIsAllowed(width, height)) return Failed(Status::InvalidParameter);
    const bool convert = colorManagement == ColorManagement::On && !metadata.iccProfile.empty();
    if (metadata.orientation == 1 && !convert) return MakeImage(std::move(bitmap), Status::Ok);

    Decoded decoded = CopyOut(bitmap.get(), width, height);
    bitmap.reset();
    decoded.iccProfile = metadata.iccProfile;
    decoded.orientation = metadata.orientation;
    return FromDecoded(std::move(decoded), colorManagement);
}

}  // namespace

ImagePtr DecodeFile(const std::filesystem::path& path, ColorManagement colorManagement) {
    // Wine's GDI+ decodes the whole picture as it opens the file, allocating
    // for whatever size the header claims, so a lying header is refused
    // before GDI+ sees the file.
    const HeaderSize header = ProbeFileHeader(path);
    if (header.verdict == HeaderVerdict::Broken ||
        (header.verdict == HeaderVerdict::Sized && !SourceSizeIsAllowed(header.width, header.height))) {
        return Failed(Status::InvalidParameter);
    }

    // Decoders read from a copy in memory, not from the file: Wine's GDI+
    // keeps a file it failed to decode open for the rest of the process, and
    // Windows' keeps a decoded one open for the bitmap's life; either way the
    // user could not replace or delete their picture while the program runs.
    plinth::UniqueGlobal memory;
    std::size_t size = 0;
    if (const Status read = ReadIntoMemory(path, &memory, &size); read != Status::Ok) return Failed(read);
    const bool wantProfile = colorManagement == ColorManagement::On;
    EmbeddedMetadata metadata;
    {
        const LockedBytes bytes(memory.get());
        if (bytes.get() == nullptr) return Failed(Status::Win32Error);
        const FileFormat format = SniffFormat(bytes.get(), std::min(size, kSniffBytes));
        switch (format) {
        case FileFormat::WebP: return FromDecoded(DecodeWebP(bytes.get(), size, wantProfile), colorManagement);
        case FileFormat::Avif: return FromDecoded(DecodeHeif(bytes.get(), size, wantProfile), colorManagement);
        case FileFormat::Heif:
        case FileFormat::Jxl: return FromDecoded(DecodeWithWic(bytes.get(), size), colorManagement);
        // GDI+ drops a BMP's alpha mask, refuses some bit fields, widens
        // 5-bit fields by repeating bits and ignores an embedded profile:
        // every BMP is ours, so both programs show the same pixels.
        case FileFormat::Bmp: return FromDecoded(DecodeBmp(bytes.get(), size, wantProfile), colorManagement);
        case FileFormat::Png:
        case FileFormat::Jpeg:
        case FileFormat::Tiff: metadata = ReadEmbeddedMetadata(format, bytes.get(), size, wantProfile); break;
        case FileFormat::Gif:
        case FileFormat::Unknown: break;
        }
    }
    return DecodeWithGdiplus(std::move(memory), metadata, colorManagement);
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

plinth::UniqueBitmap CreateDeviceBitmap(const Image& image) {
    const auto* gdiplusImage = dynamic_cast<const GdiplusImage*>(&image);
    if (gdiplusImage == nullptr || gdiplusImage->Bitmap() == nullptr || gdiplusImage->Locked()) return {};
    plinth::UniqueBitmap deviceBitmap;
    if (flat::GdipCreateHBITMAPFromBitmap(gdiplusImage->Bitmap(), deviceBitmap.put(), 0) != Gdiplus::Ok) return {};
    return deviceBitmap;
}

}  // namespace imaging
