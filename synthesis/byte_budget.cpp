#include "synthesis/byte_budget.h"

#include <algorithm>
#include <cmath>

namespace synthesis {
namespace {

// Bytes every PNG we write has whatever its size: signature, IHDR, gAMA,
// one IDAT's framing with the zlib header and checksum, IEND.
constexpr double kFixedBytes = 8 + 25 + 16 + 12 + 6 + 12;
// Aim a little under the budget, so the first estimate usually fits.
constexpr double kAim = 0.985;
// A fit this close to the budget is good enough to stop.
constexpr double kCloseEnough = 0.96;
constexpr int kMaxMeasurements = 12;

struct Point {
    int side = 0;
    std::uint64_t bytes = 0;
};

double Variable(std::uint64_t bytes) { return std::max(1.0, static_cast<double>(bytes) - kFixedBytes); }

// The power of the side that file size grows with, read off two sizes.
std::optional<double> ExponentBetween(int sideA, std::uint64_t bytesA, int sideB, std::uint64_t bytesB) {
    if (sideA == sideB) return std::nullopt;
    const double exponent = std::log(Variable(bytesA) / Variable(bytesB)) / std::log(static_cast<double>(sideA) / sideB);
    return std::clamp(exponent, 0.5, 4.0);
}

// The side where a power law through the known points reaches `aim` bytes.
// Without two points to read the power off, files are taken to grow as
// `exponent` says, or with the pixel count (side squared).
double Estimate(const std::optional<Point>& below, const std::optional<Point>& above,
                std::optional<double> exponent, double aim) {
    const Point& from = below ? *below : *above;
    if (below && above) exponent = ExponentBetween(above->side, above->bytes, below->side, below->bytes);
    const double target = std::max(1.0, aim - kFixedBytes);
    return from.side * std::pow(target / Variable(from.bytes), 1.0 / exponent.value_or(2.0));
}

}  // namespace

BudgetResult FindLargestWithin(std::uint64_t budget, int maxLongSide, const MeasureAtLongSide& measure,
                               const SketchNear& sketch) {
    BudgetResult result;
    if (maxLongSide < 1) return result;
    std::optional<Point> fits;       // the largest side known to fit
    std::optional<Point> tooLarge;   // the smallest side known not to
    std::optional<double> sketchedExponent;
    const double aim = kAim * static_cast<double>(budget);
    int side = maxLongSide;
    while (result.measurements < kMaxMeasurements) {
        const std::optional<std::uint64_t> bytes = measure(side);
        ++result.measurements;
        if (!bytes) return result;  // Failed
        if (*bytes <= budget) {
            if (!fits || side > fits->side) fits = Point{side, *bytes};
        } else if (!tooLarge || side < tooLarge->side) {
            tooLarge = Point{side, *bytes};
        }
        if (tooLarge && tooLarge->side == 1) break;
        if (fits && (fits->side == maxLongSide || (tooLarge && tooLarge->side - fits->side <= 1) ||
                     static_cast<double>(fits->bytes) >= kCloseEnough * static_cast<double>(budget)))
            break;
        // The next side to try: the estimate, kept strictly between the
        // sides already known to fit and not to fit.
        const int low = fits ? fits->side + 1 : 1;
        const int high = tooLarge ? tooLarge->side - 1 : maxLongSide;
        // With a single measurement the power is a guess; a sketch near the
        // side it points at makes it a reading.
        if (sketch && !sketchedExponent && !fits && tooLarge && result.measurements == 1) {
            const int guess = static_cast<int>(Estimate(fits, tooLarge, std::nullopt, aim));
            if (const std::optional<SizeSketch> near = sketch(std::clamp(guess, 1, maxLongSide))) {
                sketchedExponent = ExponentBetween(tooLarge->side, tooLarge->bytes, near->longSide, near->bytes);
            }
        }
        const double estimate = Estimate(fits, tooLarge, sketchedExponent, aim);
        side = static_cast<int>(std::clamp(std::floor(estimate), static_cast<double>(low), static_cast<double>(high)));
        // The last measurement without any fit goes to the smallest size, so
        // that a budget nothing fits is told apart from a slow search.
        if (!fits && result.measurements == kMaxMeasurements - 1) side = 1;
    }
    if (fits) {
        result.outcome = BudgetOutcome::Fits;
        result.longSide = fits->side;
        result.bytes = fits->bytes;
    } else {
        result.outcome = BudgetOutcome::CannotFit;
        result.bytes = tooLarge ? tooLarge->bytes : 0;
    }
    return result;
}

}  // namespace synthesis
