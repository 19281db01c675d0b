// The byte-budget search: sketched and measured file sizes against side.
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
// Aim a little under the budget, so an estimate usually fits, and halfway
// into the band a fit may stop in.
constexpr double kAim = 0.99;
// A fit this close to the budget is good enough to stop. Estimates made
// from a measurement near the aim miss by about 1 %, so a 2 % band costs a
// third measurement in about every other run (photograph and painting pairs).
constexpr double kCloseEnough = 0.98;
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

// A measured side and its file's bytes; side 0 until one is known. (Not an
// optional: GCC 12 takes a disengaged optional's payload as read before it
// is set, a false warning that -Werror would make fatal.)
struct Point {
    int side = 0;
    std::uint64_t bytes = 0;

    bool Known() const { return side > 0; }
};

// One search: what has been measured and sketched so far, and the next side
// to try.
class BudgetSearch {
public:
    BudgetSearch(std::uint64_t budget, int maxLongSide, const SketchNear& sketch)
        : budget_(budget),
          maxLongSide_(maxLongSide),
          aim_(Variable(kAim * static_cast<double>(budget))),
          sketch_(sketch) {
        // Sketches at a half and a quarter of the size show how file size
        // falls with it.
        AddSketch(maxLongSide / 2);
        AddSketch(maxLongSide / 4);
    }

    // The whole size is tried first, unless the sketches leave no chance.
    int FirstSide() {
        const bool wholeMayFit = sketched_.Size() < 2 || kFixedBytes + sketched_.VariableAt(maxLongSide_) <=
                                                             kSurelyTooLarge * static_cast<double>(budget_);
        return wholeMayFit ? maxLongSide_ : NextSide();
    }

    // Takes a measurement; true when the search is over.
    bool Record(int side, std::uint64_t bytes) {
        ++result_.measurements;
        latest_ = Point{side, bytes};
        measured_.Add(side, bytes);
        if (bytes <= budget_) {
            if (!fits_.Known() || side > fits_.side) fits_ = latest_;
        } else if (!tooLarge_.Known() || side < tooLarge_.side) {
            tooLarge_ = latest_;
        }
        if (tooLarge_.Known() && tooLarge_.side == 1) return true;
        return fits_.Known() &&
               (fits_.side == maxLongSide_ || (tooLarge_.Known() && tooLarge_.side - fits_.side <= 1) ||
                static_cast<double>(fits_.bytes) >= kCloseEnough * static_cast<double>(budget_));
    }

    // Where the estimate reaches the aim, kept strictly between the sides
    // known to fit and not to fit.
    int NextSide() {
        // The last measurement without any fit goes to the smallest size, so
        // that a budget nothing fits is told apart from a slow search.
        if (!fits_.Known() && result_.measurements == kMaxMeasurements - 1) return 1;
        const int low = fits_.Known() ? fits_.side + 1 : 1;
        const int high = tooLarge_.Known() ? tooLarge_.side - 1 : maxLongSide_;
        return static_cast<int>(
            std::clamp(std::floor(Estimate()), static_cast<double>(low), static_cast<double>(high)));
    }

    bool MayMeasureAgain() const { return result_.measurements < kMaxMeasurements; }

    BudgetResult Result() {
        if (fits_.Known()) {
            result_.outcome = BudgetOutcome::Fits;
            result_.longSide = fits_.side;
            result_.bytes = fits_.bytes;
        } else {
            result_.outcome = BudgetOutcome::CannotFit;
            result_.bytes = tooLarge_.Known() ? tooLarge_.bytes : 0;
        }
        return result_;
    }

    BudgetResult Failed() {
        result_.outcome = BudgetOutcome::Failed;
        return result_;
    }

private:
    void AddSketch(int side) {
        if (!sketch_ || side < 1 || side >= maxLongSide_) return;
        if (const std::optional<SizeSketch> near = sketch_(side)) {
            ++result_.sketches;
            sketched_.Add(near->longSide, near->bytes);
        }
    }

    // The side at which the file is expected to reach the aim.
    double Estimate() {
        if (sketched_.Size() < 2) return measured_.Empty() ? maxLongSide_ : measured_.SideFor(aim_, 1.0, maxLongSide_);
        // Sketched files run large by a slowly changing factor, read off the
        // latest measurement.
        const double scale =
            latest_.Known() ? Variable(static_cast<double>(latest_.bytes)) / sketched_.VariableAt(latest_.side) : 1.0;
        double estimate = sketched_.SideFor(aim_, scale, maxLongSide_);
        // Far below every sketch, the curve is a guess: one more sketch
        // there makes it a reading.
        if (estimate * 1.5 < sketched_.SmallestSide() && result_.sketches < 4) {
            AddSketch(static_cast<int>(estimate));
            estimate = sketched_.SideFor(aim_, scale, maxLongSide_);
        }
        return estimate;
    }

    const std::uint64_t budget_;
    const int maxLongSide_;
    const double aim_;
    const SketchNear& sketch_;
    SizeCurve measured_, sketched_;
    Point fits_;      // the largest side known to fit
    Point tooLarge_;  // the smallest side known not to
    Point latest_;
    BudgetResult result_;
};

}  // namespace

BudgetResult FindLargestWithin(std::uint64_t budget, int maxLongSide, const MeasureAtLongSide& measure,
                               const SketchNear& sketch) {
    if (maxLongSide < 1) return {};
    BudgetSearch search(budget, maxLongSide, sketch);
    // No estimate (nor the sketch it may ask for) once the last measurement is in.
    for (int side = search.FirstSide();; side = search.NextSide()) {
        const std::optional<std::uint64_t> bytes = measure(side);
        if (!bytes) return search.Failed();
        if (search.Record(side, *bytes) || !search.MayMeasureAgain()) break;
    }
    return search.Result();
}

}  // namespace synthesis
