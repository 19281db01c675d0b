// duoglint: the command-line front end. Two pictures in, one gamma-trick PNG out.
#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/platform.h"
#include "framework/paths.h"
#include "framework/strings.h"
#include "imaging/image_services.h"
#include "synthesis/gamma_png.h"
#include "synthesis/params.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

using plinth::misc::FromUtf8;

// Command-line values are strict, unlike the dialog's fields: the whole text
// must be the number.
std::optional<double> ParseStrictDouble(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (*begin == '+') ++begin;
    if (begin == end || *begin == '+') return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
    // from_chars accepts inf and nan spellings; a gamma must be a plain number.
    for (const char* p = begin; p != end; ++p) {
        if (std::isalpha(static_cast<unsigned char>(*p)) && *p != 'e' && *p != 'E') return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> ParseStrictInt(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (*begin == '+') ++begin;
    if (begin == end || *begin == '+') return std::nullopt;
    std::int32_t value = 0;
    const auto result = std::from_chars(begin, end, value, 10);
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return value;
}

void Fail(const std::string& message) { std::fprintf(stderr, "duoglint: %s\n", message.c_str()); }

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled) {}
    ~Progress() {
        // Spaces rather than an erase sequence, which not every Windows
        // console understands.
        if (shown_) std::fputs("\r               \r", stderr);
    }
    void operator()(int rowsDone, int rowsTotal) {
        if (!enabled_ || rowsTotal <= 0) return;
        const int percent = static_cast<int>(100LL * rowsDone / rowsTotal);
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        shown_ = true;
        std::fprintf(stderr, "\rwriting... %3d%%", percent);
        std::fflush(stderr);
    }

private:
    bool enabled_;
    bool shown_ = false;
    int lastPercent_ = -1;
};

std::string CannotCreate(const std::string& path) {
    return "cannot create " + Quoted(path) + " (does the folder exist and is it writable?)";
}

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
    return cli::FolderIsWritable(folder);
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

