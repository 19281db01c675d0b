#pragma once
// The command-line tool proper, whatever the platform's entry looks like.
#include <string>
#include <vector>

namespace cli {

// Runs duoglint on arguments in UTF-8 (the program name first) and returns
// the exit code (cli/exit_codes.h).
int Main(const std::vector<std::string>& arguments);

}  // namespace cli
