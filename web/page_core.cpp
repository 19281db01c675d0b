// What the web page's script asks of the core, as plain C calls: the
// pictures in its two slots (decoded as the command-line tool decodes
// them), their thumbnails, the two live previews, the dialog's field
// parsers, and the command-line tool itself for Create.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/main.h"
#include "cli/status_line.h"
#include "framework/strings.h"
#include "imaging/decode/header_probe.h"
#include "imaging/image_services.h"
#include "imaging/resample.h"
#include "imaging/size_limits.h"
#include "synthesis/composition.h"
#include "synthesis/gamma_png.h"
#include "synthesis/image_lock.h"
#include "synthesis/params.h"
#include "synthesis/scaled_pair.h"
#include "synthesis/sizing.h"
#include "synthesis/viewer_model.h"

namespace {

// Why a slot holds no picture, as the script shows it. The values are the
// script's too (web/app.js).
enum class LoadResult : int {
    Ok = 0,
    CannotOpen = 1,   // not a picture, or a broken one
    NotReadHere = 2,  // a format known but not read by the page (AVIF, HEIF, JPEG XL)
    TooLarge = 3,     // its header claims more pixels than the page takes
    OutOfMemory = 4,  // it decoded no further than memory allowed
};

struct Slot {
    imaging::ImagePtr picture;
};

Slot slots[2];

// The pair at preview size, remade when a picture or the fit changes.
synthesis::PreparedPair previewPair;
synthesis::FitMode previewFit = synthesis::FitMode::None;

// RGBA bytes handed to the script (canvas ImageData order), kept until the
// next call that makes the same kind.
std::vector<std::uint8_t> thumbnailPixels;
std::vector<std::uint8_t> previewPixels;
std::string textResult;

// BGRA (ours) to RGBA (the canvas's), row by row.
void CopyAsRgba(const imaging::ConstPixelView& view, std::vector<std::uint8_t>* rgba) {
    rgba->resize(4 * static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height));
    std::uint8_t* out = rgba->data();
    for (int y = 0; y < view.height; ++y) {
        const std::uint8_t* row = view.Row(y);
        for (int x = 0; x < view.width; ++x, out += 4) {
            out[0] = row[4 * x + 2];
            out[1] = row[4 * x + 1];
            out[2] = row[4 * x + 0];
            out[3] = row[4 * x + 3];
        }
    }
}

// `size` shrunk to fit a `maxSide` square, aspect kept; never enlarged.
synthesis::PictureSize FitWithin(synthesis::PictureSize size, int maxSide) {
    const int longSide = std::max(size.width, size.height);
    if (longSide <= maxSide) return size;
    return synthesis::WithLongSide(size, maxSide);
}

Slot* SlotAt(int index) { return index == 0 || index == 1 ? &slots[index] : nullptr; }

// The stages of Create the page names in its progress bar. The values are
// the script's too (web/app.js).
enum class CreateStage : int {
    Decoding = 0,
    Choosing = 1,  // --auto
    Scaling = 2,
    Estimating = 3,  // a byte budget: the size's first guess
    Trying = 4,      // a byte budget: encoding at a size (detail: the size)
    Writing = 5,
    Other = 6,
};

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// The tool's status line names its stages for a terminal, in English; the
// page shows them in its own words.
CreateStage StageOf(const std::string& stage, std::string* detail) {
    if (StartsWith(stage, "decoding")) return CreateStage::Decoding;
    if (StartsWith(stage, "choosing")) return CreateStage::Choosing;
    if (StartsWith(stage, "scaling")) return CreateStage::Scaling;
    if (StartsWith(stage, "writing")) return CreateStage::Writing;
    if (stage.find(": estimating") != std::string::npos) return CreateStage::Estimating;
    static const std::string kTrying = ": trying ";
    if (const std::size_t at = stage.find(kTrying); at != std::string::npos) {
        *detail = stage.substr(at + kTrying.size());
        return CreateStage::Trying;
    }
    return CreateStage::Other;
}

}  // namespace

// Hands a stage of Create and its percentage (-1: none yet) to the worker's
// script (web/worker.js), which passes them on to the page.
EM_JS(void, DuoglintTellProgress, (int stage, int percent, const char* detail), {
    if (Module["onProgress"]) Module["onProgress"](stage, percent, UTF8ToString(detail));
});

