#pragma once
// The largest output whose file fits a byte budget, found in a few encodes:
// an estimate from what was measured so far, then corrections.
#include <cstdint>
#include <functional>
#include <optional>

namespace synthesis {

// Bytes of the file made with pictures whose longer side is `longSide`, or
// nothing when it could not be made.
using MeasureAtLongSide = std::function<std::optional<std::uint64_t>(int longSide)>;

// A cheap approximation of the file size near a long side, from pictures
// shrunk roughly rather than resampled properly: the long side it was made
// at and its bytes. Only steers the estimates; nothing is chosen by it.
struct SizeSketch {
    int longSide = 0;
    std::uint64_t bytes = 0;
};
using SketchNear = std::function<std::optional<SizeSketch>(int longSide)>;

enum class BudgetOutcome { Fits, CannotFit, Failed };

struct BudgetResult {
    BudgetOutcome outcome = BudgetOutcome::Failed;
    int longSide = 0;          // chosen (Fits)
    std::uint64_t bytes = 0;   // of the chosen size; for CannotFit, of the smallest tried
    int measurements = 0;
};

// Searches long sides from 1 to `maxLongSide` for the largest whose file
// has at most `budget` bytes, starting from the largest. Stops when the
// best fit is within a few percent of the budget or the next size up is
// known not to fit. File size grows with the pictures' size about as a power
// of it, which the estimates assume; the power is read off two measurements,
// or off the first and a sketch while there is only one. Every estimate is
// checked by measuring, so a picture that behaves otherwise costs more
// measurements, not a wrong result.
BudgetResult FindLargestWithin(std::uint64_t budget, int maxLongSide, const MeasureAtLongSide& measure,
                               const SketchNear& sketch = {});

}  // namespace synthesis
