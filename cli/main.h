#pragma once
// The command-line tool proper, whatever the platform's entry looks like.
#include <string>
#include <vector>

namespace cli {

// Runs duoglint on arguments in UTF-8 (the program name first) and returns
// the exit code: 0 done, 1 a failure, 2 a usage error.
int Main(const std::vector<std::string>& arguments);

}  // namespace cli