namespace {

// Runs on the thread that reports: the tool reports from its main thread,
// which is the worker's, where the script can post a message.
void TellProgress(const std::string& stage, int percent) {
    std::string detail;
    const CreateStage code = StageOf(stage, &detail);
    DuoglintTellProgress(static_cast<int>(code), percent, detail.c_str());
}

}  // namespace

extern "C" {

// Reads the picture file at `path` into slot 0 (dark) or 1 (bright). A
// header claiming more pixels than the size rule allows is refused before
// anything is decoded. `info` receives the format (imaging::FileFormat) and,
// for Ok and TooLarge, the width and height.
EMSCRIPTEN_KEEPALIVE int DuoglintLoad(int index, const char* path, std::int32_t* info) {
    Slot* slot = SlotAt(index);
    if (slot == nullptr) return static_cast<int>(LoadResult::CannotOpen);
    slot->picture.reset();
    previewPair = {};
    const imaging::HeaderSize header = imaging::ProbeFileHeader(path);
    info[0] = static_cast<std::int32_t>(header.format);
    info[1] = static_cast<std::int32_t>(std::min<std::int64_t>(header.width, INT32_MAX));
    info[2] = static_cast<std::int32_t>(std::min<std::int64_t>(header.height, INT32_MAX));
    // A side beyond any decoder's reach, or more pixels than the size rule
    // allows; an empty size is a broken picture, which decoding reports.
    const bool tooLarge = header.verdict == imaging::HeaderVerdict::Sized &&
                          (header.width > imaging::kMaxSourceSide || header.height > imaging::kMaxSourceSide ||
                           imaging::CheckSourceSize(header.width, header.height) == imaging::Status::OutOfMemory);
    if (tooLarge) return static_cast<int>(LoadResult::TooLarge);
    imaging::ImagePtr picture = imaging::DecodeFile(path, imaging::ColorManagement::On);
    if (!picture) return static_cast<int>(LoadResult::OutOfMemory);
    switch (picture->LastStatus()) {
    case imaging::Status::Ok: break;
    case imaging::Status::NotImplemented: return static_cast<int>(LoadResult::NotReadHere);
    case imaging::Status::OutOfMemory:
        return static_cast<int>(header.verdict == imaging::HeaderVerdict::Sized ? LoadResult::OutOfMemory
                                                                                : LoadResult::CannotOpen);
    default: return static_cast<int>(LoadResult::CannotOpen);
    }
    info[1] = picture->Width();
    info[2] = picture->Height();
    slot->picture = std::move(picture);
    return static_cast<int>(LoadResult::Ok);
}

EMSCRIPTEN_KEEPALIVE void DuoglintClear(int index) {
    if (Slot* slot = SlotAt(index)) slot->picture.reset();
    previewPair = {};
}

// The slot's picture fitted into a `maxSide` square, as RGBA; null when the
// slot is empty. `size` receives its width and height.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* DuoglintThumbnail(int index, int maxSide, std::int32_t* size) {
    Slot* slot = SlotAt(index);
    if (slot == nullptr || !slot->picture) return nullptr;
    imaging::Image& picture = *slot->picture;
    const synthesis::PictureSize target = FitWithin({picture.Width(), picture.Height()}, maxSide);
    imaging::ImagePtr copy = imaging::CreateBlankImage(target.width, target.height);
    if (!copy || copy->LastStatus() != imaging::Status::Ok) return nullptr;
    const synthesis::ImageLock input(picture, imaging::LockMode::Read);
    const synthesis::ImageLock output(*copy, imaging::LockMode::Write);
    if (!input.Locked() || !output.Locked()) return nullptr;
    if (!imaging::ResampleRegion(input.View(), 0, 0, picture.Width(), picture.Height(), output.View())) return nullptr;
    CopyAsRgba(output.View(), &thumbnailPixels);
    size[0] = target.width;
    size[1] = target.height;
    return thumbnailPixels.data();
}

