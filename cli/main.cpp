// duoglint: the command-line front end. Two pictures in, one gamma-trick PNG
// out, at the size asked for.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/main.h"
#include "cli/options.h"
#include "cli/output_size.h"
#include "cli/platform.h"
#include "cli/status_line.h"
#include "cli/targets.h"
#include "framework/paths.h"
#include "framework/strings.h"
#include "imaging/decode/format_sniffer.h"
#include "imaging/decode/header_probe.h"
#include "imaging/image_services.h"
#include "imaging/size_limits.h"
#include "synthesis/auto_params.h"
#include "synthesis/byte_budget.h"
#include "synthesis/gamma_png.h"
#include "synthesis/image_lock.h"
#include "synthesis/scaled_pair.h"
#include "synthesis/sizing.h"

namespace cli {
namespace {

using synthesis::PictureSize;

// A picture that does not open, and why, as far as its file tells: a
// folder or an empty file, no format this program reads, a format known but
// not read here (no decoder on this system), a header claiming more pixels
// than this program handles, or data that would not decode.
std::string CannotOpen(const std::filesystem::path& named, imaging::Status status) {
    // Every message but the unreadable-format one begins with this prefix.
    const std::string opening = "cannot open " + Quoted(named) + " as a picture: ";
    std::error_code error;
    // The error_code overloads do not throw; if the query fails, the test is false and the checks
    // go on.
    if (std::filesystem::is_directory(named, error)) return opening + "it is a folder";
    // Requiring no error means a size of 0 counts only when the system actually reported it.
    if (std::filesystem::file_size(named, error) == 0 && !error) return opening + "the file is empty";
    // The header is probed from the file itself, apart from the decoder's status, to name the
    // format and its claimed size.
    const imaging::HeaderSize header = imaging::ProbeFileHeader(named);
    if (header.format == imaging::FileFormat::Unknown) return opening + "it is in no format this program reads";
    const std::string name = imaging::FormatName(header.format);
    if (status == imaging::Status::NotImplemented) {
        // The article depends only on the first letter: a name starting with 'A' gets "an", and
        // every other name, vowels included, gets "a".
        const char* article = name[0] == 'A' ? "an " : "a ";
        return Quoted(named) + " is " + article + name +
               " picture, which this program cannot read here; save it as JPEG or PNG first";
    }
    // Blame the size limit only when the header gave positive dimensions that CheckPictureSize
    // rejects; otherwise fall back to a decode failure.
    if (header.verdict == imaging::HeaderVerdict::Sized && header.width > 0 && header.height > 0 &&
        imaging::CheckPictureSize(header.width, header.height) != imaging::Status::Ok) {
        return opening + "it is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
               ", larger than this program handles (at most " + SizeLimitText(header.width, header.height) + ")";
    }
    return opening + "its " + name +
           " data would not decode (damaged or cut short, or needing more memory or a feature this program lacks)";
}

// What went wrong with the sources, or nothing.
std::optional<std::string> SourceFailure(const synthesis::SourceCheckResult& check, const Options& options) {
    // which == 2 points at BRIGHT, and any other value at DARK.
    const std::filesystem::path& named = check.which == 2 ? options.bright : options.dark;
    switch (check.check) {
    case synthesis::SourceCheck::Missing: return "cannot find " + Quoted(named);
    case synthesis::SourceCheck::CannotOpen: return CannotOpen(named, check.status);
    case synthesis::SourceCheck::SizeMismatch:
        return "the pictures differ in size: " + SizeText({check.width1, check.height1}) + " and " +
               SizeText({check.width2, check.height2}) + " (--fit crop, pad or stretch brings BRIGHT to DARK's size)";
    // Only when both pictures opened and fit the size rule are the two paths compared for being
    // the same file.
    case synthesis::SourceCheck::Ok: break;
    }
    if (plinth::misc::IsSameFile(options.dark, options.bright)) return "DARK and BRIGHT are the same file";
    return std::nullopt;
}

// Failed, and Ok should it ever arrive, share the generic read failure below.
std::string PrepareFailure(synthesis::PrepareOutcome outcome) {
    switch (outcome) {
    case synthesis::PrepareOutcome::OverSizeRule:
        return "the pictures are too large at that size: larger than this program handles";
    case synthesis::PrepareOutcome::TooLarge:
        return "the pictures are too large at that size: they would not fit in memory";
    case synthesis::PrepareOutcome::Failed:
    case synthesis::PrepareOutcome::Ok: break;
    }
    return "cannot read the pictures (did they change while running?)";
}

// The writer's own reason for a write that failed, or the system's.
std::string WriterFailure(imaging::PngWriteResult write, std::error_code systemError, const Target& target) {
    // Only three writer results carry their own message; the rest fall through to the system's
    // reason or a generic one.
    switch (write) {
    case imaging::PngWriteResult::CannotCreate: return CannotCreate(target.path);
    case imaging::PngWriteResult::TargetReadOnly: return ReadOnly(target.path);
    case imaging::PngWriteResult::DeflateFailed: return "cannot write " + Named(target) + ": the PNG compressor failed";
    case imaging::PngWriteResult::Ok:
    case imaging::PngWriteResult::InvalidSize:
    case imaging::PngWriteResult::OutOfMemory:
    case imaging::PngWriteResult::ProducerFailed:
    case imaging::PngWriteResult::WriteFailed: break;
    }
    // The system's message is used only for a plain write failure that actually carries an error
    // code.
    if (write == imaging::PngWriteResult::WriteFailed && systemError) {
        // "to " is added only for standard output, so the line reads "cannot write to" followed by
        // its name.
        return "cannot write " + std::string(target.IsStandardOutput() ? "to " : "") + Named(target) + ": " +
               systemError.message();
    }
    if (target.IsStandardOutput()) return "cannot write to standard output (closed early?)";
    return "cannot write " + Quoted(target.path) + " (disk full or removed?)";
}

// CannotOpen, LockFailed and Created share the read failure below; Created is not expected here,
// since Run checks for it first.
std::string WriteFailure(const synthesis::GammaPngResult& result, const Target& target) {
    switch (result.outcome) {
    case synthesis::GammaPngOutcome::SizeMismatch: return "the pictures no longer have the same size";
    case synthesis::GammaPngOutcome::TooLarge: return "the pictures are too large: the output would not fit in memory";
    case synthesis::GammaPngOutcome::WriteFailed: return WriterFailure(result.write, result.systemError, target);
    case synthesis::GammaPngOutcome::CannotOpen:
    case synthesis::GammaPngOutcome::LockFailed:
    case synthesis::GammaPngOutcome::Created: break;
    }
    return "cannot read the pictures (did they change while running?)";
}

// Thumbnail and viewer previews return early: they report neither the gamma nor a byte budget.
std::string CreatedMessage(const Target& target, const Sized& sized, const synthesis::GammaPngResult& result,
                           const Options& options) {
    std::string line = (target.IsStandardOutput() ? "Wrote the PNG to " : "Created ") + Named(target) + " (" +
                       SizeText({result.width, result.height}) + ", ";
    if (target.thumbnail) return line + "the thumbnail a board makes ignoring the gamma)";
    if (target.viewer) {
        return line + "as a viewer " + (*target.viewer == synthesis::Viewer::Honouring ? "honouring" : "ignoring") +
               " the gamma shows it)";
    }
    line += "gamma " + plinth::misc::ToUtf8(synthesis::FormatGamma(options.params.gamma));
    // Reads options.maxBytes without a check, so it assumes maxBytes is set whenever sizing used a
    // budget.
    if (sized.budget) {
        line += ", " + std::to_string(sized.budget->bytes) + " bytes: the largest size within " +
                std::to_string(*options.maxBytes);
    }
    return line + ")";
}

synthesis::GammaPngResult Write(const Target& target, const Sized& sized, const Options& options, StatusLine& status) {
    status.Stage("writing " + Named(target));
    synthesis::GammaPngOptions encoding;
    encoding.compression = options.compression;
    encoding.dither = options.dither;
    // The callback holds status by reference; it lives only in encoding, which ends when this call
    // returns.
    encoding.progress = [&status](int done, int total) { status.Progress(done, total); };
    synthesis::PngTarget destination;
    // Exactly one of stream or path is set, depending on the target.
    if (target.IsStandardOutput()) {
        destination.stream = stdout;
    } else {
        destination.path = target.path;
    }
    imaging::Image& dark = sized.pair.dark.Image();
    imaging::Image& bright = sized.pair.bright.Image();
    // A thumbnail target takes precedence, even if a viewer is also set.
    if (target.thumbnail) {
        return synthesis::CreateThumbnailPreviewFrom(destination, dark, bright, options.params, options.thumbnailSize,
                                                     encoding);
    }
    return target.viewer
               ? synthesis::CreateViewerPreviewFrom(destination, dark, bright, options.params, *target.viewer, encoding)
               : synthesis::CreateGammaPngFrom(destination, dark, bright, options.params, encoding);
}

std::string ParamsText(const synthesis::SynthesisParams& params) {
    return "gamma " + plinth::misc::ToUtf8(synthesis::FormatGamma(params.gamma)) + ", fade1 " +
           std::to_string(params.fade1) + ", fade2 " + std::to_string(params.fade2) + ", shift " +
           std::to_string(params.shift);
}

// --auto: the parameters chosen for the pair as it is made at the largest
// size asked for (a budget only makes it smaller), and the line that says
// so; or why the pair could not be read.
std::variant<synthesis::AutoChoice, std::string> ChooseForPair(imaging::Image& dark, imaging::Image& bright,
                                                               PictureSize largest, const Options& options,
                                                               StatusLine& status) {
    status.Stage("choosing the parameters");
    // This prepared pair is used only for choosing and is dropped on return; SizePictures later
    // prepares the pair again.
    const synthesis::PreparedPair pair = synthesis::PreparePair(dark, bright, largest, options.fit);
    if (pair.outcome != synthesis::PrepareOutcome::Ok) return PrepareFailure(pair.outcome);
    const synthesis::ImageLock darkLock(pair.dark.Image(), imaging::LockMode::Read);
    const synthesis::ImageLock brightLock(pair.bright.Image(), imaging::LockMode::Read);
    // Failing to lock either image is reported as a read failure.
    if (!darkLock.Locked() || !brightLock.Locked()) return PrepareFailure(synthesis::PrepareOutcome::Failed);
    return synthesis::ChooseParams(darkLock.View(), brightLock.View(), options.dither);
}

std::string ChosenMessage(const synthesis::AutoChoice& choice) {
    // 96 characters hold both scores; snprintf truncates rather than overflows if they were
    // longer.
    char scores[96];
    std::snprintf(scores, sizeof scores, "estimated score %.3f, the defaults %.3f", choice.score.Total(),
                  choice.defaultScore.Total());
    // All four parameters must equal the defaults for the "kept" wording; any single difference
    // gives "Chose".
    if (choice.params.gamma == synthesis::defaultParams.gamma &&
        choice.params.fade1 == synthesis::defaultParams.fade1 &&
        choice.params.fade2 == synthesis::defaultParams.fade2 &&
        choice.params.shift == synthesis::defaultParams.shift) {
        return "Kept the defaults for this pair (" + ParamsText(choice.params) + ": nothing scored clearly better; " +
               scores + ")";
    }
    return "Chose " + ParamsText(choice.params) + " for this pair (" + scores + ")";
}

// Decodes and checks the pictures, brings them to size and writes every
// target; `messages` takes what a successful run reports.
int Run(Options options, const std::vector<Target>& targets, std::FILE* messages) {
    imaging::ImageSession session;
    // The progress line is shown only when not quiet and standard error is a terminal.
    StatusLine status(!options.quiet && StderrIsTerminal());
    // Success lines are held back and printed only after status.Finish, so they never interleave
    // with the progress line.
    std::vector<std::string> report;
    const auto printReport = [&] {
        for (const std::string& line : report) std::fprintf(messages, "%s\n", line.c_str());
    };
    // On failure, lines already gathered, such as chosen parameters or earlier targets created,
    // are still printed before the error.
    const auto fail = [&](const std::string& message) {
        status.Finish();
        printReport();
        std::fprintf(stderr, "duoglint: %s\n", message.c_str());
        return kExitFailure;
    };

    status.Stage("decoding");
    // The pictures decoded for the check are the ones composed: decoding
    // them again would cost as much as the check itself.
    const synthesis::SourceCheckResult check = synthesis::CheckSources(
        options.dark, options.bright,
        options.fit == synthesis::FitMode::None ? synthesis::SizeRule::MustMatch : synthesis::SizeRule::AnySize);
    // Sources are checked before targets, so a missing picture is reported ahead of any target
    // problem.
    if (const auto failure = SourceFailure(check, options)) return fail(*failure);
    if (const std::string failure = CheckTargets(targets, options.dark, options.bright, options.force);
        !failure.empty())
        return fail(failure);
    // The largest output size is derived from the first source's dimensions.
    const std::variant<PictureSize, std::string> largest =
        LargestSize({check.source1->Width(), check.source1->Height()}, options);
    if (const std::string* failure = std::get_if<std::string>(&largest)) return fail(*failure);
    if (options.autoParams) {
        const auto chosen =
            ChooseForPair(*check.source1, *check.source2, std::get<PictureSize>(largest), options, status);
        if (const std::string* failure = std::get_if<std::string>(&chosen)) return fail(*failure);
        const auto& choice = std::get<synthesis::AutoChoice>(chosen);
        // options was taken by value, so the chosen parameters change only this run's copy, before
        // sizing and writing use it.
        options.params = choice.params;
        if (!options.quiet) report.push_back(ChosenMessage(choice));
    }
    const Sized sized = SizePictures(*check.source1, *check.source2, std::get<PictureSize>(largest), options, status);
    // CannotFit means even the smallest size tried exceeded the byte limit; the message gives that
    // size and its byte count.
    if (sized.budget && sized.budget->outcome == synthesis::BudgetOutcome::CannotFit) {
        return fail("cannot fit the output in " + std::to_string(*options.maxBytes) + " bytes: even at " +
                    SizeText(OutputOf(sized.size)) + " it takes " + std::to_string(sized.budget->bytes) + " bytes");
    }
    if (sized.pair.outcome != synthesis::PrepareOutcome::Ok) return fail(PrepareFailure(sized.pair.outcome));
    // Targets are written in order and the first failure stops the run; files already written are
    // left in place.
    for (const Target& target : targets) {
        const synthesis::GammaPngResult result = Write(target, sized, options, status);
        if (result.outcome != synthesis::GammaPngOutcome::Created) return fail(WriteFailure(result, target));
        if (!options.quiet) report.push_back(CreatedMessage(target, sized, result, options));
    }
    status.Finish();
    printReport();
    return kExitSuccess;
}

}  // namespace

int Main(const std::vector<std::string>& arguments) {
    const std::variant<Options, int> parsed = ParseOptions(arguments);
    // An int result means parsing has already settled the exit code, so the run stops here.
    if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
    const Options& options = std::get<Options>(parsed);
    std::string usage;
    // Problems found while collecting targets come back through usage and exit with kExitUsage.
    const std::vector<Target> targets = CollectTargets(options, &usage);
    if (!usage.empty()) {
        std::fprintf(stderr, "duoglint: %s (see --help)\n", usage.c_str());
        return kExitUsage;
    }

    // Standard output then carries the PNG and nothing else: every message
    // goes to standard error.
    std::FILE* const messages = AnyIsStandardOutput(targets) ? stderr : stdout;
    // When a target is standard output, refuse a terminal there and switch it to binary before any
    // PNG byte is written.
    if (messages == stderr) {
        if (StdoutIsTerminal()) {
            std::fprintf(stderr,
                         "duoglint: will not write a PNG onto a terminal: redirect standard output to a file "
                         "or a pipe (see --help)\n");
            return kExitUsage;
        }
        MakeStdoutBinary();
    }
    return Run(options, targets, messages);
}

}  // namespace cli
