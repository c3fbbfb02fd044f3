// WAV files as the tape input reads them, the comparator's edges on the rebuilt waveform, and the
// tape's timeline at nominal and other speeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "oric/tape_input.h"

namespace oric {
namespace {

std::vector<uint8_t> wav(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<uint8_t>& data) {
    auto le = [](std::vector<uint8_t>& v, uint32_t x, int n) {
        for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
    };
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
    le(f, uint32_t(36 + data.size()), 4);
    for (char c : std::string("WAVEfmt ")) f.push_back(uint8_t(c));
    le(f, 16, 4);
    le(f, 1, 2);
    le(f, channels, 2);
    le(f, rate, 4);
    le(f, rate * channels * bits / 8, 4);
    le(f, channels * bits / 8, 2);
    le(f, bits, 2);
    for (char c : std::string("data")) f.push_back(uint8_t(c));
    le(f, uint32_t(data.size()), 4);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

TEST(TapeInput, ReadsEightAndSixteenBitPcmAsSamplesAroundTheMiddle) {
    TapeAudio a;
    std::string error;
    ASSERT_TRUE(parse_tape_wav(wav(44100, 1, 8, {48, 208, 128, 129, 0}), a, error)) << error;
    EXPECT_EQ(a.rate, 44100u);
    EXPECT_EQ(a.samples, (std::vector<float>{-0.625f, 0.625f, 0, 1 / 128.0f, -1}));
    EXPECT_EQ(a.peak, 1.0f);
    // 16-bit stereo: the first channel of each frame (-300, +16384, 0), the second ignored.
    ASSERT_TRUE(parse_tape_wav(wav(4800, 2, 16, {0xD4, 0xFE, 0xFF, 0x7F, 0x00, 0x40, 0x00, 0x80, 0, 0, 0xFF, 0x7F}), a, error));
    EXPECT_EQ(a.rate, 4800u);
    EXPECT_EQ(a.samples, (std::vector<float>{-300 / 32768.0f, 0.5f, 0}));
    EXPECT_EQ(a.peak, 0.5f);
    EXPECT_FALSE(parse_tape_wav(wav(44100, 1, 24, {0, 0, 0}), a, error));
    EXPECT_FALSE(parse_tape_wav({'R', 'I', 'F', 'F'}, a, error));
}

TEST(TapeInput, PlaysEachEdgeAtItsTimeScaledBySpeed) {
    TapeEdges e;
    e.rate = 44100;
    e.times = {1, 3, 9};  // in samples
    e.samples = 10;
    // A delay moves every edge by whole cycles, and by a fraction only those it carries past a cycle.
    const struct {
        double speed;
        double delay;
        std::vector<uint64_t> edges;  // cycles at which the level changes
    } table[] = {{1.0, 0, {23, 69, 205}}, {1.02, 0, {23, 67, 201}}, {0.5, 0, {46, 137, 409}},
                 {1.0, 0.6, {24, 69, 205}}, {1.0, 9, {32, 78, 214}}};
    for (const auto& row : table) {
        TapeTimeline tape(e, row.speed, row.delay);
        std::vector<uint64_t> edges;
        bool level = tape.level();
        while (!tape.finished()) {
            tape.advance();
            if (tape.level() != level) {
                level = tape.level();
                edges.push_back(tape.position());
            }
        }
        EXPECT_EQ(edges, row.edges) << row.speed << " " << row.delay;
        if (row.delay != 0) continue;
        tape.seek_sample(3);
        EXPECT_FALSE(tape.level());
        tape.seek_sample(2);
        EXPECT_TRUE(tape.level());
    }
}

TEST(TapeInput, RebuildsAtLeast352800PointsASecond) {
    const struct {
        uint32_t rate;
        int factor;
    } table[] = {{44100, 8}, {48000, 8}, {96000, 4}, {32000, 12}, {22050, 16}, {192000, 2}, {352800, 1}, {8000, 45}};
    for (const auto& row : table) EXPECT_EQ(oversampling(row.rate), row.factor) << row.rate;
}

TapeAudio sine(uint32_t rate, double hz, double amplitude, double seconds, double phase = 0) {
    std::vector<float> samples;
    for (size_t i = 0; i < size_t(seconds * rate); ++i) {
        samples.push_back(float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate + phase)));
    }
    return tape_audio(rate, samples);
}

// The edges of a 1 kHz sine: between the samples, at the times of the continuous sine, at every
// rate and so at every oversampling factor, the crossings of +H and -H apart by hysteresis.
TEST(TapeInput, ASineCrossesTheThresholdsAtItsOwnTimes) {
    const double hz = 1000, amplitude = 0.5;
    for (uint32_t rate : {44100u, 48000u, 96000u, 32000u, 22050u, 192000u}) {
        for (double hysteresis : {0.0, 0.1, 0.3}) {
            const TapeAudio a = sine(rate, hz, amplitude, 0.05, 0.6);
            const TapeEdges e = comparator_edges(a, hysteresis);
            // Crossing +H (rising) and -H (falling): asin(H / amplitude) past each zero.
            const double h = hysteresis * a.peak, lag = std::asin(h / amplitude) / (2 * std::numbers::pi * hz);
            ASSERT_GE(e.times.size(), 90u) << rate;
            EXPECT_TRUE(e.first_level) << rate;  // 0.5 sin(0.6) lies above +H
            size_t checked = 0;
            for (size_t k = 0; k < e.times.size(); ++k) {
                // The first falling edge comes half a period after the rising zero at -0.6 rad.
                const double zero = (double(k + 1) * 0.5 - 0.6 / (2 * std::numbers::pi)) / hz;
                const double expected = (zero + lag) * rate;
                // Away from the first and last samples, where the silence around the file shows.
                if (expected < 32 || expected > double(a.samples.size()) - 32) continue;
                EXPECT_NEAR(e.times[k], expected, 0.01) << "rate " << rate << " hysteresis " << hysteresis << " edge " << k;
                ++checked;
            }
            EXPECT_GE(checked, 80u);
        }
    }
}

// A step between two levels, as the converter writes them: the rebuilt waveform crosses the
// middle half-way between the samples, and +H or -H a little after.
TEST(TapeInput, AStepCrossesBetweenItsSamples) {
    std::vector<float> samples(100, -0.625f);
    samples.resize(150, 0.625f);
    samples.resize(250, -0.625f);
    const TapeAudio a = tape_audio(44100, samples);
    EXPECT_EQ(a.peak, 0.625f);
    const TapeEdges middle = comparator_edges(a, 0);
    ASSERT_EQ(middle.times.size(), 2u);
    EXPECT_NEAR(middle.times[0], 99.5, 1e-3);
    EXPECT_NEAR(middle.times[1], 149.5, 1e-3);
    const TapeEdges ten = comparator_edges(a, 0.1);
    ASSERT_EQ(ten.times.size(), 2u);
    const double after = ten.times[0] - 99.5;
    EXPECT_GT(after, 0.01);
    EXPECT_LT(after, 0.1);
    EXPECT_NEAR(ten.times[1] - 149.5, after, 1e-3);  // the same delay both ways: periods kept
}

// Ripple on the silence (a resampler's, a 5 kHz tone of 4% of the peak) after a tone at the
// peak: no edge in the ripple while H lies above it, one on each of its half periods once H
// drops below it.
TEST(TapeInput, HysteresisIgnoresRippleBelowItsThreshold) {
    TapeAudio a = sine(44100, 500, 1.0, 0.004);  // two whole periods, ending on a rising zero
    const size_t ripple_start = a.samples.size();
    const TapeAudio ripple = sine(44100, 5000, 0.04, 0.02);
    a.samples.insert(a.samples.end(), ripple.samples.begin(), ripple.samples.end());
    const struct {
        double hysteresis;
        size_t edges_min, edges_max;
    } table[] = {{0.10, 0, 0}, {0.05, 0, 0}, {0.03, 190, 201}, {0.0, 190, 201}};
    for (const auto& row : table) {
        const TapeEdges e = comparator_edges(a, row.hysteresis);
        const size_t in_ripple = size_t(std::count_if(e.times.begin(), e.times.end(),
                                                       [&](double t) { return t > double(ripple_start) + 2; }));
        EXPECT_GE(in_ripple, row.edges_min) << row.hysteresis;
        EXPECT_LE(in_ripple, row.edges_max) << row.hysteresis;
        EXPECT_GE(e.times.size(), 4u) << row.hysteresis;  // the tone's own edges
    }
}

// A first-order high-pass leads a sine by atan(corner / f): the zero crossings come that much early.
TEST(TapeInput, HighPassLeadsASineAsAFirstOrderFilter) {
    const double hz = 1000;
    const TapeAudio a = sine(44100, hz, 0.5, 0.05);
    const TapeEdges plain = comparator_edges(a, 0);
    for (double corner : {100.0, 1000.0, 3000.0}) {
        const TapeEdges filtered = comparator_edges(a, 0, corner);
        const double lead = std::atan(corner / hz) / (2 * std::numbers::pi * hz) * 44100;
        // Once the filter's start has died away (its time constant is 1.6 ms at 100 Hz).
        size_t checked = 0;
        for (double t : plain.times) {
            if (t < 0.015 * 44100 || t > double(a.samples.size()) - 32) continue;
            const auto early = std::lower_bound(filtered.times.begin(), filtered.times.end(), t - lead - 1);
            ASSERT_NE(early, filtered.times.end()) << corner;
            EXPECT_NEAR(t - *early, lead, 0.01) << "corner " << corner << " edge at " << t;
            ++checked;
        }
        EXPECT_GE(checked, 60u) << corner;
    }
}

// The wave rebuilt once gives every hysteresis the edges of a whole rebuild, to the bit: at every
// oversampling factor, on steps, on a tone with noise over it, and on recordings shorter than the
// kernel, where the silence around them enters every point.
TEST(TapeInput, TheWaveRebuiltOnceGivesTheEdgesOfAWholeRebuild) {
    uint32_t noise = 12345;
    auto signal = [&](uint32_t rate, size_t length) {
        std::vector<float> samples(length);
        for (size_t i = 0; i < length; ++i) {
            noise = noise * 1103515245u + 12345u;
            const float hiss = float(int(noise >> 16 & 0x7FFF) - 0x4000) / float(0x4000) * 0.05f;
            const float step = (i / 7) % 2 ? 0.6f : -0.6f;
            const float tone = 0.4f * float(std::sin(2 * std::numbers::pi * 1700 * double(i) / rate));
            samples[i] = i < length / 2 ? step + hiss : tone + hiss;
        }
        return tape_audio(rate, samples);
    };
    // Factors 45 and 32 (any factor), 16, 12, 8, 4 and 1.
    for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u, 384000u}) {
        for (size_t length : {size_t(1), size_t(2), size_t(20), size_t(3000)}) {
            const TapeAudio a = signal(rate, length);
            const RebuiltWave wave(a.samples.data(), a.samples.size(), a.rate, a.peak);
            for (double hysteresis : {0.0, 0.01, 0.1, 0.37, 0.69, 0.95}) {
                const TapeEdges whole = comparator_edges(a, hysteresis), once = wave.edges(hysteresis);
                EXPECT_EQ(once.first_level, whole.first_level) << rate << " " << length << " " << hysteresis;
                EXPECT_EQ(once.samples, whole.samples);
                EXPECT_EQ(once.rate, whole.rate);
                EXPECT_EQ(once.times, whole.times) << rate << " " << length << " " << hysteresis;
                if (length == 3000 && hysteresis < 0.5) {
                    EXPECT_GE(whole.times.size(), 100u) << rate << " " << hysteresis;
                }
            }
        }
    }
}

}  // namespace
}  // namespace oric
