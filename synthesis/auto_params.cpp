// The search for parameters that suit a pair: ghosts from histograms, the
// score estimated on tiles of the pair at full resolution.
#include "synthesis/auto_params.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "synthesis/composition.h"
#include "synthesis/dither.h"
#include "synthesis/viewer_model.h"

namespace synthesis {
namespace {

constexpr int kWindow = 8;                // SSIM's square windows
constexpr int kBlurTaps = 5;              // binomial 1 4 6 4 1
constexpr int kTileSide = 48;             // tiles, each a square of the pair
constexpr int kTilesAcross = 4;           // in a 4 x 4 grid over the pair
constexpr double kClearlyBetter = 0.005;  // of estimated score, to leave the defaults

float Luma(float blue, float green, float red) { return 0.0722f * blue + 0.7152f * green + 0.2126f * red; }

// Luma planes are square, `side` across.
using Plane = std::vector<float>;

Plane Blurred(const Plane& plane, int side) {
    static constexpr float kTaps[kBlurTaps] = {1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f};
    const int out = side - (kBlurTaps - 1);
    Plane across(static_cast<std::size_t>(side) * out), blurred(static_cast<std::size_t>(out) * out);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < out; ++x) {
            float sum = 0;
            for (int k = 0; k < kBlurTaps; ++k) sum += kTaps[k] * plane[static_cast<std::size_t>(y * side + x + k)];
            across[static_cast<std::size_t>(y * out + x)] = sum;
        }
    }
    for (int y = 0; y < out; ++y) {
        for (int x = 0; x < out; ++x) {
            float sum = 0;
            for (int k = 0; k < kBlurTaps; ++k) sum += kTaps[k] * across[static_cast<std::size_t>((y + k) * out + x)];
            blurred[static_cast<std::size_t>(y * out + x)] = sum;
        }
    }
    return blurred;
}

// Means over every kWindow x kWindow window that fits: (side - 7)^2 values.
std::vector<double> WindowMeans(const std::vector<double>& plane, int side) {
    const int out = side - kWindow + 1;
    std::vector<double> across(static_cast<std::size_t>(side) * out), means(static_cast<std::size_t>(out) * out);
    for (int y = 0; y < side; ++y) {
        double sum = 0;
        for (int x = 0; x < side; ++x) {
            sum += plane[static_cast<std::size_t>(y * side + x)];
            if (x >= kWindow) sum -= plane[static_cast<std::size_t>(y * side + x - kWindow)];
            if (x >= kWindow - 1) across[static_cast<std::size_t>(y * out + x - kWindow + 1)] = sum;
        }
    }
    for (int x = 0; x < out; ++x) {
        double sum = 0;
        for (int y = 0; y < side; ++y) {
            sum += across[static_cast<std::size_t>(y * out + x)];
            if (y >= kWindow) sum -= across[static_cast<std::size_t>((y - kWindow) * out + x)];
            if (y >= kWindow - 1)
                means[static_cast<std::size_t>((y - kWindow + 1) * out + x)] = sum / (kWindow * kWindow);
        }
    }
    return means;
}

// A fixed picture's side of SSIM, worked out once.
struct Reference {
    int side = 0;
    Plane plane;
    std::vector<double> mean, meanSquare;
};

Reference ReferenceOf(Plane plane, int side) {
    Reference reference{side, std::move(plane), {}, {}};
    std::vector<double> values(reference.plane.begin(), reference.plane.end()), squares(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) squares[i] = values[i] * values[i];
    reference.mean = WindowMeans(values, side);
    reference.meanSquare = WindowMeans(squares, side);
    return reference;
}

