// The page's glue where it needs no browser: audio as browsers decode it, and JSON text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoded_audio.h"
#include "json_text.h"

namespace {

// An integer sample as a browser decodes it: the negative half over full, the positive half over
// positive_scale (full in some browsers, full - 1 in Chromium).
float decoded(int value, float full, float positive_scale) {
    float v = static_cast<float>(value);
    return v / (v > 0 ? positive_scale : full);
}

TEST(DecodedAudio, IntegerSamplesComeBackOnTheReadersScale) {
    struct grid {
        float full;
        std::vector<int> values;
    };
    for (const grid& g : {grid{128.0f, {-80, 0, 80, -128, -127, -1, 1, 126, 127}},
                          grid{32768.0f, {-32768, -32767, -1, 0, 1, 2, 255, 12345, 32766, 32767}}}) {
        for (float scale : {g.full, g.full - 1}) {
            std::vector<std::vector<float>> channels(1);
            std::vector<float>& samples = channels[0];
            for (int v : g.values) samples.push_back(decoded(v, g.full, scale));
            rescale_integer_samples(channels);
            ASSERT_EQ(samples.size(), g.values.size());
            for (size_t i = 0; i < g.values.size(); ++i)
                EXPECT_EQ(samples[i], static_cast<float>(g.values[i]) / g.full)
                    << "value " << g.values[i] << " of " << g.full << ", positive scale " << scale;
        }
    }
}

TEST(DecodedAudio, OtherAudioIsLeftAsItIs) {
    struct audio {
        const char* what;
        std::vector<float> samples;
    };
    for (const audio& a : {audio{"values on no integer grid", {0.5f, 0.3001f, -0.25f}},
                           audio{"one sample off the 8- and 16-bit grids", {0.625f, -0.625f, 0.01f}},
                           audio{"beyond full scale", {1.5f, 0.0f}}}) {
        std::vector<std::vector<float>> channels = {a.samples, {0.5f}};
        rescale_integer_samples(channels);
        EXPECT_EQ(channels[0], a.samples) << a.what;
    }
}

// One scale for the whole recording: 32766 over 32767 is, as a float, 32767 over 32768, and only
// the other channel's samples tell which it is.
TEST(DecodedAudio, EveryChannelTakesTheRecordingsScale) {
    const float chromium = 32767.0f;
    std::vector<std::vector<float>> channels = {{decoded(32766, 32768.0f, chromium), decoded(-5, 32768.0f, chromium)},
                                                {decoded(12345, 32768.0f, chromium), decoded(-32768, 32768.0f, chromium)}};
    rescale_integer_samples(channels);
    EXPECT_EQ(channels, (std::vector<std::vector<float>>{{32766.0f / 32768, -5.0f / 32768},
                                                         {12345.0f / 32768, -1.0f}}));
}

// Fed a block at a time, as the page's worker hands the recording over: the scale is the whole
// recording's, so a block far on that leaves the grid leaves every sample as it is.
TEST(DecodedAudio, TheScaleOfARecordingFedInBlocks) {
    const float chromium = 32767.0f;
    const std::vector<float> first = {decoded(32766, 32768.0f, chromium), decoded(-5, 32768.0f, chromium)};
    const std::vector<float> second = {decoded(12345, 32768.0f, chromium), decoded(-32768, 32768.0f, chromium)};
    integer_scale scale;
    scale.add(first.data(), first.size());
    scale.add(second.data(), second.size());
    EXPECT_EQ(scale.rescaled(first[0]), 32766.0f / 32768);
    EXPECT_EQ(scale.rescaled(second[0]), 12345.0f / 32768);
    const float off_grid = 0.3001f;
    scale.add(&off_grid, 1);
    EXPECT_EQ(scale.rescaled(first[0]), first[0]);
    EXPECT_EQ(scale.rescaled(second[0]), second[0]);
}

TEST(JsonText, QuotesEscapesAndBytes) {
    struct text_case {
        std::string text;
        std::string json;
    };
    for (const text_case& c : {text_case{"", "\"\""}, text_case{"main", "\"main\""},
                               text_case{" Loader_en", "\" Loader_en\""}, text_case{"a\"b\\c", "\"a\\\"b\\\\c\""},
                               text_case{"\x01\x7F\xE9", "\"\\u0001\\u007F\\u00E9\""}})
        EXPECT_EQ(json_string(c.text), c.json) << c.text;
}

}  // namespace
