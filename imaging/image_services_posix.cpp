// Image services for Linux and other POSIX hosts: files are decoded by the
// format's own library and kept as plain BGRA memory.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "framework/strings.h"
#include "imaging/color_profile_posix.h"
#include "imaging/decoders_posix.h"
#include "imaging/format_sniffer.h"
#include "imaging/image_services.h"
#include "imaging/orientation_posix.h"
#include "imaging/size_limits.h"

namespace imaging {

namespace {

using posix::Bitmap;
using posix::Decoded;

class MemoryImage final : public Image {
public:
    MemoryImage(Status status, Bitmap bitmap) : status_(status), bitmap_(std::move(bitmap)) {
        if (status_ != Status::Ok) bitmap_ = Bitmap{};
    }

    Status LastStatus() const override { return status_; }
    int Width() const override { return Valid() ? bitmap_.width : 0; }
    int Height() const override { return Valid() ? bitmap_.height : 0; }

    Status Lock(LockMode mode, PixelView* view) override {
        if (!Valid() || !view || (mode != LockMode::Read && mode != LockMode::Write)) return Fail(Status::InvalidParameter);
        if (locked_) return Fail(Status::WrongState);
        locked_ = true;
        // Both modes hand out the image's own memory, so what a writer leaves
        // there is the content after Unlock without any copying.
        view->width = bitmap_.width;
        view->height = bitmap_.height;
        view->stride = bitmap_.Stride();
        view->data = bitmap_.pixels.get();
        return Status::Ok;
    }

    Status Unlock() override {
        if (!locked_) return Fail(Status::WrongState);
        locked_ = false;
        return Status::Ok;
    }

private:
    bool Valid() const { return bitmap_.pixels != nullptr; }
    Status Fail(Status status) {
        status_ = status;
        return status;
    }

    Status status_;
    Bitmap bitmap_;
    bool locked_ = false;
};

// Null only when the small image object itself cannot be had.
ImagePtr MakeImage(Status status, Bitmap bitmap) {
    try {
        return std::make_unique<MemoryImage>(status, std::move(bitmap));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

Status OpenFailureStatus(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return Status::FileNotFound;
    case EACCES:
    case EPERM: return Status::AccessDenied;
    case ENOMEM: return Status::OutOfMemory;
    default: return Status::GenericError;
    }
}

Decoded DecodeOpenFile(std::FILE* file, const std::string& path, ColorManagement colorManagement) {
    std::uint8_t head[kSniffBytes] = {};
    const std::size_t headSize = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    const bool wantProfile = colorManagement == ColorManagement::On;
    switch (SniffFormat(head, headSize)) {
    case FileFormat::Png: return posix::DecodePng(file, wantProfile);
    case FileFormat::Jpeg: return posix::DecodeJpeg(file, wantProfile);
    case FileFormat::Gif: return posix::DecodeGif(file);
    case FileFormat::Tiff: return posix::DecodeTiff(path.c_str(), wantProfile);
    case FileFormat::WebP: return posix::DecodeWebP(file, wantProfile);
    case FileFormat::Bmp: return posix::DecodeBmp(file);
    case FileFormat::Unknown: break;
    }
    Decoded unknown;
    unknown.status = Status::UnknownImageFormat;
    return unknown;
}

}  // namespace

// Nothing to start on this platform: the libraries need no global setup.
ImageSession::ImageSession() = default;
ImageSession::~ImageSession() = default;

ImagePtr DecodeFile(const std::wstring& path, ColorManagement colorManagement) {
    Decoded decoded;
    try {
        const std::string utf8Path = plinth::misc::ToUtf8(path);
        std::unique_ptr<std::FILE, FileClose> file(std::fopen(utf8Path.c_str(), "rb"));
        if (!file) return MakeImage(OpenFailureStatus(errno), Bitmap{});
        decoded = DecodeOpenFile(file.get(), utf8Path, colorManagement);
    } catch (const std::bad_alloc&) {
        return MakeImage(Status::OutOfMemory, Bitmap{});
    }
    if (decoded.status != Status::Ok) return MakeImage(decoded.status, Bitmap{});

    const bool converted = colorManagement == ColorManagement::On &&
                           posix::ConvertToSrgb(decoded.iccProfile, decoded.layout, decoded.bitmap);
    if (!converted && decoded.layout != posix::SampleLayout::Bgra) posix::CmykToBgra(decoded.layout, decoded.bitmap);
    // Upright before anyone sees the pixels. The size rule, met by the stored
    // size, treats both sides alike, so the turned size meets it too.
    const Status status = posix::ApplyOrientation(decoded.orientation, &decoded.bitmap);
    return MakeImage(status, std::move(decoded.bitmap));
}

ImagePtr CreateBlankImage(int width, int height) {
    if (const Status size = CheckBlankSize(width, height); size != Status::Ok) return MakeImage(size, Bitmap{});
    Bitmap bitmap;
    const Status status = posix::AllocateBitmap(width, height, true, &bitmap);
    return MakeImage(status, std::move(bitmap));
}

}  // namespace imaging
