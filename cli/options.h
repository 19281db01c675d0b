#pragma once
// The command line of duoglint: every option with its checks, declared once.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "imaging/png/png_writer.h"
#include "synthesis/params.h"
#include "synthesis/sizing.h"

namespace cli {

struct Options {
    // As the system gave them (bytes on POSIX systems, UTF-16 on Windows).
    std::filesystem::path dark, bright;
    std::optional<std::filesystem::path> output, previewHonoured, previewIgnored, previewThumbnail;
    synthesis::SynthesisParams params = synthesis::defaultParams;
    // Parameters chosen for the pair (synthesis::ChooseParams) instead of
    // the four options.
    bool autoParams = false;
    // Picture 1 by error diffusion (synthesis::DitherDark).
    bool dither = false;
    // The longer side of --preview-thumbnail's picture.
    int thumbnailSize = 250;
    synthesis::SizeRequest size;
    synthesis::FitMode fit = synthesis::FitMode::None;
    std::optional<std::uint64_t> maxBytes;
    // Best unless asked otherwise when the file must fit a budget, Fast
    // unless asked otherwise elsewhere.
    imaging::PngCompression compression = imaging::PngCompression::Fast;
    bool force = false;
    bool quiet = false;
};

// The parsed options, or the exit code when the command line has been dealt
// with already: help or version printed (0), or a usage error reported (2).
std::variant<Options, int> ParseOptions(const std::vector<std::string>& arguments);

// A name or value as messages quote it: 'text'.
std::string Quoted(const std::string& text);
std::string Quoted(const std::filesystem::path& path);

// The value texts the options take. Command-line values are strict, unlike
// the dialog's fields: the whole text must be the number.
std::optional<double> ParseStrictDouble(const std::string& text);
std::optional<std::int32_t> ParseStrictInt(const std::string& text);
// A byte count: digits, then optionally K, M or G (1024, 1024^2, 1024^3;
// also written KiB, MiB, GiB) or kB, MB, GB (1000, 1000^2, 1000^3), letter
// case ignored. Nothing for zero, a malformed text or a count beyond 2^63.
std::optional<std::uint64_t> ParseByteCount(const std::string& text);

}  // namespace cli
