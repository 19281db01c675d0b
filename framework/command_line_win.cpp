/*
 * Parses the running process's whole command line with the framework's own rules.
 */
#include <windows.h>

#include "framework/command_line.h"

namespace plinth {

// GetCommandLineW includes the program path, which the parser then drops.
CommandLine ParseCommandLine() { return ParseCommandLine(GetCommandLineW()); }

}  // namespace plinth
