// Composition of a 4096 x 4096 pair (an 8192 x 8192 output): the table path
// as the programs run it (strip by strip into one buffer of about a
// megabyte, which the PNG writer then filters and compresses) and as one
// whole output, against evaluating the maps for every byte, and against a
// plain memcpy of the output's size as the memory-speed floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "synthesis/composition.h"

namespace {

constexpr int kSide = 4096;

struct Pair {
    std::vector<std::uint8_t> source1, source2, output, copySource;
    Pair()
        : source1(size_t{kSide} * kSide * 4),
          source2(source1.size()),
          output(source1.size() * 4),
          copySource(output.size()) {
        std::mt19937 random(1);
        for (auto& b : source1) b = static_cast<std::uint8_t>(random());
        for (auto& b : source2) b = static_cast<std::uint8_t>(random());
    }
    imaging::ConstPixelView View1() const { return {kSide, kSide, kSide * 4, source1.data()}; }
    imaging::ConstPixelView View2() const { return {kSide, kSide, kSide * 4, source2.data()}; }
    imaging::PixelView Output() { return {2 * kSide, 2 * kSide, 8 * kSide, output.data()}; }
};

Pair& SharedPair() {
    static Pair pair;
    return pair;
}

void BM_ComposeStrips(benchmark::State& state) {
    Pair& pair = SharedPair();
    const synthesis::ChannelTables tables = synthesis::BuildChannelTables(synthesis::SynthesisParams{});
    // The writer's strips: about 1 MiB of output pixels each.
    const int stripRows = (1 << 20) / (8 * kSide);
    std::vector<std::uint8_t> strip(size_t{8} * kSide * stripRows);
    for (auto _ : state) {
        for (int first = 0; first < 2 * kSide; first += stripRows) {
            const imaging::PixelView view{2 * kSide, stripRows, 8 * kSide, strip.data()};
            synthesis::ComposeStrip(pair.View1(), pair.View2(), view, first, tables);
            benchmark::DoNotOptimize(strip.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pair.output.size()));
}

void BM_ComposeInterleaved(benchmark::State& state) {
    Pair& pair = SharedPair();
    const synthesis::SynthesisParams params;
    for (auto _ : state) {
        synthesis::ComposeInterleaved(pair.View1(), pair.View2(), pair.Output(), params);
        benchmark::DoNotOptimize(pair.output.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pair.output.size()));
}

// What a literal reading of the rule costs: both maps evaluated anew for
// every colour byte written.
void BM_DirectPerByte(benchmark::State& state) {
    Pair& pair = SharedPair();
    const synthesis::SynthesisParams params;
    const auto view1 = pair.View1(), view2 = pair.View2();
    const auto output = pair.Output();
    for (auto _ : state) {
        for (int y = 0; y < output.height; ++y) {
            std::uint8_t* out = output.Row(y);
            for (int x = 0; x < output.width; ++x) {
                const bool dark = x % 2 == 0 && y % 2 == 0;
                const std::uint8_t* in = (dark ? view1 : view2).Row(y / 2) + 4 * (x / 2);
                for (int c = 0; c < 3; ++c) {
                    out[4 * x + c] =
                        dark ? synthesis::MapDarkChannel(in[c], params) : synthesis::MapBrightChannel(in[c], params);
                }
                out[4 * x + 3] = in[3];
            }
        }
        benchmark::DoNotOptimize(pair.output.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pair.output.size()));
}

void BM_MemcpyOutputSize(benchmark::State& state) {
    Pair& pair = SharedPair();
    for (auto _ : state) {
        std::memcpy(pair.output.data(), pair.copySource.data(), pair.output.size());
        benchmark::DoNotOptimize(pair.output.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pair.output.size()));
}

BENCHMARK(BM_ComposeStrips)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ComposeInterleaved)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DirectPerByte)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MemcpyOutputSize)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