// Makes the pair the previews are composed from: the dark picture fitted
// into a `maxSide` square, the bright one brought to its size by `fit`
// (synthesis::FitMode) as the tool would. 0 when both slots hold pictures
// and the pair could be made.
EMSCRIPTEN_KEEPALIVE int DuoglintPreparePreview(int fit, int maxSide) {
    previewPair = {};
    if (!slots[0].picture || !slots[1].picture || fit < 0 || fit > 3) return 1;
    imaging::Image& dark = *slots[0].picture;
    previewFit = static_cast<synthesis::FitMode>(fit);
    const synthesis::PictureSize size = FitWithin({dark.Width(), dark.Height()}, maxSide);
    // Pictures of different sizes without a fit still get a preview: the
    // bright one stretched, which is what the warning beside it explains.
    previewPair = synthesis::PreparePair(dark, *slots[1].picture, size, previewFit);
    return previewPair.outcome == synthesis::PrepareOutcome::Ok ? 0 : 2;
}

// The composed picture at preview size as `viewer` (synthesis::Viewer) shows
// it on an sRGB display, as RGBA; null without a prepared pair. `size`
// receives its width and height (twice the pair's).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* DuoglintPreview(int viewer, double gamma, std::int32_t fade1,
                                                         std::int32_t fade2, std::int32_t shift, std::int32_t* size) {
    if (previewPair.outcome != synthesis::PrepareOutcome::Ok) return nullptr;
    const synthesis::SynthesisParams params{gamma, fade1, fade2, shift};
    const synthesis::ViewerTable shown = synthesis::BuildViewerTable(
        synthesis::GammaDenominator(gamma), viewer == 0 ? synthesis::Viewer::Honouring : synthesis::Viewer::Ignoring);
    synthesis::ChannelTables tables = synthesis::BuildChannelTables(params);
    for (int c = 0; c < 256; ++c) {
        tables.dark[c] = shown.shown[tables.dark[c]];
        tables.bright[c] = shown.shown[tables.bright[c]];
    }
    imaging::Image& dark = previewPair.dark.Image();
    imaging::Image& bright = previewPair.bright.Image();
    const synthesis::ImageLock lock1(dark, imaging::LockMode::Read);
    const synthesis::ImageLock lock2(bright, imaging::LockMode::Read);
    if (!lock1.Locked() || !lock2.Locked()) return nullptr;
    const int width = 2 * dark.Width();
    const int height = 2 * dark.Height();
    std::vector<std::uint8_t> composed(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const imaging::PixelView strip{width, height, 4 * static_cast<std::ptrdiff_t>(width), composed.data()};
    synthesis::ComposeStrip(lock1.View(), lock2.View(), strip, 0, tables);
    CopyAsRgba(strip, &previewPixels);
    size[0] = width;
    size[1] = height;
    return previewPixels.data();
}

// The dialog's field parsers, on UTF-8 text.
EMSCRIPTEN_KEEPALIVE double DuoglintParseGamma(const char* text) {
    return synthesis::ParseGamma(plinth::misc::FromUtf8(text));
}

EMSCRIPTEN_KEEPALIVE std::int32_t DuoglintParseInteger(const char* text) {
    return synthesis::ParseInteger(plinth::misc::FromUtf8(text));
}

// The gamma field's text form ("%f"), as Restore defaults writes it.
EMSCRIPTEN_KEEPALIVE const char* DuoglintFormatGamma(double gamma) {
    textResult = plinth::misc::ToUtf8(synthesis::FormatGamma(gamma));
    return textResult.c_str();
}

// The largest picture the page takes: kMaxSourceBytes of 32-bit pixels.
EMSCRIPTEN_KEEPALIVE double DuoglintMaxPixels() { return static_cast<double>(imaging::kMaxSourceBytes / 4); }

// Create is the command-line tool, run on the files the script wrote: the
// same checks, sizing, budget search and writer, and its messages. The
// arguments come one a line (the script's file names hold no line breaks),
// the program name first.
EMSCRIPTEN_KEEPALIVE int DuoglintRun(const char* lines) {
    std::vector<std::string> arguments;
    std::string all(lines);
    std::size_t start = 0;
    for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
        arguments.push_back(all.substr(start, end - start));
    }
    arguments.push_back(all.substr(start));
    cli::SetStatusListener(TellProgress);
    try {
        return cli::Main(arguments);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "duoglint: %s\n", exception.what());
        return 1;
    }
}

}  // extern "C"
