// The output files' checks, made on every target before anything is written.
#include "cli/targets.h"

#include <filesystem>
#include <system_error>

#include "cli/platform.h"
#include "framework/paths.h"
#include "framework/strings.h"

namespace cli {
namespace {

// Arguments are UTF-8 on every platform; a path made from a char8_t string
// reads them as such, where a plain string would mean the Windows code page.
std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The writer would only find out after composing a whole picture, by which
// time an earlier output may already be on disk.
bool FolderOfIsWritable(const std::string& path) {
    std::filesystem::path folder = PathOf(path).parent_path();
    if (folder.empty()) folder = ".";
    return FolderIsWritable(folder);
}

// Two spellings of one target, whether or not it exists yet.
bool SameTarget(const std::string& a, const std::string& b) {
    // weakly_canonical leaves a relative path relative when no part of it
    // exists yet, so "x.png" and "./x.png" would differ without absolute().
    std::error_code errorA, errorB;
    auto fullA = std::filesystem::absolute(PathOf(a), errorA);
    auto fullB = std::filesystem::absolute(PathOf(b), errorB);
    if (errorA || errorB) return a == b;
    fullA = std::filesystem::weakly_canonical(fullA, errorA);
    fullB = std::filesystem::weakly_canonical(fullB, errorB);
    return errorA || errorB ? a == b : fullA == fullB;
}

}  // namespace


std::string CannotCreate(const std::string& path) {
    return "cannot create " + Quoted(path) + " (does the folder exist and is it writable?)";
}

std::vector<Target> CollectTargets(const Options& options, std::string* usageError) {
    std::vector<Target> targets;
    if (options.output) targets.push_back({*options.output, std::nullopt});
    if (options.previewHonoured) targets.push_back({*options.previewHonoured, synthesis::Viewer::Honouring});
    if (options.previewIgnored) targets.push_back({*options.previewIgnored, synthesis::Viewer::Ignoring});
    for (const Target& target : targets) {
        if (target.path.empty()) *usageError = "an output needs a file name, not ''";
    }
    if (targets.empty())
        *usageError = "nothing to write: give -o/--output, --preview-honoured or --preview-ignored";
    return targets;
}

std::string CheckTargets(const std::vector<Target>& targets, const std::string& dark, const std::string& bright,
                         bool force) {
    using plinth::misc::FromUtf8;
    const std::wstring darkPath = FromUtf8(dark), brightPath = FromUtf8(bright);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string& path = targets[i].path;
        const std::wstring widePath = FromUtf8(path);
        if (plinth::misc::IsSameFile(widePath, darkPath) || plinth::misc::IsSameFile(widePath, brightPath))
            return "the output " + Quoted(path) + " is one of the pictures";
        for (std::size_t j = 0; j < i; ++j) {
            if (SameTarget(path, targets[j].path)) return Quoted(path) + " is named for two outputs";
        }
        if (plinth::misc::IsDirectory(widePath.c_str())) return "the output " + Quoted(path) + " is a folder";
        if (!force && plinth::misc::FileExists(widePath.c_str()))
            return Quoted(path) + " already exists (use --force to replace it)";
        if (!FolderOfIsWritable(path)) return CannotCreate(path);
    }
    return {};
}

}  // namespace cli
