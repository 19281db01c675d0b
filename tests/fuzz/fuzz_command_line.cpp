// Command lines on arbitrary text: the dialog program's splitter and parser,
// then the same tokens as duoglint's options after two pictures, through its
// option parser and every size computation they reach (the requested size
// and the size rule, fitting, the byte-budget search). The pictures are a
// few pixels (the first two bytes give their sides), and sizes beyond a few
// thousand pixels are only computed, never made: the arithmetic is what is
// fuzzed here. Nothing is written anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "cli/output_size.h"
#include "cli/status_line.h"
#include "framework/command_line.h"
#include "framework/strings.h"
#include "imaging/image_services.h"
#include "synthesis/sizing.h"

namespace {

// Pictures of more pixels than this are sized but not made.
constexpr std::int64_t kLargestMadeArea = std::int64_t{1} << 12;

void CheckSplitting(const std::wstring& line) {
    const auto tokens = plinth::SplitCommandLine(line.c_str());
    std::size_t total = 0;
    for (const auto& token : tokens) {
        if (token.empty()) std::abort();  // empty tokens are dropped
        total += token.size();
    }
    if (total > line.size()) std::abort();  // cleaning only ever removes characters

    const plinth::CommandLine parsed = plinth::ParseCommandLine(line.c_str());
    if (parsed.options.size() + parsed.files.size() > parsed.tokens.size()) std::abort();
    if (!tokens.empty() && parsed.tokens.size() != tokens.size() - 1) std::abort();
}

// A picture of `size` whose pixels are `seed` in every byte.
imaging::ImagePtr Picture(synthesis::PictureSize size, std::uint8_t seed) {
    imaging::ImagePtr image = imaging::CreateBlankImage(size.width, size.height);
    imaging::PixelView view;
    if (!image || image->Lock(imaging::LockMode::Write, &view) != imaging::Status::Ok) std::abort();
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < 4 * view.width; ++x) view.Row(y)[x] = static_cast<std::uint8_t>(seed + x + y);
    }
    if (image->Unlock() != imaging::Status::Ok) std::abort();
    return image;
}

// duoglint DARK BRIGHT followed by the tokens (the first, the program's
// name, left out), sized as the tool sizes them.
void CheckSizing(const std::wstring& line, std::uint8_t darkSides, std::uint8_t brightSides) {
    std::vector<std::string> arguments = {"duoglint", "dark.png", "bright.png"};
    const auto tokens = plinth::SplitCommandLine(line.c_str());
    for (std::size_t i = 1; i < tokens.size(); ++i) arguments.push_back(plinth::misc::ToUtf8(tokens[i]));
    const std::variant<cli::Options, int> parsed = cli::ParseOptions(arguments);
    const cli::Options* options = std::get_if<cli::Options>(&parsed);
    if (options == nullptr) return;

    const synthesis::PictureSize dark{1 + (darkSides & 15), 1 + (darkSides >> 4)};
    // Without --fit the tool has already refused pictures of two sizes.
    const synthesis::PictureSize bright = options->fit == synthesis::FitMode::None
                                              ? dark
                                              : synthesis::PictureSize{1 + (brightSides & 15), 1 + (brightSides >> 4)};
    const std::variant<synthesis::PictureSize, std::string> largest = cli::LargestSize(dark, *options);
    if (const std::string* refusal = std::get_if<std::string>(&largest)) {
        if (refusal->find("larger than this program handles") == std::string::npos) std::abort();
        return;
    }
    const synthesis::PictureSize size = std::get<synthesis::PictureSize>(largest);
    if (!synthesis::HeldToSizeRule({size.width, size.height})) std::abort();
    if (!options->size.enlarge && (size.width > dark.width || size.height > dark.height)) std::abort();
    if (static_cast<std::int64_t>(size.width) * size.height > kLargestMadeArea) return;

    const imaging::ImagePtr darkPicture = Picture(dark, darkSides), brightPicture = Picture(bright, brightSides);
    cli::StatusLine quiet(false);
    const cli::Sized sized = cli::SizePictures(*darkPicture, *brightPicture, size, *options, quiet);
    if (sized.budget && sized.budget->outcome == synthesis::BudgetOutcome::Fits &&
        sized.budget->bytes > *options->maxBytes) {
        std::abort();
    }
    if (sized.pair.outcome != synthesis::PrepareOutcome::Ok) {
        // Only a budget nothing fits leaves no pair; pictures this small
        // never run out of memory.
        if (!sized.budget || sized.budget->outcome != synthesis::BudgetOutcome::CannotFit) std::abort();
        return;
    }
    for (const imaging::Image* picture : {&sized.pair.dark.Image(), &sized.pair.bright.Image()}) {
        if (picture->Width() != sized.size.width || picture->Height() != sized.size.height) std::abort();
    }
    if (sized.size.width > size.width || sized.size.height > size.height) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring line = plinth::misc::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    CheckSplitting(line);
    if (size >= 2) {
        static imaging::ImageSession session;
        CheckSizing(line, data[0], data[1]);
    }
    return 0;
}