// Mean SSIM of `plane` against `reference` over all windows (levels 0..255).
double Ssim(const Plane& plane, const Reference& reference) {
    constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    const int side = reference.side;
    std::vector<double> values(plane.begin(), plane.end()), squares(values.size()), products(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        squares[i] = values[i] * values[i];
        products[i] = values[i] * reference.plane[i];
    }
    const std::vector<double> mean = WindowMeans(values, side), meanSquare = WindowMeans(squares, side),
                              meanProduct = WindowMeans(products, side);
    double total = 0;
    for (std::size_t i = 0; i < mean.size(); ++i) {
        const double mx = mean[i], my = reference.mean[i];
        const double vx = meanSquare[i] - mx * mx, vy = reference.meanSquare[i] - my * my;
        const double cov = meanProduct[i] - mx * my;
        total += ((2 * mx * my + c1) * (2 * cov + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
    }
    return total / static_cast<double>(mean.size());
}

// One square of the pair, copied, with both pictures' reference sides.
struct Tile {
    int side = 0;
    std::vector<std::uint8_t> dark, bright;  // BGRA
    Reference picture1;                      // luma, blurred
    Reference picture2;                      // luma
};

Plane LumaOf(const std::vector<std::uint8_t>& bgra, const std::uint8_t* table, int side) {
    Plane plane(static_cast<std::size_t>(side) * side);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        const std::uint8_t* p = bgra.data() + 4 * i;
        plane[i] = Luma(table[p[0]], table[p[1]], table[p[2]]);
    }
    return plane;
}

std::vector<Tile> TilesOf(const imaging::ConstPixelView& dark, const imaging::ConstPixelView& bright) {
    const int side = std::min({kTileSide, dark.width, dark.height});
    std::uint8_t identity[256];
    for (int c = 0; c < 256; ++c) identity[c] = static_cast<std::uint8_t>(c);
    std::vector<Tile> tiles;
    for (int row = 0; row < kTilesAcross; ++row) {
        for (int column = 0; column < kTilesAcross; ++column) {
            // Centred in its cell of the grid; tiles overlap on small pairs.
            const int left = (dark.width - side) * (2 * column + 1) / (2 * kTilesAcross);
            const int top = (dark.height - side) * (2 * row + 1) / (2 * kTilesAcross);
            Tile tile;
            tile.side = side;
            for (int y = 0; y < side; ++y) {
                const std::uint8_t* d = dark.Row(top + y) + 4 * left;
                const std::uint8_t* b = bright.Row(top + y) + 4 * left;
                tile.dark.insert(tile.dark.end(), d, d + 4 * side);
                tile.bright.insert(tile.bright.end(), b, b + 4 * side);
            }
            tile.picture1 = ReferenceOf(Blurred(LumaOf(tile.dark, identity, side), side), side - kBlurTaps + 1);
            tile.picture2 = ReferenceOf(LumaOf(tile.bright, identity, side), side);
            tiles.push_back(std::move(tile));
        }
    }
    return tiles;
}

// Colour samples of a picture counted by level, and the levels at its 99th
// percentile as numpy's linear interpolation takes them (the two order
// statistics it lies between), and the lowest level present.
struct Levels {
    std::array<std::uint64_t, 256> count{};
    int percentile99[2] = {0, 0};
    int lowest = 0;
};

Levels LevelsOf(const imaging::ConstPixelView& picture) {
    Levels levels;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* p = picture.Row(y);
        for (int x = 0; x < picture.width; ++x, p += 4) {
            ++levels.count[p[0]];
            ++levels.count[p[1]];
            ++levels.count[p[2]];
        }
    }
    std::uint64_t total = 0;
    for (const std::uint64_t n : levels.count) total += n;
    if (total == 0) return levels;
    const double position = 0.99 * static_cast<double>(total - 1);
    const std::uint64_t ranks[2] = {static_cast<std::uint64_t>(position),
                                    std::min(total - 1, static_cast<std::uint64_t>(position) + 1)};
    for (int which = 0; which < 2; ++which) {
        std::uint64_t seen = 0;
        int level = 0;
        while (seen + levels.count[static_cast<std::size_t>(level)] <= ranks[which]) {
            seen += levels.count[static_cast<std::size_t>(level)];
            ++level;
        }
        levels.percentile99[which] = level;
    }
    while (levels.count[static_cast<std::size_t>(levels.lowest)] == 0) ++levels.lowest;
    return levels;
}

struct Ghosts {
    int honoured[2];  // picture 2's level shown, at its percentile levels
    int ignored[2];   // picture 1's dot above the darkest, at its percentile levels
};

