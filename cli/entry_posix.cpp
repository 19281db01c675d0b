// The command-line tool's process entry on POSIX systems, where arguments
// are UTF-8 already.
#include <string>
#include <vector>

#include "cli/main.h"

int main(int argc, char** argv) { return cli::Main(std::vector<std::string>(argv, argv + argc)); }
