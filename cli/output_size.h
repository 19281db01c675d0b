#pragma once
// The size the command line makes the pictures: held to the size rule
// before anything is allocated for them, then fitted to a byte budget when
// one is asked for.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/options.h"
#include "cli/status_line.h"
#include "imaging/image_services.h"
#include "synthesis/byte_budget.h"
#include "synthesis/scaled_pair.h"
#include "synthesis/sizing.h"

namespace cli {

// "WxH", as messages write sizes.
std::string SizeText(synthesis::PictureSize size);

// The size rule's limit that a picture of `width` x `height` is past, as
// messages give it: "1000000 pixels on a side" or "536870912 pixels".
std::string SizeLimitText(std::int64_t width, std::int64_t height);

// The output is twice each picture's size.
synthesis::PictureSize OutputOf(synthesis::PictureSize picture);

// DARK's size scaled as the options ask (the output is twice it), or, when
// this program cannot hold pictures that large, a message that names the
// size, the limit and the option to change.
std::variant<synthesis::PictureSize, std::string> LargestSize(synthesis::PictureSize dark, const Options& options);

// The pictures at the size every file is written at.
struct Sized {
    synthesis::PreparedPair pair;
    synthesis::PictureSize size;
    std::optional<synthesis::BudgetResult> budget;
};

// `dark` and `bright` brought to `largest` (what LargestSize gave), or, with
// --max-bytes, to the largest size up to it whose file fits the budget.
Sized SizePictures(imaging::Image& dark, imaging::Image& bright, synthesis::PictureSize largest, const Options& options,
                   StatusLine& status);

}  // namespace cli
