// Converter WAVs through real playback chains made with sox, played on the real ROMs under the
// default analog model: which chains still load. The expected table is the calibration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "conversions.h"
#include "oric/full_bench.h"
#include "oric/tap_programs.h"
#include "support/playback_chains.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

// Test names and messages show a chain by its name.
void PrintTo(const playback_chain& chain, std::ostream* out) { *out << chain.name; }

namespace oric {
namespace {

struct Rom {
    const char* name;
    std::vector<uint8_t> image;
};

// The two ROM images from ORIC_ROMS, empty when it is not set.
std::vector<Rom> roms_from_environment() {
    const char* dir = std::getenv("ORIC_ROMS");
    if (!dir || !*dir) return {};
    return {{"1.0", read_rom(std::string(dir) + "/basic10.rom")}, {"1.1", read_rom(std::string(dir) + "/basic11b.rom")}};
}

// A small BASIC program, a 16K machine-code game, and a game of three parts whose BASIC part
// CLOADs the others (on ROM 1.0, which stops a program at CLOAD, the user types CLOAD"" for each
// part of a file converted with -p).
const char* const PROGRAMS[] = {"rl.bas", "flappy", "OricKong_en"};
const char* const SPEED_OPTIONS[] = {"", "-s"};

// For each chain: for each program above, at F16 then with -s, on ROM 1.0 then 1.1, L where every
// program loads, matches and starts, - where it does not. Measured on the full bench.
const std::map<std::string, std::string> EXPECTED = {
    {"rate_48k_v", "LLLL LLLL LLLL"},
    {"rate_48k_q", "LLLL LLLL LLLL"},
    {"rate_96k_v", "LLLL LLLL LLLL"},
    {"rate_96k_q", "LLLL LLLL LLLL"},
    {"rate_32k_v", "---- ---- ----"},
    {"rate_32k_q", "---- ---- ----"},
    {"rate_22k_v", "---- ---- ----"},
    {"rate_22k_q", "---- ---- ----"},
    {"speed_0_97", "LLLL LLLL LLLL"},
    {"speed_1_01", "--LL --LL --L-"},
    {"lowpass_12k", "-L-L ---- ----"},
    {"lowpass_8k", "---- ---- ----"},
    {"highpass_100", "--LL --LL --LL"},
    {"highpass_1k", "---- ---- ----"},
    {"gain_minus_30", "LLLL LLLL LLLL"},
    {"gain_plus_12_clipped", "LLLL LLLL LLLL"},
    {"inverted", "LLLL LLLL LLLL"},
    {"dc_shifted", "LLLL LLLL LLLL"},
    {"mp3_320", "LLLL -LLL LLLL"},
    {"mp3_128", "---- ---- ----"},
    {"mp3_64", "---- ---- ----"},
    {"vorbis_q8", "LLLL LLLL LLLL"},
    {"vorbis_q3", "---- ---- ----"},
};

class Calibration : public testing::TestWithParam<playback_chain> {};

TEST_P(Calibration, LoadsAsMeasured) {
    const playback_chain& chain = GetParam();
    const std::vector<Rom> roms = roms_from_environment();
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the calibration needs the real ROMs";
    for (const Rom& rom : roms) ASSERT_FALSE(rom.image.empty()) << "ROM " << rom.name << " in " << std::getenv("ORIC_ROMS");
    std::string missing;
    ASSERT_TRUE(sox_has_chain_formats(missing)) << "missing " << missing << " (scripts/install-deps.sh installs it)";
    const auto expected = EXPECTED.find(chain.name);
    ASSERT_NE(expected, EXPECTED.end()) << "no expected row for " << chain.name;

    const std::string dir = make_temp_dir();
    std::string measured;
    for (const char* name : PROGRAMS) {
        const std::string path = shared_dir() + "/corpus/" + name + ".tap";
        const std::vector<uint8_t> tap = read_bytes(path);
        ASSERT_FALSE(tap.empty()) << "no " << path;
        if (!measured.empty()) measured += ' ';
        for (const char* speed : SPEED_OPTIONS) {
            for (const Rom& rom : roms) {
                FullBenchOptions bench;
                bench.expected = parse_tap(tap);
                std::vector<std::string> options;
                if (*speed) options.push_back(speed);
                if (std::string(name) == "OricKong_en" && std::string(rom.name) == "1.0") {
                    options.push_back("-p");
                    bench.cload_each = true;
                }
                const std::vector<uint8_t> wav = convert_tap(tap, options);
                ASSERT_FALSE(wav.empty()) << name;
                write_file_bytes(dir + "/in.wav", wav);
                std::string error;
                const std::string played = apply_chain(chain, dir + "/in.wav", dir, error);
                ASSERT_FALSE(played.empty()) << error;
                TapeAudio audio;
                ASSERT_TRUE(read_tape_wav(played, audio, error)) << error;
                const FullBenchResult r = run_full_bench(rom.image, audio, bench);
                measured += r.failure.empty() ? 'L' : '-';
                const size_t at = measured.size() - 1;
                EXPECT_EQ(measured[at], expected->second[at])
                    << chain.name << ", " << name << (*speed ? " -s" : " F16") << " on ROM " << rom.name << ": "
                    << (r.failure.empty() ? "loads" : r.failure);
            }
        }
    }
    EXPECT_EQ(measured, expected->second) << chain.name;
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Chains, Calibration, testing::ValuesIn(playback_chains()),
                         [](const testing::TestParamInfo<playback_chain>& info) { return info.param.name; });

::tap_program machine_code(uint16_t start, size_t size, uint32_t seed) {
    ::tap_program p;
    p.start = start;
    p.data = varied_bytes(size, seed);
    p.name = "MC";
    p.autorun = 0xC7;
    return p;
}

// Resampled with sox's best quality, a file stands the speeds the original stands: the rebuilt
// waveform puts every crossing where the original's would be.
TEST(Resampled, StandsTheOriginalsSpeedBand) {
    const std::vector<Rom> roms = roms_from_environment();
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the speed band needs the real ROMs";
    const std::vector<uint8_t> tap = tap_file({machine_code(0x0600, 1500, 6)});
    const struct {
        std::vector<std::string> options;
        double speed;
        bool loads;
    } table[] = {{{}, 0.95, true},     {{}, 1.0025, true},   {{"-s"}, 0.95, true},   {{"-s"}, 1.01, true},
                 {{}, 0.92, false},    {{}, 1.0075, false},  {{"-s"}, 0.92, false},  {{"-s"}, 1.02, false}};
    const std::string dir = make_temp_dir();
    for (const char* rate : {"rate_48k_v", "rate_96k_v"}) {
        for (const auto& row : table) {
            write_file_bytes(dir + "/in.wav", convert_tap(tap, row.options));
            std::string error;
            const std::string played = apply_chain(playback_chain_named(rate), dir + "/in.wav", dir, error);
            ASSERT_FALSE(played.empty()) << error;
            TapeAudio audio;
            ASSERT_TRUE(read_tape_wav(played, audio, error)) << error;
            FullBenchOptions options;
            options.expected = parse_tap(tap);
            options.analog.speed = row.speed;
            for (const Rom& rom : roms) {
                const FullBenchResult r = run_full_bench(rom.image, audio, options);
                EXPECT_EQ(r.failure.empty(), row.loads) << rate << (row.options.empty() ? " F16" : " -s") << " at speed "
                                                        << row.speed << " on ROM " << rom.name << ": " << r.failure;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace oric
