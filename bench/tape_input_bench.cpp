// The analog input model on a one-minute recording at 44.1 kHz: the rebuilt waveform's edges
// (once per hysteresis or high-pass setting) and the timeline at another speed (per speed tried).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "oric/tape_input.h"

namespace {

// A minute of fast-format-like pulses: one low sample, two high, then low up to a period of 3 to
// 9 samples, at the converter's levels.
const oric::TapeAudio& one_minute() {
    static const oric::TapeAudio audio = [] {
        oric::TapeAudio a;
        a.rate = 44100;
        a.peak = 0.625f;
        std::mt19937 random(1);
        std::uniform_int_distribution<int> period(3, 9);
        while (a.samples.size() < 60u * a.rate) {
            const int n = period(random);
            a.samples.push_back(-0.625f);
            a.samples.push_back(0.625f);
            a.samples.push_back(0.625f);
            a.samples.insert(a.samples.end(), size_t(n - 3), -0.625f);
        }
        return a;
    }();
    return audio;
}

void BM_comparator_edges(benchmark::State& state) {
    const oric::TapeAudio& audio = one_minute();
    const double highpass = double(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(oric::comparator_edges(audio, 0.10, highpass));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(audio.samples.size()));
}
BENCHMARK(BM_comparator_edges)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_timeline_at_other_speed(benchmark::State& state) {
    const oric::TapeEdges edges = oric::comparator_edges(one_minute(), 0.10);
    for (auto _ : state) {
        oric::TapeTimeline tape(edges, 1.013);
        benchmark::DoNotOptimize(tape.length());
    }
}
BENCHMARK(BM_timeline_at_other_speed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
