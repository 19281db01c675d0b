#pragma once
// A decimal number's text to the nearest double, the same in every build
// and in any locale.
#include <charconv>

namespace plinth::misc {

// std::from_chars for a double in its general form: an optional '-', digits
// with an optional '.', an optional exponent; no leading space, '+' or
// hexadecimal. Emscripten's standard library has no from_chars for doubles,
// so there only the decimal form is read (an inf or nan spelling is
// invalid_argument, which no caller takes as a number anyway).
std::from_chars_result ReadDouble(const char* begin, const char* end, double& value);

}  // namespace plinth::misc
