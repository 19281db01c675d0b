// The temporary file beside the target, and its commit: flush, close, rename.
#include "imaging/file_output.h"

#include <utility>

#include "imaging/file_io.h"

namespace imaging {

std::wstring TemporaryPathFor(const std::wstring& path) {
    return path + L".duoglint-tmp-" + std::to_wstring(detail::CurrentProcessId());
}

namespace detail {

TemporaryFile::TemporaryFile(std::wstring path) : path_(std::move(path)), file_(OpenForWriting(path_)) {
    created_ = file_ != nullptr;
}

TemporaryFile::~TemporaryFile() {
    if (file_) std::fclose(file_);
    if (created_ && !committed_) RemoveFile(path_);
}

bool TemporaryFile::Write(const std::uint8_t* data, std::size_t size) {
    return std::fwrite(data, 1, size, file_) == size;
}

bool TemporaryFile::CommitAs(const std::wstring& target) {
    const bool flushed = FlushToDisk(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed || !ReplaceFileWith(path_, target)) return false;
    committed_ = true;
    return true;
}

}  // namespace detail

}  // namespace imaging
