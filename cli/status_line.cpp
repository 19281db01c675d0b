// The progress line: drawn by a ticker thread once work has taken a second.
#include "cli/status_line.h"

#include <cstdio>

namespace cli {
namespace {

// Quick work stays silent: the line appears only after this long.
constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(100);

}  // namespace

StatusLine::StatusLine(bool enabled) {
    if (enabled) ticker_ = std::thread([this] { Run(); });
}

StatusLine::~StatusLine() { Finish(); }

void StatusLine::Stage(const std::string& stage) {
    const std::lock_guard<std::mutex> lock(mutex_);
    stage_ = stage;
    percent_ = -1;
}

void StatusLine::Progress(int done, int total) {
    if (total <= 0) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    percent_ = static_cast<int>(100LL * done / total);
}

void StatusLine::Finish() {
    if (!ticker_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    ticker_.join();
}

void StatusLine::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string shown;
    while (!wake_.wait_for(lock, kRedraw, [this] { return stopping_; })) {
        if (std::chrono::steady_clock::now() - start_ < kQuietTime || stage_.empty()) continue;
        std::string text = stage_;
        text += "...";
        if (percent_ >= 0) {
            text += ' ';
            text += std::to_string(percent_);
            text += '%';
        }
        if (text != shown) Draw(text);
        shown = text;
    }
    if (shownLength_ > 0) Draw("");
}

// Spaces rather than an erase sequence, which not every Windows console
// understands.
void StatusLine::Draw(const std::string& text) {
    std::fputc('\r', stderr);
    if (text.size() < shownLength_) {
        // Blanks over what the shorter text leaves of the longer one.
        for (std::size_t i = 0; i < shownLength_; ++i) std::fputc(' ', stderr);
        std::fputc('\r', stderr);
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    shownLength_ = text.size();
}

}  // namespace cli
