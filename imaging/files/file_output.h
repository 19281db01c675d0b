#pragma once
// Where a PNG file's bytes go on their way to disk: a temporary file beside
// the file they replace, flushed to disk and only then renamed over it; or a
// stream (a device, a pipe, standard output) that takes them as they come.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "imaging/files/byte_sink.h"
#include "imaging/files/output_place.h"

namespace imaging {

// The temporary name used for `path` while it is being written: beside it,
// and unique to this process.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& path);

namespace detail {

// The temporary file while it is written; removed unless committed, so a
// failure never leaves a half file and never touches the target.
class TemporaryFile : public ByteSink {
public:
    // `place` is a new or an existing regular file.
    explicit TemporaryFile(OutputPlace place);
    ~TemporaryFile() override;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }

    bool Write(const std::uint8_t* data, std::size_t size) override;

    // Given what the replaced file had beyond its bytes, its data on disk
    // and closed, then renamed over the place's file.
    bool Commit();

    // The system's reason for the first call that failed, when it gave one.
    std::error_code Error() const { return error_; }

private:
    OutputPlace place_;
    std::error_code error_;
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    bool created_ = false;
    bool committed_ = false;
};

// Bytes written straight into an open stream. A stream of our own opening
// (a device, FIFO or socket) is closed at the end; standard output is only
// flushed.
class StreamOutput : public ByteSink {
public:
    StreamOutput(std::FILE* stream, bool owned) : stream_(stream), owned_(owned) {}
    ~StreamOutput() override;
    StreamOutput(const StreamOutput&) = delete;
    StreamOutput& operator=(const StreamOutput&) = delete;

    bool IsOpen() const { return stream_ != nullptr; }

    bool Write(const std::uint8_t* data, std::size_t size) override;

    // Everything handed on to the reader (and the stream closed if ours).
    bool Finish();

    // The system's reason for the first call that failed, when it gave one.
    std::error_code Error() const { return error_; }

private:
    std::error_code error_;
    std::FILE* stream_;
    bool owned_;
};

// How a write to a path or a stream ended, as the file side sees it.
enum class OutputResult {
    Ok,
    CannotCreate,  // a folder, a name that cannot be reached, or a file or stream that would not open
    ReadOnly,      // a file marked read-only, refused before anything is made
    WriteFailed,   // the bytes were not all written, flushed or renamed into place
    FillFailed,    // the caller's bytes could not be made (a file is left as it was; a stream keeps what it took)
};

// Puts its bytes into the sink it is given; false when it could not make them.
using FillOutput = std::function<bool(ByteSink& sink)>;

// Writes what `fill` makes to what `path` names (ExamineOutput): a new or
// an existing file through a temporary file renamed over it only once every
// byte is on disk; a device, FIFO or socket straight through. What is
// refused is refused before `fill` runs. `error`, when given, receives the
// system's reason for a write that failed (empty when it gave none).
OutputResult WriteToPath(const std::filesystem::path& path, const FillOutput& fill, std::error_code* error = nullptr);

// Writes what `fill` makes into an open stream (not closed; flushed).
OutputResult WriteToStream(std::FILE* stream, const FillOutput& fill, std::error_code* error = nullptr);

}  // namespace detail

}  // namespace imaging
