#include "synthesis/byte_budget.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace synthesis {
namespace {

// Bytes every PNG we write has whatever its size: signature, IHDR, gAMA,
// one IDAT's framing with the zlib header and checksum, IEND.
constexpr double kFixedBytes = 8 + 25 + 16 + 12 + 6 + 12;
// Aim a little under the budget, so an estimate usually fits.
constexpr double kAim = 0.985;
// A fit this close to the budget is good enough to stop.
constexpr double kCloseEnough = 0.96;
// Sketches that put the whole size this far over the budget spare measuring it.
constexpr double kSurelyTooLarge = 2.0;
constexpr int kMaxMeasurements = 12;

// The part of a file's size that grows with the picture.
double Variable(double bytes) { return std::max(1.0, bytes - kFixedBytes); }

// File size against long side through a few points: a power law between
// neighbouring points and along the end segments beyond them (side squared
// around a lone point).
class SizeCurve {
public:
    void Add(int side, std::uint64_t bytes) {
        const auto at = std::lower_bound(points_.begin(), points_.end(), side,
                                         [](const auto& point, int s) { return point.first < s; });
        if (at != points_.end() && at->first == side) {
            at->second = Variable(static_cast<double>(bytes));
        } else {
            points_.insert(at, {side, Variable(static_cast<double>(bytes))});
        }
    }
    bool Empty() const { return points_.empty(); }
    std::size_t Size() const { return points_.size(); }
    int SmallestSide() const { return points_.front().first; }

    // The growing part of the size at `side`.
    double VariableAt(double side) const {
        if (points_.size() == 1) return points_[0].second * std::pow(side / points_[0].first, 2.0);
        std::size_t upper = 1;
        while (upper + 1 < points_.size() && points_[upper].first < side) ++upper;
        const auto& [side0, size0] = points_[upper - 1];
        const auto& [side1, size1] = points_[upper];
        const double exponent =
            std::clamp(std::log(size1 / size0) / std::log(static_cast<double>(side1) / side0), 0.5, 4.0);
        return size0 * std::pow(side / side0, exponent);
    }

    // The side in [1, maxSide] at which `scale` times the curve reaches
    // `variable`, taking the curve to grow with the side.
    double SideFor(double variable, double scale, int maxSide) const {
        double low = 1, high = maxSide;
        if (scale * VariableAt(high) <= variable) return high;
        for (int i = 0; i < 50; ++i) {
            const double middle = std::sqrt(low * high);
            (scale * VariableAt(middle) <= variable ? low : high) = middle;
        }
        return low;
    }

private:
    std::vector<std::pair<int, double>> points_;
};

struct Point {
    int side = 0;
    std::uint64_t bytes = 0;
};

}  // namespace

BudgetResult FindLargestWithin(std::uint64_t budget, int maxLongSide, const MeasureAtLongSide& measure,
                               const SketchNear& sketch) {
    BudgetResult result;
    if (maxLongSide < 1) return result;
    const double aim = Variable(kAim * static_cast<double>(budget));
    SizeCurve measured, sketched;
    std::optional<Point> fits;       // the largest side known to fit
    std::optional<Point> tooLarge;   // the smallest side known not to
    std::optional<Point> latest;

    const auto addSketch = [&](int side) {
        if (!sketch || side < 1 || side >= maxLongSide) return;
        if (const std::optional<SizeSketch> near = sketch(side)) {
            ++result.sketches;
            sketched.Add(near->longSide, near->bytes);
        }
    };
    addSketch(maxLongSide / 2);
    addSketch(maxLongSide / 4);

    // The next side to measure: where the estimate reaches the aim, kept
    // strictly between the sides known to fit and not to fit.
    const auto nextSide = [&]() {
        double estimate = maxLongSide;
        if (sketched.Size() >= 2) {
            // Sketched files run large by a slowly changing factor, read off
            // the latest measurement.
            const double scale =
                latest ? Variable(static_cast<double>(latest->bytes)) / sketched.VariableAt(latest->side) : 1.0;
            estimate = sketched.SideFor(aim, scale, maxLongSide);
            // Far below every sketch, the curve is a guess: one more sketch
            // there makes it a reading.
            if (estimate * 1.5 < sketched.SmallestSide() && result.sketches < 4) {
                addSketch(static_cast<int>(estimate));
                estimate = sketched.SideFor(aim, scale, maxLongSide);
            }
        } else if (!measured.Empty()) {
            estimate = measured.SideFor(aim, 1.0, maxLongSide);
        }
        const int low = fits ? fits->side + 1 : 1;
        const int high = tooLarge ? tooLarge->side - 1 : maxLongSide;
        int side = static_cast<int>(std::clamp(std::floor(estimate), static_cast<double>(low), static_cast<double>(high)));
        // The last measurement without any fit goes to the smallest size, so
        // that a budget nothing fits is told apart from a slow search.
        if (!fits && result.measurements == kMaxMeasurements - 1) side = 1;
        return side;
    };

    // The whole size is tried first, unless the sketches leave no chance.
    const bool wholeMayFit =
        sketched.Size() < 2 || kFixedBytes + sketched.VariableAt(maxLongSide) <= kSurelyTooLarge * budget;
    int side = wholeMayFit ? maxLongSide : nextSide();
    while (result.measurements < kMaxMeasurements) {
        const std::optional<std::uint64_t> bytes = measure(side);
        ++result.measurements;
        if (!bytes) return result;  // Failed
        latest = Point{side, *bytes};
        measured.Add(side, *bytes);
        if (*bytes <= budget) {
            if (!fits || side > fits->side) fits = latest;
        } else if (!tooLarge || side < tooLarge->side) {
            tooLarge = latest;
        }
        if (tooLarge && tooLarge->side == 1) break;
        if (fits && (fits->side == maxLongSide || (tooLarge && tooLarge->side - fits->side <= 1) ||
                     static_cast<double>(fits->bytes) >= kCloseEnough * static_cast<double>(budget)))
            break;
        side = nextSide();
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
