// The command-line tool's process entry on POSIX systems, where arguments
// are bytes as the system hands them over (a file name need not be UTF-8;
// PathOfArgument keeps it as it is).
#include <string>
#include <vector>

#include "cli/main.h"

int main(int argc, char** argv) { return cli::Main(std::vector<std::string>(argv, argv + argc)); }
