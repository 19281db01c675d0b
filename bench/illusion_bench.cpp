// The opt-in refinements on a 4000 x 3000 photo-like pair: --auto's choice
// (target: at most 0.2 s), and a whole file composed and compressed in
// memory plainly and with picture 1 dithered (target: at most 1.5 times the
// plain time), with the diffusion alone for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <tuple>
#include <algorithm>
#include <vector>

#include "imaging/image_services.h"
#include "synthesis/auto_params.h"
#include "synthesis/dither.h"
#include "synthesis/gamma_png.h"

namespace {

// Both pictures share this size; each benchmark also uses it for buffer strides.
constexpr int kWidth = 4000, kHeight = 3000;

// Smooth shapes with sensor-like noise, darker or brighter.
void FillPhotoLike(const imaging::PixelView& view, double gain, std::uint32_t seed) {
    // A fixed seed per picture makes every run build the same pixels.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 2.5);
    for (int y = 0; y < view.height; ++y) {
        std::uint8_t* row = view.Row(y);
        for (int x = 0; x < view.width; ++x) {
            const double u = static_cast<double>(x) / view.width, v = static_cast<double>(y) / view.height;
            // u and v run from 0 up to 1 across the picture. The seed also shifts the phases, so
            // the two pictures differ in shape as well as brightness.
            const double channel[3] = {128 + 100 * std::sin(3.1 * u + 1.3 * v + seed),
                                       120 + 90 * std::cos(2.3 * v - 1.7 * u * v),
                                       110 + 80 * std::sin(5.0 * u * v + 0.5 * seed)};
            for (int c = 0; c < 3; ++c) {
                // Clamped before the cast so that noise cannot wrap around. For example, a gain of
                // 0.4 on a channel value of 228 gives about 91, plus noise.
                row[4 * x + c] = static_cast<std::uint8_t>(std::clamp(gain * channel[c] + noise(random), 0.0, 255.0));
            }
            row[4 * x + 3] = 255;
        }
    }
}

// The session is declared first, so it is constructed before both images and destroyed after them.
struct Pair {
    imaging::ImageSession session;
    imaging::ImagePtr dark = imaging::CreateBlankImage(kWidth, kHeight);
    imaging::ImagePtr bright = imaging::CreateBlankImage(kWidth, kHeight);
    Pair() {
        // The dark picture is picture 1 at 0.4 gain with seed 1; the bright one is picture 2 at
        // full gain with seed 2. Each is filled through a write lock and released before use.
        for (auto [image, gain, seed] : {std::tuple{dark.get(), 0.4, 1u}, std::tuple{bright.get(), 1.0, 2u}}) {
            imaging::PixelView view{};
            image->Lock(imaging::LockMode::Write, &view);
            FillPhotoLike(view, gain, seed);
            image->Unlock();
        }
    }
};

// Built once, on first use, and shared by every benchmark, so the slow fill is never timed.
Pair& SharedPair() {
    static Pair pair;
    return pair;
}

void BM_ChooseParams(benchmark::State& state) {
    Pair& pair = SharedPair();
    // Both pictures stay read-locked for the whole loop, which keeps locking out of the timing.
    imaging::PixelView dark{}, bright{};
    pair.dark->Lock(imaging::LockMode::Read, &dark);
    pair.bright->Lock(imaging::LockMode::Read, &bright);
    for (auto _ : state) {
        // Arg(0) and Arg(1) run ChooseParams with its last argument false and true.
        const auto choice = synthesis::ChooseParams(dark, bright, state.range(0) != 0);
        benchmark::DoNotOptimize(choice);
        // The counter holds the last iteration's evaluation count.
        state.counters["evaluations"] = choice.evaluations;
    }
    pair.dark->Unlock();
    pair.bright->Unlock();
}
BENCHMARK(BM_ChooseParams)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DitherDark(benchmark::State& state) {
    Pair& pair = SharedPair();
    imaging::PixelView dark{};
    pair.dark->Lock(imaging::LockMode::Read, &dark);
    // One reused output buffer with the tight stride kWidth * 4, the same as the view passed in.
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        synthesis::DitherDark(dark, synthesis::defaultParams, {kWidth, kHeight, kWidth * 4, stored.data()});
        benchmark::DoNotOptimize(stored.data());
    }
    pair.dark->Unlock();
}
BENCHMARK(BM_DitherDark)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole file, composed and compressed as a run writes it, counted
// instead of written.
void BM_File(benchmark::State& state) {
    Pair& pair = SharedPair();
    synthesis::GammaPngOptions options;
    options.dither = state.range(0) != 0;
    for (auto _ : state) {
        std::uint64_t bytes = 0;
        // Arg 1 sets options.dither, so the two runs differ only in dithering picture 1.
        synthesis::MeasureGammaPngFrom(*pair.dark, *pair.bright, synthesis::defaultParams, options, &bytes);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_File)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
