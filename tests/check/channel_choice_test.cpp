// Choosing the channel of a multichannel recording: the one that carries the tape signal, whatever
// the others hold (silence, a copy, noise or a steady tone louder than the signal), fed whole or
// block by block, and in real stereo files through brisktone-check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/channel_choice.h"
#include "check/checker_cli.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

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

// A steady sine tone: perfectly regular periods, all of one length.
std::vector<float> tone(double hz, float level) {
    std::vector<float> s(FRAMES);
    for (size_t i = 0; i < FRAMES; ++i) s[i] = level * static_cast<float>(std::sin(2 * M_PI * hz * double(i) / RATE));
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
             {"signal, louder 3 kHz tone", {signal, tone(3000, 0.9f)}, 0, false},
             {"louder 8 kHz tone, signal", {tone(8000, 0.9f), signal}, 1, false},
             {"louder 1 kHz tone, signal", {tone(1000, 0.9f), signal}, 1, false},
             {"signal, louder 50 Hz hum", {signal, tone(50, 0.9f)}, 0, false},
             {"tone, silence: the louder", {silence, tone(3000, 0.2f)}, 1, false},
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

bool have_sox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// Real stereo files, the converter's WAV of a small program on one side and a tone, hum or noise
// near full scale on the other (the signal at 0.4 of its level), made by sox and checked by
// brisktone-check: the side that carries the signal is read, and the program loads.
TEST(ChannelChoiceOfAFile, ReadsTheSideThatCarriesTheTape) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    const std::string dir = make_temp_dir();
    cli_result converted = convert_in(dir, tap_file({{0x0500, varied_bytes(300, 7), "ONE", 0x80, 0xC7, 0}}), {});
    ASSERT_EQ(converted.status, 0) << converted.output;
    auto sox = [&](const std::string& args) {
        std::string command = "cd " + shell_quote(dir) + " && sox -V1 " + args + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    // Each other side as long as the signal.
    for (const char* other : {"3000", "8000", "1000", "50"})
        sox("-n -r 44100 -b 16 " + std::string(other) + ".wav synth $(soxi -D out.wav) sine " + other + " vol 0.95");
    sox("-n -r 44100 -b 16 noise.wav synth $(soxi -D out.wav) whitenoise vol 0.95");
    const std::string left = "2 channels (channel 1, left, which reads best, is used)";
    const std::string right = "2 channels (channel 2, right, which reads best, is used)";
    struct stereo {
        const char* file;
        const char* inputs;   // what sox makes the file of
        const char* effects;  // and how
        std::string says;     // empty: either channel will do
    };
    for (const stereo& s : std::vector<stereo>{
             {"tape_3k.wav", "-M -v 0.4 out.wav 3000.wav", "", left},
             {"3k_tape.wav", "-M 3000.wav -v 0.4 out.wav", "", right},
             {"8k_tape.wav", "-M 8000.wav -v 0.4 out.wav", "", right},
             {"1k_tape.wav", "-M 1000.wav -v 0.4 out.wav", "", right},
             {"tape_hum.wav", "-M -v 0.4 out.wav 50.wav", "", left},
             {"noise_tape.wav", "-M noise.wav -v 0.4 out.wav", "", right},
             {"same.wav", "out.wav", "remix 1 1", "2 identical channels (read as one)"},
             {"inverted.wav", "out.wav", "remix 1 1v-1", ""},
         }) {
        sox(std::string(s.inputs) + " -b 16 " + s.file + " " + s.effects);
        cli_result r = run_checker({s.file}, dir);
        EXPECT_EQ(r.status, 0) << s.file << "\n" << r.output;
        EXPECT_NE(r.output.find(s.says.empty() ? std::string(" channels (") : s.says), std::string::npos) << s.file << "\n" << r.output;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
