#pragma once

namespace duoglint {

inline constexpr wchar_t kVersion[] = L"1.00";
// Window title and the caption of every message the program shows: "Duoglint
// Ver." joined to kVersion without a space.
inline constexpr wchar_t kAppTitle[] = L"Duoglint Ver.1.00";

}  // namespace duoglint
