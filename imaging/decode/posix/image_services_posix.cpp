// Image services for Linux and other POSIX hosts: files are decoded by the
// format's own library (or a reader of ours) and kept as plain BGRA memory.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "imaging/decode/decoders.h"
#include "imaging/decode/format_sniffer.h"
#include "imaging/decode/posix/decoders_posix.h"
#include "imaging/image_services.h"
#include "imaging/size_limits.h"

namespace imaging {

namespace {

// Holds one bitmap with the last status any call on it produced. A non-Ok status at construction
// leaves it without pixels, so Width and Height read 0 and Lock fails with InvalidParameter. One
// lock flag allows a single outstanding view, and each refused call overwrites the stored status
// through Fail.
class MemoryImage final : public Image {
public:
    MemoryImage(Status status, Bitmap bitmap) : status_(status), bitmap_(std::move(bitmap)) {
        // Pixels handed in with a failed status are dropped here, so Valid keeps meaning "has
        // usable pixels".
        if (status_ != Status::Ok) bitmap_ = Bitmap{};
    }

    Status LastStatus() const override { return status_; }
    int Width() const override { return Valid() ? bitmap_.width : 0; }
    int Height() const override { return Valid() ? bitmap_.height : 0; }

    Status Lock(LockMode mode, PixelView* view) override {
        if (!Valid() || !view || (mode != LockMode::Read && mode != LockMode::Write))
            return Fail(Status::InvalidParameter);
        // A second Lock before Unlock fails with WrongState and leaves the first view as it was.
        if (locked_) return Fail(Status::WrongState);
        locked_ = true;
        // Both modes hand out the image's own memory, so what a writer leaves
        // there is the content after Unlock without any copying.
        view->width = bitmap_.width;
        view->height = bitmap_.height;
        // Callers step from row to row by the bitmap's own stride.
        view->stride = bitmap_.Stride();
        view->data = bitmap_.pixels.get();
        return Status::Ok;
    }

    Status Unlock() override {
        // Unlock without a matching Lock is refused the same way, and it also replaces the stored
        // status.
        if (!locked_) return Fail(Status::WrongState);
        locked_ = false;
        return Status::Ok;
    }

private:
    bool Valid() const { return bitmap_.pixels != nullptr; }
    // LastStatus therefore shows the latest refusal, not the decode's result.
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
    // Only creating the small object is guarded. The pixels are already allocated and are moved
    // in.
    try {
        return std::make_unique<MemoryImage>(status, std::move(bitmap));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Maps fopen's errno. A missing path component or an over-long name is FileNotFound, a permission
// error is AccessDenied, and anything unlisted is GenericError.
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

// The whole file, for the decoders that read from memory, if the size rule
// for files lets it in.
Status ReadWholeFile(std::FILE* file, std::vector<std::uint8_t>* content) {
    // The size comes from seeking to the end. A failed ftell gives -1, which the next line
    // catches, and the stream is put back at 0 before reading.
    if (std::fseek(file, 0, SEEK_END) != 0) return Status::GenericError;
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return Status::GenericError;
    // Checked before the resize, so an oversized file is refused without any buffer being
    // allocated.
    if (const Status allowed = CheckSourceFileSize(static_cast<std::uint64_t>(size)); allowed != Status::Ok)
        return allowed;
    content->resize(static_cast<std::size_t>(size));
    // A short read, for example a file that shrank after ftell, is a GenericError rather than a
    // truncated decode.
    if (std::fread(content->data(), 1, content->size(), file) != content->size()) return Status::GenericError;
    return Status::Ok;
}

using MemoryDecoder = Decoded (*)(const std::uint8_t*, std::size_t, bool);

// The buffer is freed on return, so the memory decoders must copy anything they keep from `bytes`.
Decoded DecodeInMemory(std::FILE* file, MemoryDecoder decode, bool wantProfile) {
    std::vector<std::uint8_t> content;
    if (const Status status = ReadWholeFile(file, &content); status != Status::Ok) return DecodeFailure(status);
    return decode(content.data(), content.size(), wantProfile);
}

Decoded DecodeOpenFile(std::FILE* file, const std::filesystem::path& path, ColorManagement colorManagement) {
    // The head is zero-filled, so a file shorter than kSniffBytes is sniffed on headSize real
    // bytes. The rewind matters because the stream decoders read from offset 0.
    std::uint8_t head[kSniffBytes] = {};
    const std::size_t headSize = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    const bool wantProfile = colorManagement == ColorManagement::On;
    switch (SniffFormat(head, headSize)) {
    case FileFormat::Png: return posix::DecodePng(file, wantProfile);
    case FileFormat::Jpeg: return posix::DecodeJpeg(file, wantProfile);
    case FileFormat::Gif: return posix::DecodeGif(file);
    // libtiff opens the file again by path; the FILE here stays open until DecodeFile's try block
    // ends.
    case FileFormat::Tiff: return posix::DecodeTiff(path.c_str(), wantProfile);
    case FileFormat::WebP: return DecodeInMemory(file, DecodeWebP, wantProfile);
    case FileFormat::Bmp: return DecodeInMemory(file, DecodeBmp, wantProfile);
    case FileFormat::Avif: return DecodeInMemory(file, posix::DecodeAvif, wantProfile);
    case FileFormat::Heif: return DecodeInMemory(file, DecodeHeif, wantProfile);
    case FileFormat::Jxl: return DecodeInMemory(file, posix::DecodeJxl, wantProfile);
    case FileFormat::Unknown: break;
    }
    return DecodeFailure(Status::UnknownImageFormat);
}

}  // namespace

// Nothing to start on this platform: the libraries need no global setup.
ImageSession::ImageSession() = default;
ImageSession::~ImageSession() = default;

// Opening and decoding happen inside the try, so a bad_alloc anywhere in them becomes an
// OutOfMemory image. The file is closed before FinishDecoded runs. The status FinishDecoded
// returns decides whether MemoryImage keeps the pixels.
ImagePtr DecodeFile(const std::filesystem::path& path, ColorManagement colorManagement) {
    Decoded decoded;
    try {
        std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
        // errno is read straight after fopen, before any other call can change it.
        if (!file) return MakeImage(OpenFailureStatus(errno), Bitmap{});
        decoded = DecodeOpenFile(file.get(), path, colorManagement);
    } catch (const std::bad_alloc&) {
        return MakeImage(Status::OutOfMemory, Bitmap{});
    }
    if (decoded.status != Status::Ok) return MakeImage(decoded.status, Bitmap{});
    const Status status = FinishDecoded(colorManagement, &decoded);
    return MakeImage(status, std::move(decoded.bitmap));
}

ImagePtr CreateBlankImage(int width, int height) {
    // An out-of-range size gets CheckBlankSize's status without anything being allocated.
    if (const Status size = CheckBlankSize(width, height); size != Status::Ok) return MakeImage(size, Bitmap{});
    Bitmap bitmap;
    const Status status = AllocateBitmap(width, height, true, &bitmap);
    return MakeImage(status, std::move(bitmap));
}

}  // namespace imaging