Ghosts GhostsOf(const SynthesisParams& params, const Levels& darkLevels, const Levels& brightLevels) {
    const ViewerTable viewer = BuildViewerTable(GammaDenominator(params.gamma), Viewer::Honouring);
    Ghosts ghosts{};
    const int darkest = MapDarkChannel(static_cast<std::uint8_t>(darkLevels.lowest), params);
    for (int which = 0; which < 2; ++which) {
        ghosts.honoured[which] =
            viewer.shown[MapBrightChannel(static_cast<std::uint8_t>(brightLevels.percentile99[which]), params)];
        ghosts.ignored[which] =
            MapDarkChannel(static_cast<std::uint8_t>(darkLevels.percentile99[which]), params) - darkest;
    }
    return ghosts;
}

bool NoMoreGhost(const Ghosts& candidate, const Ghosts& limit) {
    for (int which = 0; which < 2; ++which) {
        if (candidate.honoured[which] > limit.honoured[which] || candidate.ignored[which] > limit.ignored[which])
            return false;
    }
    return true;
}

// The values each parameter is tried at; gamma in thousandths.
constexpr int kGammas[] = {6, 8, 10, 12, 14, 16, 18, 20, 23, 26, 30, 35, 40};
constexpr int kFade1s[] = {100, 120, 135, 150, 165, 180, 195, 210, 220, 230, 240, 255};
constexpr int kFade2s[] = {180, 190, 200, 210, 215, 220, 225, 230, 235, 240, 245, 250, 255};
constexpr int kShifts[] = {0, 2, 4, 6, 8, 10, 13, 16, 20, 25};

struct Candidate {
    int gamma = 23, fade1 = 220, fade2 = 210, shift = 10;
    bool operator<(const Candidate& o) const {
        return std::tie(gamma, fade1, fade2, shift) < std::tie(o.gamma, o.fade1, o.fade2, o.shift);
    }
    SynthesisParams Params() const { return {gamma / 1000.0, fade1, fade2, shift}; }
};

class Search {
public:
    Search(const imaging::ConstPixelView& dark, const imaging::ConstPixelView& bright, bool dither)
        : tiles_(TilesOf(dark, bright)),
          darkLevels_(LevelsOf(dark)),
          brightLevels_(LevelsOf(bright)),
          dither_(dither),
          limit_(GhostsOf(defaultParams, darkLevels_, brightLevels_)) {
        for (const Tile& tile : tiles_) stackedDark_.insert(stackedDark_.end(), tile.dark.begin(), tile.dark.end());
    }

    bool Allowed(const Candidate& c) const {
        // The dark map must not wrap: fade1 + shift reach at most 255.
        if (c.fade1 + c.shift > 255) return false;
        return NoMoreGhost(GhostsOf(c.Params(), darkLevels_, brightLevels_), limit_);
    }

    // The largest fade2 of the list that leaves no more ghost, or 0.
    int LargestFade2(Candidate c) const {
        for (auto it = std::rbegin(kFade2s); it != std::rend(kFade2s); ++it) {
            c.fade2 = *it;
            if (Allowed(c)) return *it;
        }
        return 0;
    }

    PairScore Score(const Candidate& c) {
        const auto known = scores_.find(c);
        if (known != scores_.end()) return known->second;
        const PairScore score = Evaluate(c);
        scores_.emplace(c, score);
        return score;
    }

    int Evaluations() const { return static_cast<int>(scores_.size()); }

private:
    // Picture 1's stored bytes in every tile, as the file would hold them:
    // the tiles one below the other, dithered as one picture.
    std::vector<std::uint8_t> StoredDark(const SynthesisParams& params, const ChannelTables& tables) const {
        std::vector<std::uint8_t> stored(stackedDark_.size());
        if (dither_) {
            const int side = tiles_.front().side;
            const int height = side * static_cast<int>(tiles_.size());
            DitherDark({side, height, side * 4, stackedDark_.data()}, params, {side, height, side * 4, stored.data()});
        } else {
            for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = tables.dark[stackedDark_[i]];
        }
        return stored;
    }