int cli::Main(const std::vector<std::string>& arguments) {
    CLI::App app{"Makes a gamma-trick PNG: viewers that honour the PNG gamma chunk show DARK,\n"
                 "viewers that ignore it show mostly BRIGHT. The output is twice the size of\n"
                 "the pictures, which must have the same width and height.\n"
                 "Previews model an sRGB display: a viewer honouring gamma G shows a stored\n"
                 "sample s (0..1) as the sRGB encoding of s^(1/G) (s itself when G is within\n"
                 "5% of 1/2.2 or the chunk is 0, as Chromium does), one ignoring it shows s.",
                 "duoglint"};
    // CLI11 takes "/name" for an option on Windows, which would steal a path
    // from the root of the drive; the options are the same on every platform.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "duoglint 1.0.0");
    std::string dark, bright, output, previewHonoured, previewIgnored;
    std::string gammaText = "0.023", fade1Text = "220", fade2Text = "210", shiftText = "10";
    bool force = false, quiet = false;
    app.add_option("DARK", dark, "picture 1, shown where the gamma chunk is honoured")->required();
    app.add_option("BRIGHT", bright, "picture 2, shown where it is ignored")->required();
    const CLI::Option* outputOption = app.add_option("-o,--output", output, "the PNG to write");
    const CLI::Option* honouredOption = app.add_option("--preview-honoured", previewHonoured,
                   "also write, as a plain PNG, what a viewer that honours the gamma shows");
    const CLI::Option* ignoredOption = app.add_option("--preview-ignored", previewIgnored,
                   "also write, as a plain PNG, what a viewer that ignores the gamma shows");
    app.add_option("--gamma", gammaText, "gamma applied to DARK and recorded in the file (default 0.023)");
    app.add_option("--fade1", fade1Text, "gain of DARK in 255ths (default 220)");
    app.add_option("--fade2", fade2Text, "gain of BRIGHT in 255ths (default 210)");
    app.add_option("--shift", shiftText, "level added to DARK before the gamma (default 10)");
    app.add_flag("--force", force, "replace output files that exist");
    app.add_flag("-q,--quiet", quiet, "print nothing on success");
    // CLI11 reads a C argument vector; on Windows this one holds the UTF-8
    // forms of the wide arguments.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        Fail(std::string(e.what()) + " (see --help)");
        return kExitUsage;
    }

    synthesis::SynthesisParams params;
    const auto gamma = ParseStrictDouble(gammaText);
    if (!gamma) {
        Fail("--gamma needs a number, not " + Quoted(gammaText));
        return kExitUsage;
    }
    params.gamma = *gamma;
    const struct {
        const char* name;
        const std::string& text;
        std::int32_t& field;
    } integers[] = {{"--fade1", fade1Text, params.fade1}, {"--fade2", fade2Text, params.fade2},
                    {"--shift", shiftText, params.shift}};
    for (const auto& option : integers) {
        const auto value = ParseStrictInt(option.text);
        if (!value) {
            Fail(std::string(option.name) + " needs a whole number from -2147483648 to 2147483647, not " +
                 Quoted(option.text));
            return kExitUsage;
        }
        option.field = *value;
    }

    const std::wstring darkPath = FromUtf8(dark), brightPath = FromUtf8(bright);
    // Every file to write, checked before any is written so that a bad path
    // among them leaves nothing behind.
    struct Target {
        std::string path;
        std::optional<synthesis::Viewer> viewer;  // none: the gamma-trick file
    };
    std::vector<Target> targets;
    if (outputOption->count() > 0) targets.push_back({output, std::nullopt});
    if (honouredOption->count() > 0) targets.push_back({previewHonoured, synthesis::Viewer::Honouring});
    if (ignoredOption->count() > 0) targets.push_back({previewIgnored, synthesis::Viewer::Ignoring});
    for (const Target& target : targets) {
        if (target.path.empty()) {
            Fail("an output needs a file name, not '' (see --help)");
            return kExitUsage;
        }
    }
    if (targets.empty()) {
        Fail("nothing to write: give -o/--output, --preview-honoured or --preview-ignored (see --help)");
        return kExitUsage;
    }

    imaging::ImageSession session;
    synthesis::SourceCheckResult check = synthesis::CheckSources(darkPath, brightPath);
    const std::string& named = check.which == 2 ? bright : dark;
    switch (check.check) {
        case synthesis::SourceCheck::Missing:
            Fail("cannot find " + Quoted(named));
            return kExitFailure;
        case synthesis::SourceCheck::CannotOpen:
            Fail("cannot open " + Quoted(named) + " as a picture");
            return kExitFailure;
        case synthesis::SourceCheck::SizeMismatch:
            Fail("the pictures differ in size: " + std::to_string(check.width1) + "x" + std::to_string(check.height1) +
                 " and " + std::to_string(check.width2) + "x" + std::to_string(check.height2));
            return kExitFailure;
        case synthesis::SourceCheck::Ok:
            break;
    }
    if (plinth::misc::IsSameFile(darkPath, brightPath)) {
        Fail("DARK and BRIGHT are the same file");
        return kExitFailure;
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string& path = targets[i].path;
        const std::wstring widePath = FromUtf8(path);
        if (plinth::misc::IsSameFile(widePath, darkPath) || plinth::misc::IsSameFile(widePath, brightPath)) {
            Fail("the output " + Quoted(path) + " is one of the pictures");
            return kExitFailure;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (SameTarget(path, targets[j].path)) {
                Fail(Quoted(path) + " is named for two outputs");
                return kExitFailure;
            }
        }
        if (plinth::misc::IsDirectory(widePath.c_str())) {
            Fail("the output " + Quoted(path) + " is a folder");
            return kExitFailure;
        }
        if (!force && plinth::misc::FileExists(widePath.c_str())) {
            Fail(Quoted(path) + " already exists (use --force to replace it)");
            return kExitFailure;
        }
        if (!FolderOfIsWritable(path)) {
            Fail(CannotCreate(path));
            return kExitFailure;
        }
    }

    for (const Target& target : targets) {
        Progress progress(!quiet && cli::StderrIsTerminal());
        synthesis::GammaPngOptions options;
        options.progress = [&progress](int done, int total) { progress(done, total); };
        const std::wstring widePath = FromUtf8(target.path);
        // The pictures decoded for the check are the ones composed: decoding
        // them again would cost as much as the check itself.
        const synthesis::GammaPngResult result =
            target.viewer ? synthesis::CreateViewerPreviewFrom(widePath, *check.source1, *check.source2, params,
                                                               *target.viewer, options)
                          : synthesis::CreateGammaPngFrom(widePath, *check.source1, *check.source2, params, options);
        switch (result.outcome) {
            case synthesis::GammaPngOutcome::Created:
                break;
            case synthesis::GammaPngOutcome::CannotOpen:
            case synthesis::GammaPngOutcome::LockFailed:
                Fail("cannot read the pictures (did they change while running?)");
                return kExitFailure;
            case synthesis::GammaPngOutcome::SizeMismatch:
                Fail("the pictures no longer have the same size");
                return kExitFailure;
            case synthesis::GammaPngOutcome::TooLarge:
                Fail("the pictures are too large: the output would not fit in memory");
                return kExitFailure;
            case synthesis::GammaPngOutcome::WriteFailed:
                if (result.write == imaging::PngWriteResult::CannotCreate) {
                    Fail(CannotCreate(target.path));
                } else {
                    Fail("cannot write " + Quoted(target.path) + " (disk full or removed?)");
                }
                return kExitFailure;
        }
        if (quiet) continue;
        const std::string size = std::to_string(result.width) + "x" + std::to_string(result.height);
        if (!target.viewer) {
            std::printf("Created %s (%s, gamma %s)\n", Quoted(target.path).c_str(), size.c_str(),
                        plinth::misc::ToUtf8(synthesis::FormatGamma(params.gamma)).c_str());
        } else {
            std::printf("Created %s (%s, as a viewer %s the gamma shows it)\n", Quoted(target.path).c_str(),
                        size.c_str(),
                        *target.viewer == synthesis::Viewer::Honouring ? "honouring" : "ignoring");
        }
    }
    return 0;
}
