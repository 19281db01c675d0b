#pragma once
// Durable file output: a file is written beside its target under a
// temporary name, flushed to disk and only then renamed over the target.
#include <cstdio>
#include <string>

#include "imaging/byte_sink.h"

namespace imaging {

// The temporary name used for `path` while it is being written: beside it,
// and unique to this process.
std::wstring TemporaryPathFor(const std::wstring& path);

namespace detail {

// The temporary file while it is written; removed unless committed, so a
// failure never leaves a half file and never touches the target.
class TemporaryFile : public ByteSink {
public:
    explicit TemporaryFile(std::wstring path);
    ~TemporaryFile() override;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }

    bool Write(const std::uint8_t* data, std::size_t size) override;

    // Data on disk and the file closed, then renamed over `target`.
    bool CommitAs(const std::wstring& target);

private:
    std::wstring path_;
    std::FILE* file_ = nullptr;
    bool created_ = false;
    bool committed_ = false;
};

}  // namespace detail

}  // namespace imaging
