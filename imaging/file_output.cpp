// The temporary file beside the target and its commit (ownership, flush,
// close, rename); and the stream output for devices, pipes and standard
// output.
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

}  // namespace detail

}  // namespace imaging
