#pragma once
// The PNG writer: a 32-bit BGRA image, produced strip by strip, written as
// an 8-bit PNG (RGBA, or RGB for an opaque picture under Best compression)
// into memory or a file, or only measured.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <system_error>
#include <string>

#include "imaging/pixel_view.h"
#include "imaging/png/png_write_types.h"

namespace imaging {

// Fills output rows [firstRow, endRow) into `strip`, whose row 0 is image
// row firstRow. The writer asks for rows in order, strip after strip; under
// Best compression it goes through them twice (once to see whether every
// pixel is opaque), so the same rows must come out both times.
using RowProducer = std::function<bool(int firstRow, int endRow, const PixelView& strip)>;

// How hard the writer works for a small file.
enum class PngCompression {
    // Each row filtered by the smallest sum of None, Sub and Up, strips
    // deflated by `engine` at `level`: a full-size picture in well under a
    // second.
    Fast,
    // The smallest file the writer makes, at about twenty times Fast's
    // cost: an opaque picture without its alpha channel, the filters that
    // win on the interleaved output (None on the rows mixing both pictures;
    // None or Sub, tried on a sample of each strip, on the rows of repeated
    // pixels), libdeflate at its strongest level. `engine` and `level` are
    // not used. The same bytes on every build and with any thread count.
    Best,
};

struct PngWriteOptions {
    // Value of the gAMA chunk (gamma times 100000, as stored in the file).
    std::uint32_t gamma = 0;
    // False leaves the gAMA chunk out, for pictures meant to look the same in
    // every viewer.
    bool writeGamma = true;
    // Threads compressing strips; 0 means one per core, 1 compresses on the
    // calling thread between calls to the producer.
    int threads = 0;
    PngCompression compression = PngCompression::Fast;
    DeflateEngine engine = DeflateEngine::Isal;
    // The engine's level (zlib 0..9, ISA-L 0..3, libdeflate 0..12, larger
    // values clamped); below zero, the engine's default (zlib and libdeflate
    // 6; ISA-L 1, or 2 in the 32-bit builds, where it is as fast and a
    // little smaller).
    int level = -1;
    // Rows per strip handed to the producer and compressed as one piece; 0
    // picks about 1 MiB of pixels. The bytes written depend on it (and never
    // on `threads`), so callers normally leave it at 0.
    int stripRows = 0;
    // Called now and then with the number of rows written so far.
    std::function<void(int rowsDone, int rowsTotal)> progress;
};

// Encodes a width x height 32-bit BGRA image, row by row from `producer`,
// as an 8-bit RGBA (or, see Best, RGB) PNG with IHDR, gAMA (unless left
// out), IDAT and IEND chunks only (no sRGB, iCCP or cICP, which would make
// browsers ignore gAMA), into memory. On any failure `png` is left empty.
PngWriteResult EncodePng(int width, int height, const RowProducer& producer, const PngWriteOptions& options,
                         std::string* png);

// The size in bytes of the PNG EncodePng would make, counted as it is made
// and not kept, so no memory is needed for it.
PngWriteResult MeasurePng(int width, int height, const RowProducer& producer, const PngWriteOptions& options,
                          std::uint64_t* bytes);

// The same into a file, by what the path leads to (ExamineOutput in
// imaging/files/output_place.h). A regular file, new or existing, is written
// beside its target under a temporary name (TemporaryPathFor in
// imaging/files/file_output.h) and renamed over it only when complete, so a
// failure never leaves a half file and never destroys an existing one; the
// new file keeps the replaced one's permissions, owner and group (POSIX) or
// attributes and security (Windows). A symbolic link is written through:
// the file it finally names is replaced, the link stays. A device, FIFO or
// socket is written to as a stream. Being a new file, a replaced one loses
// its other hard links.
// `systemError`, when given, receives the system's reason for a write that
// failed (no space left, a file too large, ...), or nothing when it gave none.
PngWriteResult WritePngFile(const std::filesystem::path& path, int width, int height, const RowProducer& producer,
                            const PngWriteOptions& options, std::error_code* systemError = nullptr);

// The same into an open stream (standard output), as it is made; the
// stream is flushed, not closed. A failure midway leaves what was written.
PngWriteResult WritePngStream(std::FILE* stream, int width, int height, const RowProducer& producer,
                              const PngWriteOptions& options, std::error_code* systemError = nullptr);

}  // namespace imaging
