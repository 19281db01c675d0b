#pragma once
// The files the command-line tool writes, and the checks made on all of them
// before any is written, so that one bad path leaves nothing behind.
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "synthesis/gamma_png.h"

namespace cli {

struct Target {
    std::string path;
    std::optional<synthesis::Viewer> viewer;  // none: the gamma-trick file itself
};

// The targets the options name, in the order they are written; a message
// when there is none or one is an empty name (a usage error).
std::vector<Target> CollectTargets(const Options& options, std::string* usageError);

// Empty when every target may be written: none is a source or a folder,
// none is named twice, none exists unless `force`, each folder takes a new
// file. Otherwise the message for the first that may not.
std::string CheckTargets(const std::vector<Target>& targets, const std::string& dark, const std::string& bright,
                         bool force);

std::string CannotCreate(const std::string& path);

}  // namespace cli