    PairScore Evaluate(const Candidate& c) {
        const SynthesisParams params = c.Params();
        const ChannelTables tables = BuildChannelTables(params);
        // Picture 1's side does not depend on fade2, which the search often
        // changes alone.
        const Candidate withoutFade2{c.gamma, c.fade1, 0, c.shift};
        if (!lastStored_ || *lastStored_ < withoutFade2 || withoutFade2 < *lastStored_) {
            stored_ = StoredDark(params, tables);
            lastStored_ = withoutFade2;
        }
        const std::vector<std::uint8_t>& allStored = stored_;
        const auto knownPicture1 = picture1Scores_.find(withoutFade2);
        const bool picture1Known = knownPicture1 != picture1Scores_.end();
        const ViewerTable viewer = BuildViewerTable(GammaDenominator(params.gamma), Viewer::Honouring);
        PairScore score;
        for (std::size_t t = 0; t < tiles_.size(); ++t) {
            const Tile& tile = tiles_[t];
            const int side = tile.side;
            const auto begin = allStored.begin() + static_cast<std::ptrdiff_t>(t * tile.dark.size());
            const std::vector<std::uint8_t> stored(begin, begin + static_cast<std::ptrdiff_t>(tile.dark.size()));
            if (!picture1Known) {
                score.picture1 += Ssim(Blurred(LumaOf(stored, viewer.shown, side), side), tile.picture1);
            }
            // The ignoring viewer's 2 x 2 average: three bright pixels, one dot.
            Plane averaged(static_cast<std::size_t>(side) * side);
            for (std::size_t i = 0; i < averaged.size(); ++i) {
                float channel[3];
                for (int k = 0; k < 3; ++k) {
                    channel[k] = (3.0f * tables.bright[tile.bright[4 * i + k]] + stored[4 * i + k]) / 4;
                }
                averaged[i] = Luma(channel[0], channel[1], channel[2]);
            }
            score.picture2 += Ssim(averaged, tile.picture2);
        }
        score.picture1 = picture1Known ? knownPicture1->second : score.picture1 / static_cast<double>(tiles_.size());
        score.picture2 /= static_cast<double>(tiles_.size());
        picture1Scores_.emplace(withoutFade2, score.picture1);
        return score;
    }

    std::vector<Tile> tiles_;
    Levels darkLevels_, brightLevels_;
    bool dither_;
    Ghosts limit_;
    std::map<Candidate, PairScore> scores_;
    std::map<Candidate, double> picture1Scores_;  // by gamma, fade1 and shift
    std::vector<std::uint8_t> stackedDark_;
    std::optional<Candidate> lastStored_;  // what stored_ holds
    std::vector<std::uint8_t> stored_;
};

}  // namespace

AutoChoice ChooseParams(const imaging::ConstPixelView& dark, const imaging::ConstPixelView& bright, bool dither) {
    AutoChoice choice;
    // Too small for a window of the score once blurred: nothing to fit.
    if (std::min(dark.width, dark.height) < kWindow + kBlurTaps - 1) return choice;
    Search search(dark, bright, dither);
    Candidate best;
    PairScore bestScore = search.Score(best);
    choice.defaultScore = bestScore;
    const auto consider = [&](const Candidate& candidate) {
        if (!search.Allowed(candidate)) return;
        const PairScore score = search.Score(candidate);
        if (score.Total() > bestScore.Total()) {
            best = candidate;
            bestScore = score;
        }
    };
    // One parameter at a time, from the defaults, until a round changes
    // nothing. fade2 only lifts picture 2, as far as its ghost allows, so
    // each gamma is also tried with the most fade2 it lets through.
    for (int round = 0; round < 3; ++round) {
        const Candidate start = best;
        for (const int fade2 : kFade2s) consider({best.gamma, best.fade1, fade2, best.shift});
        for (const int gamma : kGammas) {
            Candidate candidate{gamma, best.fade1, best.fade2, best.shift};
            consider(candidate);
            candidate.fade2 = search.LargestFade2(candidate);
            if (candidate.fade2 > 0) consider(candidate);
        }
        for (const int shift : kShifts) consider({best.gamma, best.fade1, best.fade2, shift});
        for (const int fade1 : kFade1s) consider({best.gamma, fade1, best.fade2, best.shift});
        if (!(start < best) && !(best < start)) break;
    }
    choice.evaluations = search.Evaluations();
    if (bestScore.Total() >= choice.defaultScore.Total() + kClearlyBetter) {
        choice.params = best.Params();
        choice.score = bestScore;
    } else {
        choice.score = choice.defaultScore;
    }
    return choice;
}

}  // namespace synthesis
