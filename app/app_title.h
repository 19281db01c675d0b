#pragma once
// kAppTitle: the dialog program's name and version as its windows show it.
#include "generated/version.h"

namespace duoglint {

// The window title and the caption of every message the program shows:
// "Duoglint Ver." joined to the short form of the version ("1.00") without
// a space.
inline constexpr wchar_t kAppTitle[] = L"Duoglint Ver." DUOGLINT_SHORT_VERSION;

}  // namespace duoglint
