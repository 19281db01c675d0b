// The output files' checks, made on every target before anything is written.
#include "cli/targets.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/platform.h"
#include "framework/file_attributes.h"
#include "framework/paths.h"
#include "imaging/files/output_place.h"

namespace cli {
namespace {

// The writer would only find out after composing a whole picture, by which
// time an earlier output may already be on disk. The folder is that of the
// file written, which for a link is the folder of the file it leads to.
bool FolderOfIsWritable(const std::filesystem::path& written) {
    std::filesystem::path folder = written.parent_path();
    if (folder.empty()) folder = ".";
    return FolderIsWritable(folder);
}

bool IsStandardOutputFile(const std::filesystem::path& path) {
    const auto output = StdoutFileIdentity();
    const auto file = plinth::misc::ReadFileIdentity(path);
    return output && file && *output == *file;
}

// Two spellings of one target, whether or not it exists yet; standard output
// is also any file it is redirected to.
bool SameTarget(const Target& a, const Target& b) {
    if (a.IsStandardOutput() != b.IsStandardOutput()) {
        return IsStandardOutputFile(a.IsStandardOutput() ? b.path : a.path);
    }
    // weakly_canonical leaves a relative path relative when no part of it
    // exists yet, so "x.png" and "./x.png" would differ without absolute().
    std::error_code errorA, errorB;
    auto fullA = std::filesystem::absolute(a.path, errorA);
    auto fullB = std::filesystem::absolute(b.path, errorB);
    if (errorA || errorB) return a.path == b.path;
    fullA = std::filesystem::weakly_canonical(fullA, errorA);
    fullB = std::filesystem::weakly_canonical(fullB, errorB);
    return errorA || errorB ? a.path == b.path : fullA == fullB;
}

// Standard output may be a file the shell opened on a picture (>> DARK).
std::string CheckStandardOutput(const std::filesystem::path& dark, const std::filesystem::path& bright) {
    if (IsStandardOutputFile(dark) || IsStandardOutputFile(bright)) return "standard output is one of the pictures";
    return {};
}

std::string CheckFile(const std::filesystem::path& path, const std::filesystem::path& dark,
                      const std::filesystem::path& bright, bool force) {
    if (plinth::misc::IsSameFile(path, dark) || plinth::misc::IsSameFile(path, bright))
        return "the output " + Quoted(path) + " is one of the pictures";
    const imaging::OutputPlace place = imaging::ExamineOutput(path);
    switch (place.kind) {
    case imaging::OutputKind::Folder: return "the output " + Quoted(path) + " is a folder";
    case imaging::OutputKind::Unreachable:
        return "cannot reach " + Quoted(path) +
               " to write it (a loop of links, a folder that cannot be searched, or a device that cannot be opened)";
    case imaging::OutputKind::ExistingFile:
    case imaging::OutputKind::ReadOnlyFile:
    case imaging::OutputKind::Stream:
        if (!force) return Quoted(path) + " already exists (use --force to replace it)";
        // The person marked it so: --force does not take the mark off.
        if (place.kind == imaging::OutputKind::ReadOnlyFile) return ReadOnly(path);
        break;
    case imaging::OutputKind::NewFile: break;
    }
    // A device, FIFO or socket is written where it is.
    if (place.kind != imaging::OutputKind::Stream && !FolderOfIsWritable(place.path)) return CannotCreate(path);
    return {};
}

}  // namespace

std::string CannotCreate(const std::filesystem::path& path) {
    return "cannot create " + Quoted(path) + " (does the folder exist and is it writable?)";
}

std::string ReadOnly(const std::filesystem::path& path) {
    return "cannot replace " + Quoted(path) + ": it is read-only (clear the mark first to replace it)";
}

std::string Named(const Target& target) { return target.IsStandardOutput() ? "standard output" : Quoted(target.path); }

std::vector<Target> CollectTargets(const Options& options, std::string* usageError) {
    std::vector<Target> targets;
    if (options.output) targets.push_back({*options.output, std::nullopt});
    if (options.previewHonoured) targets.push_back({*options.previewHonoured, synthesis::Viewer::Honouring});
    if (options.previewIgnored) targets.push_back({*options.previewIgnored, synthesis::Viewer::Ignoring});
    if (options.previewThumbnail) targets.push_back({*options.previewThumbnail, std::nullopt, true});
    for (const Target& target : targets) {
        if (target.path.empty()) *usageError = "an output needs a file name, not ''";
    }
    if (targets.empty())
        *usageError =
            "nothing to write: give -o/--output, --preview-honoured, --preview-ignored or --preview-thumbnail";
    return targets;
}

bool AnyIsStandardOutput(const std::vector<Target>& targets) {
    return std::any_of(targets.begin(), targets.end(), [](const Target& t) { return t.IsStandardOutput(); });
}

std::string CheckTargets(const std::vector<Target>& targets, const std::filesystem::path& dark,
                         const std::filesystem::path& bright, bool force) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Target& target = targets[i];
        for (std::size_t j = 0; j < i; ++j) {
            if (SameTarget(target, targets[j])) return Named(target) + " is named for two outputs";
        }
        const std::string failure =
            target.IsStandardOutput() ? CheckStandardOutput(dark, bright) : CheckFile(target.path, dark, bright, force);
        if (!failure.empty()) return failure;
    }
    return {};
}

}  // namespace cli
