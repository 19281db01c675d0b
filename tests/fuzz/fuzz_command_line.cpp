// The command-line splitter and parser on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/command_line.h"
#include "framework/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring line = plinth::misc::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    const auto tokens = plinth::SplitCommandLine(line.c_str());
    size_t total = 0;
    for (const auto& token : tokens) {
        if (token.empty()) std::abort();  // empty tokens are dropped
        total += token.size();
    }
    if (total > line.size()) std::abort();  // cleaning only ever removes characters

    const plinth::CommandLine parsed = plinth::ParseCommandLine(line.c_str());
    if (parsed.options.size() + parsed.files.size() > parsed.tokens.size()) std::abort();
    if (!tokens.empty() && parsed.tokens.size() != tokens.size() - 1) std::abort();
    return 0;
}
