#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "imaging/image_services.h"
#include "imaging/png_writer.h"
#include "synthesis/params.h"

namespace synthesis {

// The checks made before asking for an output file, in this order: both
// sources exist, both decode, and they have the same size.
enum class SourceCheck { Ok, Missing, CannotOpen, SizeMismatch };

struct SourceCheckResult {
    SourceCheck check = SourceCheck::Ok;
    int which = 0;  // 1 or 2: the source that is missing or does not open
    int width1 = 0, height1 = 0, width2 = 0, height2 = 0;
    // Both pictures as decoded for the check, when it passed: a caller that
    // creates the PNG straight away need not decode them again.
    imaging::ImagePtr source1, source2;
};

// Whether the two sources must already have the same size, or one is
// brought to the other's size afterwards.
enum class SizeRule { MustMatch, AnySize };

// Decodes both sources at once, each on its own thread. Under
// SizeRule::AnySize a difference in size is no failure and both pictures
// come back.
SourceCheckResult CheckSources(const std::wstring& source1Path, const std::wstring& source2Path,
                               SizeRule sizeRule = SizeRule::MustMatch);

enum class GammaPngOutcome {
    Created,
    CannotOpen,      // a source no longer decodes
    SizeMismatch,    // the sources no longer have the same size
    TooLarge,        // the doubled output cannot be represented or allocated
    LockFailed,
    WriteFailed,     // see `write` for the reason
};

struct GammaPngResult {
    GammaPngOutcome outcome = GammaPngOutcome::Created;
    imaging::Status status = imaging::Status::Ok;
    imaging::PngWriteResult write = imaging::PngWriteResult::Ok;
    int width = 0;   // of the output
    int height = 0;
};

struct GammaPngOptions {
    int threads = 0;
    std::function<void(int rowsDone, int rowsTotal)> progress;
};

// Decodes both sources with colour management, composes the 2W x 2H image
// strip by strip and writes it as a PNG with the gamma chunk. The target is
// replaced only when the new file is complete.
GammaPngResult CreateGammaPng(const std::wstring& outputPath, const std::wstring& source1Path,
                              const std::wstring& source2Path, const SynthesisParams& params = currentParams,
                              const GammaPngOptions& options = {});

// The same from pictures already decoded (by CheckSources).
GammaPngResult CreateGammaPngFrom(const std::wstring& outputPath, imaging::Image& source1, imaging::Image& source2,
                                  const SynthesisParams& params = currentParams, const GammaPngOptions& options = {});

// The size in bytes of the file CreateGammaPngFrom would write, found by
// encoding it without keeping it.
GammaPngResult MeasureGammaPngFrom(imaging::Image& source1, imaging::Image& source2, const SynthesisParams& params,
                                   const GammaPngOptions& options, std::uint64_t* bytes);

// The two kinds of viewer the output is made for.
enum class Viewer { Honouring, Ignoring };

// What `viewer` shows on an sRGB display for each stored colour byte of a
// PNG whose gAMA chunk holds `gammaChunk`. A viewer that honours the chunk
// decodes a sample s (0..1) to linear light s^(1 / gamma) and the display
// shows that through the sRGB curve, except that a zero chunk counts as no
// chunk and a gamma within 5 % of 1 / 2.2 counts as sRGB already, leaving s
// unchanged; measured in Chromium, which agrees within one level. A viewer
// that ignores the chunk shows s unchanged.
struct ViewerTable {
    std::uint8_t shown[256];
};
ViewerTable BuildViewerTable(std::uint32_t gammaChunk, Viewer viewer);

// The picture CreateGammaPng would write, as `viewer` shows it: the same
// 2W x 2H composition with every colour byte mapped through
// BuildViewerTable, alpha unchanged, written without a gamma chunk so any
// viewer shows it as is.
GammaPngResult CreateViewerPreview(const std::wstring& outputPath, const std::wstring& source1Path,
                                   const std::wstring& source2Path, const SynthesisParams& params, Viewer viewer,
                                   const GammaPngOptions& options = {});
GammaPngResult CreateViewerPreviewFrom(const std::wstring& outputPath, imaging::Image& source1,
                                       imaging::Image& source2, const SynthesisParams& params, Viewer viewer,
                                       const GammaPngOptions& options = {});

}  // namespace synthesis
