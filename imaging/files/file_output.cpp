// The temporary file beside the target and its commit (ownership, flush,
// close, rename); the stream output for devices, pipes and standard output;
// and which of the two a path gets.
#include "imaging/files/file_output.h"

#include <cerrno>
#include <utility>

#include "imaging/files/file_io.h"

namespace imaging {

std::filesystem::path TemporaryPathFor(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    temporary += ".duoglint-tmp-" + std::to_string(detail::CurrentProcessId());
    return temporary;
}

namespace detail {

namespace {

// Keeps the first failure's errno; a call that failed without setting it
// (a system call of the platform's own, not the C library's) adds nothing.
void Remember(std::error_code* error) {
    if (!*error && errno != 0) *error = std::error_code(errno, std::generic_category());
}

}  // namespace

TemporaryFile::TemporaryFile(OutputPlace place)
    : place_(std::move(place)), path_(TemporaryPathFor(place_.path)), file_(CreateExclusive(path_, place_)) {
    created_ = file_ != nullptr;
}

TemporaryFile::~TemporaryFile() {
    if (file_) std::fclose(file_);
    if (created_ && !committed_) RemoveFile(path_);
}

bool TemporaryFile::Write(const std::uint8_t* data, std::size_t size) {
    errno = 0;
    if (std::fwrite(data, 1, size, file_) == size) return true;
    Remember(&error_);
    return false;
}

bool TemporaryFile::Commit() {
    // Best effort, as a copy would: the file was created no more open than
    // the one it replaces, so a mode that cannot be set only errs on the
    // private side.
    KeepOwnership(file_, place_);
    errno = 0;
    const bool flushed = FlushToDisk(file_);
    if (!flushed) Remember(&error_);
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    if (!closed) Remember(&error_);
    file_ = nullptr;
    if (!flushed || !closed) return false;
    errno = 0;
    if (!ReplaceFileWith(path_, place_)) {
        Remember(&error_);
        return false;
    }
    committed_ = true;
    return true;
}

StreamOutput::~StreamOutput() {
    if (owned_ && stream_) std::fclose(stream_);
}

bool StreamOutput::Write(const std::uint8_t* data, std::size_t size) {
    errno = 0;
    if (std::fwrite(data, 1, size, stream_) == size) return true;
    Remember(&error_);
    return false;
}

bool StreamOutput::Finish() {
    errno = 0;
    bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (!flushed) Remember(&error_);
    if (owned_) {
        errno = 0;
        const bool closed = std::fclose(stream_) == 0;
        if (!closed) Remember(&error_);
        flushed = closed && flushed;
        stream_ = nullptr;
    }
    return flushed;
}

namespace {

void Tell(std::error_code reason, std::error_code* error) {
    if (error) *error = reason;
}

OutputResult WriteReplacing(const OutputPlace& place, const FillOutput& fill, std::error_code* error) {
    TemporaryFile file(place);
    if (!file.IsOpen()) return OutputResult::CannotCreate;
    OutputResult result = OutputResult::Ok;
    if (!fill(file)) {
        result = OutputResult::FillFailed;
    } else if (!file.Commit()) {
        result = OutputResult::WriteFailed;
    }
    Tell(file.Error(), error);
    return result;
}

OutputResult WriteThrough(StreamOutput& stream, const FillOutput& fill, std::error_code* error) {
    if (!stream.IsOpen()) return OutputResult::CannotCreate;
    const bool filled = fill(stream);
    // Finished either way: a stream of ours is closed, standard output flushed.
    const bool finished = stream.Finish();
    Tell(stream.Error(), error);
    if (!filled) return OutputResult::FillFailed;
    return finished ? OutputResult::Ok : OutputResult::WriteFailed;
}

}  // namespace

OutputResult WriteToPath(const std::filesystem::path& path, const FillOutput& fill, std::error_code* error) {
    const OutputPlace place = ExamineOutput(path);
    switch (place.kind) {
    case OutputKind::NewFile:
    case OutputKind::ExistingFile: return WriteReplacing(place, fill, error);
    case OutputKind::Stream: {
        StreamOutput stream(OpenStream(place.path), true);
        return WriteThrough(stream, fill, error);
    }
    case OutputKind::ReadOnlyFile: return OutputResult::ReadOnly;
    case OutputKind::Folder:
    case OutputKind::Unreachable: return OutputResult::CannotCreate;
    }
    return OutputResult::CannotCreate;
}

OutputResult WriteToStream(std::FILE* stream, const FillOutput& fill, std::error_code* error) {
    StreamOutput output(stream, false);
    return WriteThrough(output, fill, error);
}

}  // namespace detail

}  // namespace imaging
