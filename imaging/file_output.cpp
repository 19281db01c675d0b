// The temporary file beside the target and its commit (ownership, flush,
// close, rename); the stream output for devices, pipes and standard output;
// and which of the two a path gets.
#include "imaging/file_output.h"

#include <utility>

#include "imaging/file_io.h"

namespace imaging {

std::filesystem::path TemporaryPathFor(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    temporary += ".duoglint-tmp-" + std::to_string(detail::CurrentProcessId());
    return temporary;
}

namespace detail {

TemporaryFile::TemporaryFile(OutputPlace place)
    : place_(std::move(place)), path_(TemporaryPathFor(place_.path)), file_(CreateExclusive(path_, place_)) {
    created_ = file_ != nullptr;
}

TemporaryFile::~TemporaryFile() {
    if (file_) std::fclose(file_);
    if (created_ && !committed_) RemoveFile(path_);
}

bool TemporaryFile::Write(const std::uint8_t* data, std::size_t size) {
    return std::fwrite(data, 1, size, file_) == size;
}

bool TemporaryFile::Commit() {
    // Best effort, as a copy would: the file was created no more open than
    // the one it replaces, so a mode that cannot be set only errs on the
    // private side.
    KeepOwnership(file_, place_);
    const bool flushed = FlushToDisk(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed || !ReplaceFileWith(path_, place_)) return false;
    committed_ = true;
    return true;
}

StreamOutput::~StreamOutput() {
    if (owned_ && stream_) std::fclose(stream_);
}

bool StreamOutput::Write(const std::uint8_t* data, std::size_t size) {
    return std::fwrite(data, 1, size, stream_) == size;
}

bool StreamOutput::Finish() {
    bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (owned_) {
        flushed = std::fclose(stream_) == 0 && flushed;
        stream_ = nullptr;
    }
    return flushed;
}

namespace {

OutputResult WriteReplacing(const OutputPlace& place, const FillOutput& fill) {
    TemporaryFile file(place);
    if (!file.IsOpen()) return OutputResult::CannotCreate;
    if (!fill(file)) return OutputResult::FillFailed;
    return file.Commit() ? OutputResult::Ok : OutputResult::WriteFailed;
}

OutputResult WriteThrough(StreamOutput& stream, const FillOutput& fill) {
    if (!stream.IsOpen()) return OutputResult::CannotCreate;
    const bool filled = fill(stream);
    // Finished either way: a stream of ours is closed, standard output flushed.
    const bool finished = stream.Finish();
    if (!filled) return OutputResult::FillFailed;
    return finished ? OutputResult::Ok : OutputResult::WriteFailed;
}

}  // namespace

OutputResult WriteToPath(const std::filesystem::path& path, const FillOutput& fill) {
    const OutputPlace place = ExamineOutput(path);
    switch (place.kind) {
    case OutputKind::NewFile:
    case OutputKind::ExistingFile: return WriteReplacing(place, fill);
    case OutputKind::Stream: {
        StreamOutput stream(OpenStream(place.path), true);
        return WriteThrough(stream, fill);
    }
    case OutputKind::ReadOnlyFile: return OutputResult::ReadOnly;
    case OutputKind::Folder:
    case OutputKind::Unreachable: return OutputResult::CannotCreate;
    }
    return OutputResult::CannotCreate;
}

OutputResult WriteToStream(std::FILE* stream, const FillOutput& fill) {
    StreamOutput output(stream, false);
    return WriteThrough(output, fill);
}

}  // namespace detail

}  // namespace imaging
