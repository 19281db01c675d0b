#pragma once
// CommandLine: a command line split by the framework's own quoting rules
// and sorted into options and file arguments.
#include <string>
#include <vector>

namespace plinth {

// The process command line after the program path, sorted into options
// (without their leading '-' or '/') and file arguments.
struct CommandLine {
    std::vector<std::wstring> tokens;
    std::vector<std::wstring> options;
    std::vector<std::wstring> files;
};

// Splits by the framework's own quoting rules, not the C runtime's.
std::vector<std::wstring> SplitCommandLine(const wchar_t* line);

// Builds the record from a whole command line, program path included.
CommandLine ParseCommandLine(const wchar_t* line);

}  // namespace plinth
