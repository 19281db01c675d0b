#pragma once
// The command-line tool's exit codes, the same on every platform.

namespace cli {

inline constexpr int kExitSuccess = 0;
// Something the user asked for could not be done: a picture that does not
// open, an output that cannot be written.
inline constexpr int kExitFailure = 1;
// The command line itself is wrong: an unknown option, a bad value, no
// output named.
inline constexpr int kExitUsage = 2;

}  // namespace cli
