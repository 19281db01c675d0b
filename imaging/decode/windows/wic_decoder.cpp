// Decoding through WIC: a decoder for the file's bytes from the system's
// codecs, its first frame converted to 32-bit BGRA, our size rule first.
#include "imaging/decode/windows/wic_decoder.h"

#include <windows.h>
#include <wincodec.h>

#include "framework/handles.h"
#include "imaging/bitmap.h"

namespace imaging {

namespace {

// COM for this thread for as long as the decoding takes, when it was not
// already there (in any apartment).
class ComScope {
public:
    ComScope() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComScope() {
        if (initialised_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialised_;
};

Status FromHresult(HRESULT result) {
    if (result == E_OUTOFMEMORY) return Status::OutOfMemory;
    if (result == WINCODEC_ERR_COMPONENTNOTFOUND) return Status::NotImplemented;
    return Status::UnknownImageFormat;
}

// The frame's pixels converted to BGRA into `bitmap`, which has its size.
Status CopyFrame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const Bitmap& bitmap) {
    plinth::UniqueCom<IWICFormatConverter> converter;
    HRESULT result = factory->CreateFormatConverter(converter.put());
    if (SUCCEEDED(result)) {
        result = converter.get()->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                             WICBitmapPaletteTypeCustom);
    }
    if (FAILED(result)) return FromHresult(result);
    result = converter.get()->CopyPixels(nullptr, static_cast<UINT>(bitmap.Stride()),
                                         static_cast<UINT>(bitmap.ByteCount()), bitmap.pixels.get());
    return FAILED(result) ? Status::GenericError : Status::Ok;
}

}  // namespace

Decoded DecodeWithWic(const std::uint8_t* bytes, std::size_t size) {
    if (size > MAXDWORD) return DecodeFailure(Status::OutOfMemory);
    const ComScope com;
    plinth::UniqueCom<IWICImagingFactory> factory;
    HRESULT result =
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.put()));
    if (FAILED(result)) return DecodeFailure(Status::NotImplemented);
    plinth::UniqueCom<IWICStream> stream;
    result = factory.get()->CreateStream(stream.put());
    if (SUCCEEDED(result))
        result = stream.get()->InitializeFromMemory(const_cast<BYTE*>(bytes), static_cast<DWORD>(size));
    if (FAILED(result)) return DecodeFailure(FromHresult(result));
    plinth::UniqueCom<IWICBitmapDecoder> decoder;
    result =
        factory.get()->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
    if (FAILED(result)) return DecodeFailure(Status::NotImplemented);  // no codec here reads it
    plinth::UniqueCom<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder.get()->GetFrame(0, frame.put()))) return DecodeFailure(Status::UnknownImageFormat);
    UINT width = 0, height = 0;
    if (FAILED(frame.get()->GetSize(&width, &height))) return DecodeFailure(Status::UnknownImageFormat);
    Decoded decoded;
    decoded.status = MakeSourceBitmap(width, height, false, &decoded.bitmap, [&](const Bitmap& bitmap) {
        return CopyFrame(factory.get(), frame.get(), bitmap);
    });
    return decoded;
}

}  // namespace imaging
