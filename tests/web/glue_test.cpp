// The page's glue where it needs no browser: audio as browsers decode it, and JSON text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoded_audio.h"
#include "json_text.h"

namespace {

// An 8-bit sample as a browser decodes it: the negative half over 128, the positive half over
// positive_scale (128 in some browsers, 127 in Chromium).
float decoded(int byte, float positive_scale) {
    float v = static_cast<float>(byte - 128);
    return v / (v > 0 ? positive_scale : 128.0f);
}

TEST(DecodedAudio, EightBitSamplesComeBackOnTheReadersScale) {
    const std::vector<int> bytes = {48, 128, 208, 0, 1, 127, 129, 254, 255};
    for (float scale : {128.0f, 127.0f}) {
        std::vector<float> samples;
        for (int b : bytes) samples.push_back(decoded(b, scale));
        rescale_8_bit_samples(samples);
        ASSERT_EQ(samples.size(), bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ(samples[i], (static_cast<float>(bytes[i]) - 128.0f) / 128.0f) << "byte " << bytes[i] << ", scale " << scale;
    }
}

TEST(DecodedAudio, OtherAudioIsLeftAsItIs) {
    struct audio {
        const char* what;
        std::vector<float> samples;
    };
    for (const audio& a : {audio{"16-bit values", {0.5f, 0.3001f, -0.25f}},
                           audio{"one sample off the 8-bit grid", {0.625f, -0.625f, 0.01f}},
                           audio{"beyond full scale", {1.5f, 0.0f}}}) {
        std::vector<float> samples = a.samples;
        rescale_8_bit_samples(samples);
        EXPECT_EQ(samples, a.samples) << a.what;
    }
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
