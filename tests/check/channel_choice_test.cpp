// Choosing the channel of a multichannel recording: the one that carries the tape signal, whatever
// the others hold (silence, a copy, noise louder than the signal), fed whole or block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/channel_choice.h"

namespace {

constexpr int RATE = 44100;
constexpr size_t FRAMES = RATE / 2;

// A tape-like signal: one pulse per period of 3 to 9 samples (the loader's classes), periods
// drawn from a fixed sequence, the pulse as the converter writes it (1 low, 2 high, then low).
std::vector<float> tape_signal(float level) {
    std::vector<float> s;
    uint32_t state = 12345;
    while (s.size() < FRAMES) {
        state = state * 1103515245u + 12345u;
        int period = 3 + static_cast<int>((state >> 16) % 7);
        for (int i = 0; i < period; ++i) s.push_back(i == 1 || i == 2 ? level : -level);
    }
    s.resize(FRAMES);
    return s;
}

std::vector<float> white_noise(float level) {
    std::vector<float> s(FRAMES);
    uint32_t state = 777;
    for (float& x : s) {
        state = state * 1664525u + 1013904223u;
        x = level * (static_cast<float>(state >> 8) / float(1u << 24) * 2 - 1);
    }
    return s;
}

std::vector<float> scaled(std::vector<float> s, float by) {
    for (float& x : s) x *= by;
    return s;
}

std::vector<float> interleave(const std::vector<std::vector<float>>& channels) {
    std::vector<float> all;
    for (size_t i = 0; i < FRAMES; ++i)
        for (const auto& c : channels) all.push_back(c[i]);
    return all;
}

TEST(ChannelChoice, TakesTheChannelThatCarriesTheSignal) {
    const std::vector<float> signal = tape_signal(0.5f), silence(FRAMES, 0.0f);
    struct recording_case {
        const char* what;
        std::vector<std::vector<float>> channels;
        int channel;     // -1: either
        bool identical;
    };
    for (const recording_case& r : std::vector<recording_case>{
             {"signal, silence", {signal, silence}, 0, false},
             {"silence, signal", {silence, signal}, 1, false},
             {"louder noise, signal", {white_noise(0.9f), signal}, 1, false},
             {"signal, louder noise", {signal, white_noise(0.9f)}, 0, false},
             {"faint noise, signal", {white_noise(0.0005f), signal}, 1, false},
             {"signal, inverted signal", {signal, scaled(signal, -1)}, -1, false},
             {"quiet copy, signal", {scaled(signal, 0.1f), signal}, 1, false},
             {"the same twice", {signal, signal}, 0, true},
             {"noise, silence, signal", {white_noise(0.9f), silence, signal}, 2, false},
             {"noise, silence: the louder", {silence, white_noise(0.2f)}, 1, false},
         }) {
        const std::vector<float> all = interleave(r.channels);
        const int n = static_cast<int>(r.channels.size());
        channel_choice whole = choose_channel(all.data(), FRAMES, n, RATE);
        if (r.channel >= 0) {
            EXPECT_EQ(whole.channel, r.channel) << r.what;
        }
        EXPECT_EQ(whole.identical, r.identical) << r.what;
        // Block by block, in blocks that split frames at odd places, the same choice.
        channel_judge judge(n, RATE);
        for (size_t at = 0; at < FRAMES; at += 1237) judge.add(all.data() + at * size_t(n), std::min<size_t>(1237, FRAMES - at));
        EXPECT_EQ(judge.choice().channel, whole.channel) << r.what;
        EXPECT_EQ(judge.choice().identical, whole.identical) << r.what;
    }
}

TEST(ChannelChoice, AMonoRecordingIsItsOnlyChannel) {
    const std::vector<float> signal = tape_signal(0.5f);
    channel_choice c = choose_channel(signal.data(), FRAMES, 1, RATE);
    EXPECT_EQ(c.channel, 0);
    EXPECT_FALSE(c.identical);
}

}  // namespace
