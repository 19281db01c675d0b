#pragma once
// The gamma-trick PNG made from two pictures: composed strip by strip and
// written with the gamma chunk; and the same picture as each kind of viewer
// shows it, for previews.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "imaging/image_services.h"
#include "imaging/png/png_writer.h"
#include "synthesis/params.h"
#include "synthesis/source_check.h"
#include "synthesis/viewer_model.h"

namespace synthesis {

enum class GammaPngOutcome {
    Created,
    CannotOpen,    // a source no longer decodes
    SizeMismatch,  // the sources no longer have the same size
    TooLarge,      // the doubled output cannot be represented or allocated
    LockFailed,
    WriteFailed,  // see `write` for the reason
};

struct GammaPngResult {
    GammaPngOutcome outcome = GammaPngOutcome::Created;
    imaging::PngWriteResult write = imaging::PngWriteResult::Ok;
    // The system's reason when the file could not be written, if it gave one.
    std::error_code systemError;
    int width = 0;  // of the output
    int height = 0;
};

struct GammaPngOptions {
    // Picture 1's bytes by error diffusion (DitherDark) instead of
    // MapDarkChannel alone; the default keeps the plain maps.
    bool dither = false;
    int threads = 0;
    imaging::PngCompression compression = imaging::PngCompression::Fast;
    std::function<void(int rowsDone, int rowsTotal)> progress;
};

// Where the ...From functions write: a file by its name, replaced as
// imaging::WritePngFile says, or, when `stream` is set, that open stream
// (standard output).
struct PngTarget {
    std::filesystem::path path;
    std::FILE* stream = nullptr;
};

// Decodes both sources with colour management, composes the 2W x 2H image
// strip by strip and writes it as a PNG with the gamma chunk. The target is
// replaced only when the new file is complete.
GammaPngResult CreateGammaPng(const std::filesystem::path& outputPath, const std::filesystem::path& source1Path,
                              const std::filesystem::path& source2Path, const SynthesisParams& params = currentParams,
                              const GammaPngOptions& options = {});

// The same from pictures already decoded (by CheckSources).
GammaPngResult CreateGammaPngFrom(const PngTarget& target, imaging::Image& source1, imaging::Image& source2,
                                  const SynthesisParams& params = currentParams, const GammaPngOptions& options = {});

// The size in bytes of the file CreateGammaPngFrom would write, found by
// encoding it without keeping it.
GammaPngResult MeasureGammaPngFrom(imaging::Image& source1, imaging::Image& source2, const SynthesisParams& params,
                                   const GammaPngOptions& options, std::uint64_t* bytes);

// The picture CreateGammaPngFrom would write, as `viewer` shows it: the same
// 2W x 2H composition with every colour byte mapped through
// BuildViewerTable, alpha unchanged, written without a gamma chunk so any
// viewer shows it as is.
GammaPngResult CreateViewerPreviewFrom(const PngTarget& target, imaging::Image& source1, imaging::Image& source2,
                                       const SynthesisParams& params, Viewer viewer,
                                       const GammaPngOptions& options = {});

// What a board's thumbnailer, ignoring the gamma chunk, shows of the file
// CreateGammaPngFrom would write: its stored pixels shrunk by AreaShrinker
// to ThumbnailSize(longSide), written as a plain PNG. `width` and `height`
// in the result are the thumbnail's.
GammaPngResult CreateThumbnailPreviewFrom(const PngTarget& target, imaging::Image& source1, imaging::Image& source2,
                                          const SynthesisParams& params, int longSide,
                                          const GammaPngOptions& options = {});

}  // namespace synthesis
