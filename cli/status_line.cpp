// The progress line: drawn by a ticker thread once work has taken a second.
#include "cli/status_line.h"

#include <atomic>
#include <cstdio>

namespace cli {
namespace {

// Quick work stays silent: the line appears only after this long.
constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(100);
// Narrower than any terminal: a line that wraps cannot be drawn over.
constexpr std::size_t kWidest = 78;

std::atomic<StatusListener> listener{nullptr};

bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The columns of the character that starts at `at`, and where the next starts.
std::size_t CharacterColumns(const std::string& text, std::size_t at, std::size_t* next) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t end = at + 1;
    while (end < text.size() && Continuation(static_cast<unsigned char>(text[end]))) ++end;
    *next = end;
    if (lead < 0xE1) return 1;  // ASCII and everything below U+1000
    return 2;                   // CJK, kana, full-width forms and the like
}

}  // namespace

std::size_t TerminalColumns(const std::string& text) {
    std::size_t columns = 0;
    for (std::size_t at = 0, next = 0; at < text.size(); at = next) columns += CharacterColumns(text, at, &next);
    return columns;
}

std::string FitToColumns(const std::string& text, std::size_t columns) {
    if (TerminalColumns(text) <= columns) return text;
    static const std::string kCut = "...";
    if (columns <= kCut.size()) return kCut.substr(0, columns);
    // The longest end of the text that fits after the cut.
    std::size_t start = text.size();
    std::size_t used = kCut.size();
    while (start > 0) {
        std::size_t begin = start - 1;
        while (begin > 0 && Continuation(static_cast<unsigned char>(text[begin]))) --begin;
        std::size_t next = 0;
        const std::size_t width = CharacterColumns(text, begin, &next);
        if (used + width > columns) break;
        used += width;
        start = begin;
    }
    return kCut + text.substr(start);
}

void SetStatusListener(StatusListener newListener) { listener = newListener; }

StatusLine::StatusLine(bool enabled) {
    if (enabled) ticker_ = std::thread([this] { Run(); });
}

StatusLine::~StatusLine() { Finish(); }

void StatusLine::Stage(const std::string& stage) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stage_ = stage;
        percent_ = -1;
    }
    if (const StatusListener told = listener) told(stage, -1);
}

void StatusLine::Progress(int done, int total) {
    if (total <= 0) return;
    const int percent = static_cast<int>(100LL * done / total);
    std::string stage;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (percent == percent_) return;
        percent_ = percent;
        stage = stage_;
    }
    if (const StatusListener told = listener) told(stage, percent);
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
        std::string done = "...";
        // A piece at a time: GCC 12 sees a false overlap in " " + string
        // (-Wrestrict), which warnings as errors would make fatal.
        if (percent_ >= 0) {
            done += ' ';
            done += std::to_string(percent_);
            done += '%';
        }
        const std::string text = FitToColumns(stage_, kWidest - done.size()) + done;
        if (text != shown) Draw(text);
        shown = text;
    }
    if (shownColumns_ > 0) Draw("");
}

// Spaces rather than an erase sequence, which not every Windows console
// understands.
void StatusLine::Draw(const std::string& text) {
    std::fputc('\r', stderr);
    const std::size_t columns = TerminalColumns(text);
    if (columns < shownColumns_) {
        // Blanks over what the shorter text leaves of the longer one.
        for (std::size_t i = 0; i < shownColumns_; ++i) std::fputc(' ', stderr);
        std::fputc('\r', stderr);
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    shownColumns_ = columns;
}

}  // namespace cli
