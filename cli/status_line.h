#pragma once
// A line on standard error saying what the tool is busy with, for work that
// takes more than about a second; only for a person watching a terminal.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace cli {

// The columns `text` (UTF-8) takes on a terminal, counting East Asian
// characters as two.
std::size_t TerminalColumns(const std::string& text);
// `text` as it fits in `columns`: whole when it does, else "..." and as much
// of its end as fits (a path keeps its file name).
std::string FitToColumns(const std::string& text, std::size_t columns);

// Told each stage as it starts and each whole percentage as it changes, on
// the thread that reports them, whether or not a line is shown: for a front
// end that draws its own progress (the web page's bar). Null for none.
using StatusListener = void (*)(const std::string& stage, int percent);
void SetStatusListener(StatusListener listener);

class StatusLine {
public:
    // Disabled, it shows nothing and starts no thread.
    explicit StatusLine(bool enabled);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // What is being done now, e.g. "decoding"; resets the percentage.
    void Stage(const std::string& stage);
    void Progress(int done, int total);
    // Removes the line and stops showing it, before the tool prints anything
    // else; the destructor does the same.
    void Finish();

private:
    void Run();
    void Draw(const std::string& text);

    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string stage_;
    int percent_ = -1;
    bool stopping_ = false;
    std::size_t shownColumns_ = 0;
    std::thread ticker_;
};

}  // namespace cli
