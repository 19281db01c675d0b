#pragma once
// The image services' interface, the same on every platform: decoding a
// file, a blank image, locking pixels, the library's session.
#include <cstdint>
#include <memory>
#include <filesystem>
#include <string>

#include "imaging/pixel_view.h"

namespace imaging {

// Results of image operations. The values are GDI+'s own, so the Windows
// backend passes its statuses through unchanged.
enum class Status : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

enum class ColorManagement { Off, On };
enum class LockMode { Read = 1, Write = 2 };

// Sources wider or taller than this are refused before any pixel memory is
// taken, as are those with more pixels than this build's address space can
// hold (CheckSourceSize in imaging/size_limits.h).
constexpr int kMaxSourceSide = 1000000;

// One decoded or created 32-bit ARGB image. It keeps the status of its
// creation and then the last failure status of any call made through it.
class Image {
public:
    virtual ~Image() = default;
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    virtual Status LastStatus() const = 0;
    // 0 x 0 when the image is not valid.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Locks the whole image as 32-bit ARGB (bytes B, G, R, A). Only one lock
    // at a time. After a write lock, Unlock makes the written pixels the
    // image's content.
    virtual Status Lock(LockMode mode, PixelView* view) = 0;
    virtual Status Unlock() = 0;
};

using ImagePtr = std::unique_ptr<Image>;

// The image library's session: open for as long as images are used.
class ImageSession {
public:
    ImageSession();
    ~ImageSession();
    ImageSession(const ImageSession&) = delete;
    ImageSession& operator=(const ImageSession&) = delete;
    Status StartStatus() const { return status_; }

private:
    Status status_ = Status::Ok;
    [[maybe_unused]] std::uintptr_t token_ = 0;
};

// Decodes a file, recognised by its content. With ColorManagement::On an
// embedded colour profile is applied (converted to sRGB). Null only when
// memory for the image object itself cannot be obtained; a file that does
// not decode gives an object with a failure status and size 0 x 0.
ImagePtr DecodeFile(const std::filesystem::path& path, ColorManagement colorManagement);

// A blank (all zero) 32-bit ARGB image. Null only as for DecodeFile; a size
// that cannot be made gives an object with a failure status and size 0 x 0.
ImagePtr CreateBlankImage(int width, int height);

}  // namespace imaging
