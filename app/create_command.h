#pragma once
// The Create button: the two slots' pictures made into one gamma PNG.
#include <windows.h>

#include "synthesis/params.h"

namespace duoglint {

// Checks the slots of `dialog`, asks where to save, writes the PNG with
// `params` and says so. Unusable sources get a warning; a cancelled save, an
// output that is one of the sources and a failed write end silently.
void RunCreateCommand(HWND dialog, const synthesis::SynthesisParams& params);

}  // namespace duoglint
