// WAV files as the tape input reads them, and the tape's timeline at nominal and other speeds.
#include <gtest/gtest.h>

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

TEST(TapeInput, ReadsEightAndSixteenBitPcmAgainstTheMiddleLevel) {
    TapeAudio a;
    std::string error;
    ASSERT_TRUE(parse_tape_wav(wav(44100, 1, 8, {48, 208, 128, 129, 127}), a, error)) << error;
    EXPECT_EQ(a.rate, 44100u);
    EXPECT_EQ(a.high, (std::vector<uint8_t>{0, 1, 0, 1, 0}));
    // 16-bit stereo: the first channel of each frame (-300, +300, 0), the second ignored.
    ASSERT_TRUE(parse_tape_wav(wav(4800, 2, 16, {0xD4, 0xFE, 0xFF, 0x7F, 0x2C, 0x01, 0x00, 0x80, 0, 0, 0xFF, 0x7F}), a, error));
    EXPECT_EQ(a.rate, 4800u);
    EXPECT_EQ(a.high, (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_FALSE(parse_tape_wav(wav(44100, 1, 24, {0, 0, 0}), a, error));
    EXPECT_FALSE(parse_tape_wav({'R', 'I', 'F', 'F'}, a, error));
}

TEST(TapeInput, PlaysEachSampleAtItsTimeScaledBySpeed) {
    TapeAudio a;
    a.rate = 44100;
    a.high = {0, 1, 1, 0, 0, 0, 0, 0, 0, 1};  // edges at samples 1, 3 and 9
    const struct {
        double speed;
        std::vector<uint64_t> edges;  // cycles at which the level changes
    } table[] = {{1.0, {23, 69, 205}}, {1.02, {23, 67, 201}}, {0.5, {46, 137, 409}}};
    for (const auto& row : table) {
        TapeTimeline tape(a, row.speed);
        std::vector<uint64_t> edges;
        bool level = tape.level();
        while (!tape.finished()) {
            tape.advance();
            if (tape.level() != level) {
                level = tape.level();
                edges.push_back(tape.position());
            }
        }
        EXPECT_EQ(edges, row.edges) << row.speed;
        tape.seek_sample(3);
        EXPECT_FALSE(tape.level());
        tape.seek_sample(2);
        EXPECT_TRUE(tape.level());
    }
}

}  // namespace
}  // namespace oric
