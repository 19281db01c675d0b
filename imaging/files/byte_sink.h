#pragma once
// Where the PNG encoder's bytes go: memory, a count, or (file_output.h) a
// file on its way to disk.
#include <cstddef>
#include <cstdint>
#include <string>

namespace imaging::detail {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
};

class StringSink : public ByteSink {
public:
    explicit StringSink(std::string* out) : out_(out) {}
    bool Write(const std::uint8_t* data, std::size_t size) override {
        out_->append(reinterpret_cast<const char*>(data), size);
        return true;
    }

private:
    std::string* out_;
};

class CountingSink : public ByteSink {
public:
    bool Write(const std::uint8_t*, std::size_t size) override {
        count_ += size;
        return true;
    }
    std::uint64_t Count() const { return count_; }

private:
    std::uint64_t count_ = 0;
};

}  // namespace imaging::detail
