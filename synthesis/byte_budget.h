#pragma once
// The largest output whose file fits a byte budget, found in a few encodes:
// estimates from cheap sketches, then measurements that correct them.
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
    int longSide = 0;         // chosen (Fits)
    std::uint64_t bytes = 0;  // of the chosen size; for CannotFit, of the smallest tried
    int measurements = 0;
    int sketches = 0;
};

// Searches long sides from 1 to `maxLongSide` for the largest whose file
// has at most `budget` bytes. Stops when the best fit is within 2 % of the
// budget or the next size up is known not to fit.
//
// File size grows with the pictures' size about as a power of it. Sketches
// at a half and a quarter of the size show that curve cheaply; the whole
// size is measured only when they leave a chance that it fits. Rough
// shrinking keeps more detail than proper resampling, so sketches run a few
// percent large, by a factor that changes slowly with size (and run larger
// still when they are compressed faster than the file): each estimate
// follows the sketched curve scaled to the latest measurement (or, without
// sketches, a power law through the measurements). Every estimate is checked
// by measuring, so a picture that behaves otherwise costs more
// measurements, not a wrong result.
BudgetResult FindLargestWithin(std::uint64_t budget, int maxLongSide, const MeasureAtLongSide& measure,
                               const SketchNear& sketch = {});

}  // namespace synthesis
