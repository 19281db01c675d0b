#pragma once
// What a write to a path meets there, its links followed: a new file, a file
// to replace, or something that is written to as a stream. Asked before
// writing (the command-line tool's checks) and again by the writer itself.
#include <filesystem>

namespace imaging {

enum class OutputKind {
    NewFile,       // nothing there yet (a dangling link: its target)
    ExistingFile,  // a regular file, replaced whole and atomically
    ReadOnlyFile,  // a file marked read-only (Windows), which is refused
    Stream,        // a device, FIFO or socket, written to directly
    Folder,
    Unreachable,  // a loop of links, or a name that cannot be looked up
};

struct OutputPlace {
    OutputKind kind = OutputKind::Unreachable;
    // The name written: the path with its symbolic links followed, so that a
    // link stays a link and the file it names is the one replaced.
    std::filesystem::path path;
};

OutputPlace ExamineOutput(const std::filesystem::path& path);

}  // namespace imaging
