#pragma once
// The Create button: the two slots' pictures made into one gamma PNG.
#include <windows.h>

#include <string>

#include "synthesis/gamma_png.h"
#include "synthesis/params.h"

namespace duoglint {

// Checks the slots of `dialog`, asks where to save, writes the PNG with
// `params` and says whether it was written. Unusable sources get a warning,
// and so does a failed write (CreateFailureText); a cancelled save and an
// output that is one of the sources end silently.
void RunCreateCommand(HWND dialog, const synthesis::SynthesisParams& params);

// What the person reads when writing `output` ended as `result` says: the
// file named and the reason. Empty for a file that was created.
std::wstring CreateFailureText(const synthesis::GammaPngResult& result, const std::wstring& output);

}  // namespace duoglint
