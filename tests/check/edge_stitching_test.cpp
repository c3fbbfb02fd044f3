// The session's edges made a stretch at a time, cut anywhere, against those of the whole recording.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "check/playing/emulated_load.h"
#include "check/recording/edge_stitching.h"
#include "support/rom_tape_writer.h"
#include "support/tap_builder.h"

namespace {

// Every edge, and the level before the first, as the sink is handed them.
struct stitched {
    bool started = false, first_level = false, level = false;
    std::vector<double> times;
    void take(bool at, const std::vector<double>& t) {
        if (!started) started = true, first_level = level = at;
        // A run's level is the one the runs before it left (a cut in a signal changes nothing).
        EXPECT_EQ(at, level) << "at edge " << times.size();
        times.insert(times.end(), t.begin(), t.end());
        if (t.size() % 2) level = !level;
    }
};

TEST(EdgeStitching, StretchesCutInsideTheSignalGiveTheWholeRecordingsEdges) {
    const std::vector<oric::TapProgram> programs = oric::parse_tap(tap_file({{0x0600, varied_bytes(400, 3), "CUT", 0x80, 0xC7, 0}}));
    std::vector<float> samples = periods_samples(rom_tape_periods(programs, rom_tape_format::fast), 44100);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] *= static_cast<float>(0.8 + 0.1 * std::sin(i * 0.001));  // not a flat square
    const input_model model;
    const oric::TapeEdges whole = edges_of(samples, 44100, 0.9f, model);
    // Cuts in the lead silence, inside the leader, inside the data (one a sample from the last),
    // and stretches shorter than the trail kept back.
    const std::vector<size_t> cuts = {10000, 30011, 30041, 30050, 61234, 95000, 95001, 120000, samples.size()};
    edge_stitching stitching;
    stitched got;
    const edge_sink sink = [&](bool level, const std::vector<double>& t) { got.take(level, t); };
    size_t from = 0;
    for (size_t cut : cuts) {
        const std::vector<float> stretch(samples.begin() + static_cast<long>(from), samples.begin() + static_cast<long>(cut));
        size_t lead = 0;
        const std::vector<float> led = stitching.with_lead(stretch, lead);
        ASSERT_EQ(led.size(), stretch.size() + lead);
        stitching.take(edges_of(led, 44100, 0.9f, model), from, lead, stretch.size(), sink);
        from = cut;
    }
    stitching.finish(sink);
    EXPECT_EQ(got.first_level, whole.first_level);
    ASSERT_EQ(got.times.size(), whole.times.size());
    for (size_t i = 0; i < whole.times.size(); ++i) ASSERT_NEAR(got.times[i], whole.times[i], 1e-6) << "edge " << i;
}

}  // namespace
