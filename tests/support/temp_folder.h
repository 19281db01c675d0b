#pragma once
// A folder of its own for one test, removed with everything in it when the
// test ends; the same on Linux and under Wine.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>

namespace testsupport {

class TempFolder {
public:
    TempFolder() {
        // Cases of one suite may run side by side in several processes, so
        // the name cannot come from a counter alone.
        std::random_device entropy;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() / ("duoglint-test-" + std::to_string(entropy()) + "-" +
                                                          std::to_string(stamp) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A name inside the folder, in the forms the code under test takes:
    // UTF-8 (Linux, command lines) and wide (the Windows API).
    std::string operator/(const std::string& name) const {
        const std::u8string utf8 = (path_ / std::u8string(name.begin(), name.end())).u8string();
        return std::string(utf8.begin(), utf8.end());
    }
    std::wstring operator/(const std::wstring& name) const { return (path_ / name).wstring(); }

private:
    std::filesystem::path path_;
    static inline std::atomic<int> counter_{0};
};

}  // namespace testsupport
