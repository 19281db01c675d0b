#pragma once
// The files the command-line tool writes, and the checks made on all of them
// before any is written, so that one bad path leaves nothing behind.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "synthesis/gamma_png.h"

namespace cli {

// The name that means standard output, as command-line tools have it.
inline constexpr const char* kStandardOutput = "-";

struct Target {
    std::filesystem::path path;
    std::optional<synthesis::Viewer> viewer;  // none: the gamma-trick file itself
    bool thumbnail = false;                   // what a thumbnailer ignoring the gamma shows

    bool IsStandardOutput() const { return path.native() == std::filesystem::path(kStandardOutput).native(); }
};

// The targets the options name, in the order they are written; a message
// when there is none or one is an empty name (a usage error).
std::vector<Target> CollectTargets(const Options& options, std::string* usageError);

// Whether any target is standard output, which then carries a PNG and
// nothing else.
bool AnyIsStandardOutput(const std::vector<Target>& targets);

// Empty when every target may be written: none is a source or a folder,
// none is named twice, none exists unless `force`, each new file's folder
// takes a new file. Links are judged by what they lead to. Otherwise the
// message for the first that may not.
std::string CheckTargets(const std::vector<Target>& targets, const std::filesystem::path& dark,
                         const std::filesystem::path& bright, bool force);

std::string CannotCreate(const std::filesystem::path& path);
std::string ReadOnly(const std::filesystem::path& path);

// How messages name a target: quoted, or "standard output".
std::string Named(const Target& target);

}  // namespace cli
