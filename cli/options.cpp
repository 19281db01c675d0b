// duoglint's options declared in CLI11, with our own parsers as their checks.
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

#include "cli/exit_codes.h"
#include "cli/platform.h"
#include "framework/decimal.h"
#include "framework/paths.h"
#include "framework/strings.h"
#include "generated/version.h"
#include "imaging/image_services.h"
#include "imaging/resample.h"

namespace cli {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Quoted(const std::filesystem::path& path) { return Quoted(plinth::misc::TextOfPath(path)); }

namespace {

// Where the digits start, past one optional '+'; null when a sign follows
// that one or nothing does.
const char* AfterPlus(const char* begin, const char* end) {
    // Without a '+' the text is handed on as it is, so a leading '-' reaches the number parser,
    // which reads it. A '+' must be followed by something other than a sign, because from_chars
    // refuses the '+' itself. So '+5' gives '5', '-5' stays '-5', and '', '+', '++5' and '+-5'
    // give null.
    if (begin == end || *begin != '+') return begin == end ? nullptr : begin;
    ++begin;
    if (begin == end || *begin == '+' || *begin == '-') return nullptr;
    return begin;
}

}  // namespace

// The text must be one number from its first character to its last. '2.2' passes. '2.2 ' and
// '2.2x' fail because ptr does not reach end. '' and '+-2' already fail in AfterPlus.
std::optional<double> ParseStrictDouble(const std::string& text) {
    const char* end = text.data() + text.size();
    const char* begin = AfterPlus(text.data(), end);
    if (begin == nullptr) return std::nullopt;
    double value = 0;
    const auto result = plinth::misc::ReadDouble(begin, end, value);
    // from_chars takes inf and nan spellings; a gamma must be a finite number.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Only decimal, with no whitespace. '+42' gives 42 and '-7' gives -7. '0x10', ' 5' and '4.0' fail
// because parsing stops before the end. '2147483648' fails because from_chars reports it out of
// range for int32_t.
std::optional<std::int32_t> ParseStrictInt(const std::string& text) {
    const char* end = text.data() + text.size();
    const char* begin = AfterPlus(text.data(), end);
    if (begin == nullptr) return std::nullopt;
    std::int32_t value = 0;
    const auto result = std::from_chars(begin, end, value, 10);
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return value;
}

// Digits come first and no sign is allowed. The count must be nonzero, and the rest, lower-cased,
// must equal one suffix in the table exactly. So '8M' gives 8 x 1048576 = 8388608, '500kB' gives
// 500000 and '2000000' gives 2000000. '0K', '8 M', '1.5M' and '-1' give nothing.
std::optional<std::uint64_t> ParseByteCount(const std::string& text) {
    std::uint64_t count = 0;
    const char* end = text.data() + text.size();
    const auto digits = std::from_chars(text.data(), end, count, 10);
    if (digits.ec != std::errc() || digits.ptr == text.data() || count == 0) return std::nullopt;
    std::string suffix(digits.ptr, end);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Bare letters and the forms ending in 'ib' are binary units, the forms ending in 'b' are
    // decimal ones, and 'b' or no suffix both mean plain bytes.
    const struct {
        const char* suffix;
        std::uint64_t unit;
    } units[] = {
        {"", 1},           {"b", 1},        {"k", 1u << 10}, {"kib", 1u << 10}, {"kb", 1000},       {"m", 1u << 20},
        {"mib", 1u << 20}, {"mb", 1000000}, {"g", 1u << 30}, {"gib", 1u << 30}, {"gb", 1000000000},
    };
    for (const auto& unit : units) {
        if (suffix != unit.suffix) continue;
        // count * unit is at most 2^63 exactly when count is at most floor(2^63 / unit), so this
        // test also keeps the product from overflowing. With unit 1024 the largest count allowed
        // is 2^53, which gives exactly 2^63.
        if (count > (std::uint64_t{1} << 63) / unit.unit) return std::nullopt;
        return count * unit.unit;
    }
    return std::nullopt;
}

namespace {

// An option whose text our own parser reads: the parser is the check, so
// what is accepted is exactly what it accepts, and `store` keeps the value.
template <typename Value>
CLI::Option* AddParsed(CLI::App& app, const std::string& name, const char* typeName, const std::string& description,
                       std::function<std::optional<Value>(const std::string&)> parse, const std::string& expected,
                       std::function<void(Value)> store) {
    // CLI11 runs the check set below on the raw text before this callback, so parse has already
    // accepted the text and *parse(text) holds a value. The parser runs twice, which keeps it the
    // single rule for what is valid.
    CLI::Option* option = app.add_option_function<std::string>(
        name, [parse, store](const std::string& text) { store(*parse(text)); }, description);
    option->type_name(typeName);
    // A CLI11 validator returns an empty string to accept and a message to refuse. For --gamma abc
    // the message reads: needs a number, not 'abc'.
    option->check(CLI::Validator(
        [parse, expected](std::string& text) {
            return parse(text) ? std::string() : "needs " + expected + ", not " + Quoted(text);
        },
        ""));
    // The option is returned so that callers can add needs or a default to show.
    return option;
}

// A size on the output: whole pixels, at least 2 (the output is made of
// 2 x 2 cells), at most twice the largest picture.
std::optional<int> ParseOutputSide(const std::string& text) {
    // '+4' passes, while '1', '0' and '-6' do not. The upper bound keeps half of the side, the
    // picture's side, at most kMaxSourceSide.
    const std::optional<std::int32_t> value = ParseStrictInt(text);
    if (!value || *value < 2 || *value > 2 * imaging::kMaxSourceSide) return std::nullopt;
    return *value;
}

// The match is exact and case-sensitive: 'Best' or 'best ' is refused.
std::optional<imaging::PngCompression> ParseCompression(const std::string& text) {
    if (text == "fast") return imaging::PngCompression::Fast;
    if (text == "best") return imaging::PngCompression::Best;
    return std::nullopt;
}

std::optional<synthesis::FitMode> ParseFitMode(const std::string& text) {
    if (text == "crop") return synthesis::FitMode::Crop;
    if (text == "pad") return synthesis::FitMode::Pad;
    if (text == "stretch") return synthesis::FitMode::Stretch;
    return std::nullopt;
}

// The synthesis defaults are formatted as wide text, and CLI11 shows narrow text, so they pass
// through here.
std::string Utf8(const std::wstring& text) { return plinth::misc::ToUtf8(text); }

// ParseOptions completes this text with the resample filter's description and a full stop, and
// then adds kPreviewModel.
const char kDescription[] =
    "Makes a gamma-trick PNG: viewers that honour the PNG gamma chunk show DARK,\n"
    "viewers that ignore it show mostly BRIGHT. The output is twice the size of\n"
    "the pictures, which must have the same width and height unless --fit says\n"
    "how to bring BRIGHT to DARK's size.\n"
    "Sizes (--width, --height, --max-side) are those of the output; the pictures\n"
    "are scaled to half of them, keeping DARK's aspect ratio. Scaling:\n";

const char kPreviewModel[] =
    "Previews model an sRGB display: a viewer honouring gamma G shows a stored\n"
    "sample s (0..1) as the sRGB encoding of s^(1/G) (s itself when G is within\n"
    "5% of 1/2.2 or the chunk is 0, as Chromium does), one ignoring it shows s.";

// DARK, BRIGHT and the files to write; returns -o for options that need it.
CLI::Option* DeclareFiles(CLI::App& app, Options& options) {
    // With auto&, one lambda fills both the plain paths and the optional ones, where the
    // assignment engages the optional. The callback keeps a reference to the field, so the Options
    // must outlive parsing, which it does in ParseOptions.
    const auto file = [&app](const char* name, auto& target, const char* description) {
        return app
            .add_option_function<std::string>(
                name, [&target](const std::string& argument) { target = PathOfArgument(argument); }, description)
            ->type_name("FILE");
    };
    // Declared without a dash, these are positionals, filled in the order they are declared, so
    // DARK is the first file argument. Leaving either one out is a parse error.
    file("DARK", options.dark, "picture 1, shown where the gamma chunk is honoured")->required();
    file("BRIGHT", options.bright, "picture 2, shown where it is ignored")->required();
    // Only this option is returned, so that --max-bytes can need it.
    CLI::Option* output = file("-o,--output", options.output, "the PNG to write; - writes it to standard output");
    file("--preview-honoured", options.previewHonoured,
         "also write, as a plain PNG, what a viewer that honours the gamma shows");
    file("--preview-ignored", options.previewIgnored,
         "also write, as a plain PNG, what a viewer that ignores the gamma shows");
    file("--preview-thumbnail", options.previewThumbnail,
         "also write, as a plain PNG, the thumbnail a board makes ignoring the gamma (the stored pixels averaged "
         "down to --thumbnail-size)");
    return output;
}

// A thumbnail's longer side: whole pixels, at least 1.
std::optional<int> ParseThumbnailSide(const std::string& text) {
    // '0' and '-1' are refused. The upper bound matches that of the output sides.
    const std::optional<std::int32_t> value = ParseStrictInt(text);
    if (!value || *value < 1 || *value > 2 * imaging::kMaxSourceSide) return std::nullopt;
    return *value;
}

// The four synthesis parameters, their defaults shown from defaultParams,
// or --auto instead of them; and --dither.
void DeclareParameters(CLI::App& app, Options& options) {
    const synthesis::SynthesisParams& defaults = synthesis::defaultParams;
    CLI::Option* automatic =
        app.add_flag("--auto", options.autoParams,
                     "choose gamma, fade1, fade2 and shift for the pair (printed), so that each picture looks as "
                     "much like itself as it can where it is meant to show, with no more of the other showing "
                     "through than the defaults let");
    app.add_flag("--dither", options.dither,
                 "store DARK's levels by error diffusion, so its tones survive the few levels the gamma leaves it "
                 "(smooth skies instead of bands, where the gamma is honoured)");
    std::vector<CLI::Option*> parameters;
    // The value reaches options.params only when the option is given. Otherwise the field keeps
    // defaultParams, which default_str only displays in the help.
    parameters.push_back(AddParsed<double>(app, "--gamma", "G", "gamma applied to DARK and recorded in the file",
                                           ParseStrictDouble, "a number",
                                           [&](double value) { options.params.gamma = value; }));
    parameters.back()->default_str(Utf8(synthesis::FormatGamma(defaults.gamma)));
    // A table of member pointers lets one loop declare the three integer options in the same way.
    const struct {
        const char* name;
        const char* description;
        std::int32_t synthesis::SynthesisParams::*field;
    } integers[] = {
        {"--fade1", "gain of DARK in 255ths", &synthesis::SynthesisParams::fade1},
        {"--fade2", "gain of BRIGHT in 255ths", &synthesis::SynthesisParams::fade2},
        {"--shift", "level added to DARK before the gamma", &synthesis::SynthesisParams::shift},
    };
    for (const auto& integer : integers) {
        parameters.push_back(AddParsed<std::int32_t>(
            app, integer.name, "N", integer.description, ParseStrictInt,
            "a whole number from -2147483648 to 2147483647",
            [&options, field = integer.field](std::int32_t value) { options.params.*field = value; }));
        parameters.back()->default_str(Utf8(synthesis::FormatInteger(defaults.*(integer.field))));
    }
    // --auto together with any of the four is refused at parse time as a usage error.
    for (CLI::Option* parameter : parameters) automatic->excludes(parameter);
}

// The output's size: in pixels, fitted from BRIGHT, or within a byte budget.
void DeclareSizing(CLI::App& app, Options& options, CLI::Option* output) {
    // The three size options share this text, so their error messages agree with the bounds in
    // ParseOutputSide.
    const std::string outputSide = "a whole number of pixels from 2 to " + std::to_string(2 * imaging::kMaxSourceSide);
    AddParsed<int>(app, "--width", "PIXELS", "make the output this wide (odd sizes round down)", ParseOutputSide,
                   outputSide, [&](int value) { options.size.width = value; });
    AddParsed<int>(app, "--height", "PIXELS", "make the output this high (odd sizes round down)", ParseOutputSide,
                   outputSide, [&](int value) { options.size.height = value; });
    AddParsed<int>(app, "--max-side", "PIXELS", "make the output's longer side at most this", ParseOutputSide,
                   outputSide, [&](int value) { options.size.maxSide = value; });
    app.add_flag("--enlarge", options.size.enlarge,
                 "let --width, --height and --max-side make the pictures larger (by default they only shrink)");
    AddParsed<synthesis::FitMode>(app, "--fit", "MODE",
                                  "bring BRIGHT to DARK's size: crop (scale to cover, keep the centre), pad (scale "
                                  "to fit, transparent around) or stretch",
                                  ParseFitMode, "crop, pad or stretch",
                                  [&](synthesis::FitMode mode) { options.fit = mode; });
    // Because of needs(output), --max-bytes without -o is a usage error.
    AddParsed<std::uint64_t>(
        app, "--max-bytes", "BYTES",
        "make the output the largest, at most the size the other options give, whose file has at most "
        "this many bytes (suffixes K, M, G count in 1024s; kB, MB, GB in 1000s)",
        ParseByteCount, "a byte count such as 8M, 500K or 2000000",
        [&](std::uint64_t value) { options.maxBytes = value; })
        ->needs(output);
}

}  // namespace

std::variant<Options, int> ParseOptions(const std::vector<std::string>& arguments) {
    // The help text is the fixed description, then the resample filter's description with a full
    // stop, then the preview model.
    CLI::App app{std::string(kDescription) + imaging::kResampleFilterDescription + ".\n" + kPreviewModel, "duoglint"};
    app.get_formatter()->column_width(24);
    // CLI11 takes "/name" for an option on Windows, which would steal a path
    // from the root of the drive; the options are the same on every platform.
    app.allow_windows_style_options(false);
    // --version makes parse throw CallForVersion, which is caught below.
    app.set_version_flag("--version", std::string("duoglint ") + duoglint::kVersion);

    Options options;
    // DeclareFiles runs first: DeclareSizing needs its -o, and get_option("--preview-thumbnail")
    // below finds the option only once it has been declared.
    CLI::Option* output = DeclareFiles(app, options);
    DeclareParameters(app, options);
    DeclareSizing(app, options, output);
    AddParsed<int>(app, "--thumbnail-size", "PIXELS", "the longer side of --preview-thumbnail's picture (default 250)",
                   ParseThumbnailSide,
                   "a whole number of pixels from 1 to " + std::to_string(2 * imaging::kMaxSourceSide),
                   [&](int value) { options.thumbnailSize = value; })
        ->needs(app.get_option("--preview-thumbnail"));
    // Kept apart from options.compression because its default depends on --max-bytes, which is
    // known only after parsing.
    std::optional<imaging::PngCompression> compression;
    AddParsed<imaging::PngCompression>(
        app, "--compress", "HOW",
        "fast (the default without --max-bytes), or best: the same pixels in a file a fifth to a half smaller, "
        "for about twenty times the encoding time (the default with --max-bytes, which then fits more pixels)",
        ParseCompression, "fast or best", [&](imaging::PngCompression value) { compression = value; });
    app.add_flag("--force", options.force,
                 "replace output files that exist: a file is replaced whole when the new one is complete and keeps "
                 "its permissions (but not its other hard links: it is a new file); a link is followed to the file "
                 "it names; a device or pipe is written to");
    app.add_flag("-q,--quiet", options.quiet, "print nothing on success and show no progress");

    // CLI11 reads a C argument vector; on Windows this one holds the UTF-8
    // forms of the wide arguments.
    std::vector<const char*> argv;
    // The c_str pointers stay valid for as long as arguments lives, which covers parse. CLI11
    // skips argv[0], the program name.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp& e) {
        // app.exit prints the help or the version and returns 0.
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Any other parse error, such as a failed check, an excluded pair or a missing DARK, is
        // printed once after the program's name and gives kExitUsage.
        std::fprintf(stderr, "duoglint: %s (see --help)\n", e.what());
        return kExitUsage;
    }
    // For example, --max-bytes 8M alone gives Best, adding --compress fast gives Fast, and with
    // neither option the result is Fast.
    options.compression =
        compression.value_or(options.maxBytes ? imaging::PngCompression::Best : imaging::PngCompression::Fast);
    return options;
}

}  // namespace cli
