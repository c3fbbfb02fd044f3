// The waveform sampled again at another rate: its crossings stay where the input model puts the
// original's, so that a page playing at the device's rate plays the same tape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "conversions.h"
#include "oric/band_limited.h"
#include "oric/tape_input.h"
#include "support/tap_builder.h"

namespace oric {
namespace {

TEST(BandLimited, TheKernelPassesThroughEverySample) {
    EXPECT_DOUBLE_EQ(windowed_sinc(0), 1.0);
    for (int t = 1; t <= SINC_HALF_WIDTH + 1; ++t) {
        EXPECT_NEAR(windowed_sinc(t), 0, 1e-15) << t;
        EXPECT_NEAR(windowed_sinc(-t), 0, 1e-15) << -t;
    }
    EXPECT_DOUBLE_EQ(windowed_sinc(0.3), windowed_sinc(-0.3));
    EXPECT_GT(windowed_sinc(0.5), 0.6);
}

// The converter's F16 and standard-speed signals, rebuilt at each rate: the comparator's edges at
// the times of the 44.1 kHz file's, to a fraction of a microsecond.
TEST(BandLimited, EdgesStayWhereTheOriginalsAre) {
    const std::vector<uint8_t> tap = tap_file({{0x0500, varied_bytes(3000, 7), "RATE", 0x80, 0xC7}});
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-s"}}) {
        const std::vector<uint8_t> wav = convert_tap(tap, options);
        ASSERT_FALSE(wav.empty());
        TapeAudio original;
        std::string error;
        ASSERT_TRUE(parse_tape_wav(wav, original, error)) << error;
        const TapeEdges want = comparator_edges(original, 0.10);
        ASSERT_GT(want.times.size(), 10000u);
        for (uint32_t rate : {48000u, 96000u, 88200u, 44100u}) {
            const std::vector<float> rebuilt = resample(original.samples, 44100, rate);
            EXPECT_EQ(rebuilt.size(), (original.samples.size() * rate + 44099) / 44100);
            // The same threshold in level as the original's: the rebuilt waveform's peaks between
            // the samples are in the render's samples, where the original's never were.
            TapeAudio audio = tape_audio(rate, rebuilt);
            audio.peak = original.peak;
            const TapeEdges got = comparator_edges(audio, 0.10);
            const std::string what = std::to_string(rate) + " Hz " + (options.empty() ? "F16" : "-s");
            ASSERT_EQ(got.times.size(), want.times.size()) << what;
            double worst = 0;
            for (size_t i = 0; i < want.times.size(); ++i)
                worst = std::max(worst, std::fabs(got.times[i] / rate - want.times[i] / 44100) * 1e6);
            EXPECT_LT(worst, 0.3) << what << ": worst edge error in us";
        }
    }
}

// A ratio with too many phases for a table each: each output sample is the kernel's sum at its
// own time, to within the rounding of that time to 1/4096 of an input sample.
TEST(BandLimited, AnyRatioIsTheKernelsSumAtEachTime) {
    std::vector<float> x(2000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(((i * 7919) % 255) / 127.0 - 1);
    for (uint32_t rate : {47999u, 22051u}) {
        const std::vector<float> y = resample(x, 44100, rate);
        const double stretch = std::min(1.0, rate / 44100.0);
        for (size_t m : {0ul, 1ul, 777ul, y.size() / 2, y.size() - 1}) {
            const double t = double(m) * 44100 / rate;
            double sum = 0;
            for (size_t n = 0; n < x.size(); ++n) sum += x[n] * stretch * windowed_sinc((t - double(n)) * stretch);
            EXPECT_NEAR(y[m], sum, 2e-3) << rate << " Hz, sample " << m;
        }
    }
}

TEST(BandLimited, DownwardTheCutOffFollowsTheOutput) {
    // A tone at 15 kHz does not pass to 22050 Hz (it would alias to 7 kHz); one at 2 kHz does.
    auto tone = [](double hz) {
        std::vector<float> x(44100);
        for (size_t i = 0; i < x.size(); ++i) x[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / 44100));
        return x;
    };
    auto rms_middle = [](const std::vector<float>& y) {
        double sum = 0;
        for (size_t i = y.size() / 4; i < 3 * y.size() / 4; ++i) sum += double(y[i]) * y[i];
        return std::sqrt(sum / double(y.size() / 2));
    };
    EXPECT_LT(rms_middle(resample(tone(15000), 44100, 22050)), 0.01);
    EXPECT_NEAR(rms_middle(resample(tone(2000), 44100, 22050)), 0.5 / std::sqrt(2), 0.01);
    EXPECT_TRUE(resample({}, 44100, 48000).empty());
}

}  // namespace
}  // namespace oric
