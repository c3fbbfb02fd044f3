// The checker, without the ROMs, against the full bench on the real ROMs: for every playback chain
// of the calibration, on converter WAVs of three corpus programs at F16 and with -s, both must give
// the same verdict under the same model, and a file the checker passes loads on the bench at start
// phases spread over the ROM's polling loop as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "check/command_line/check_file.h"
#include "check/playing/start_phases.h"
#include "oric/full_bench.h"
#include "oric/oric_machine.h"
#include "oric/tap_programs.h"
#include "support/playback_chains.h"
#include "support/run_cli.h"

// Test names and messages show a chain by its name.
void PrintTo(const playback_chain& chain, std::ostream* out) { *out << chain.name; }

namespace {

const char* const PROGRAMS[] = {"rl.bas", "flappy", "combat"};
const char* const SPEED_OPTIONS[] = {"", "-s"};
// A file the checker passes is played on the bench at every eighth start phase too.
constexpr size_t SPREAD_PHASES_STEP = 8;

class CheckerAgreesWithTheBench : public testing::TestWithParam<playback_chain> {};

TEST_P(CheckerAgreesWithTheBench, OnEveryChain) {
    const playback_chain& chain = GetParam();
    const char* roms_dir = std::getenv("ORIC_ROMS");
    if (!roms_dir || !*roms_dir) GTEST_SKIP() << "ORIC_ROMS is not set: the bench's verdict needs the real ROMs";
    const std::vector<uint8_t> rom_10 = oric::read_rom(std::string(roms_dir) + "/basic10.rom");
    const std::vector<uint8_t> rom_11 = oric::read_rom(std::string(roms_dir) + "/basic11b.rom");
    ASSERT_FALSE(rom_10.empty() || rom_11.empty()) << "the ROMs in " << roms_dir;
    std::string missing;
    ASSERT_TRUE(sox_has_chain_formats(missing)) << "missing " << missing << " (scripts/install-deps.sh installs it)";
    const std::string corpus = std::string(BRISKTONE_SHARED_DIR) + "/corpus";
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus of TAP files in " << corpus;

    const std::string dir = make_temp_dir();
    for (const char* name : PROGRAMS) {
        const std::string tap_path = std::string(BRISKTONE_SHARED_DIR) + "/corpus/" + name + ".tap";
        const std::vector<oric::TapProgram> programs = oric::read_tap(tap_path);
        ASSERT_FALSE(programs.empty()) << "no " << tap_path;
        for (const char* speed : SPEED_OPTIONS) {
            std::vector<std::string> args;
            if (*speed) args.push_back(speed);
            args.push_back(tap_path);
            args.push_back("in.wav");
            cli_result converted = run_brisktone(args, dir);
            ASSERT_EQ(converted.status, 0) << converted.output;
            std::string error;
            const std::string played = apply_chain(chain, dir + "/in.wav", dir, error);
            ASSERT_FALSE(played.empty()) << error;

            oric::TapeAudio audio;
            ASSERT_TRUE(oric::read_tape_wav(played, audio, error)) << error;
            oric::FullBenchOptions bench;
            bench.expected = programs;
            std::string bench_says;
            for (const auto* rom : {&rom_10, &rom_11}) {
                const oric::FullBenchResult r = oric::run_full_bench(*rom, audio, bench);
                if (!r.failure.empty() && bench_says.empty())
                    bench_says = std::string(rom == &rom_10 ? "ROM 1.0: " : "ROM 1.1: ") + r.failure;
            }

            check_options options;
            options.programs = programs;
            options.margins = false;
            std::ostringstream report;
            const check_status status = check_file(played, options, report);
            EXPECT_NE(status, CHECK_UNREADABLE) << report.str();
            if (report.str().find("Result: this file may fail") != std::string::npos) {
                // Loads at some start phases only: so must the bench, over the same phases; the
                // search stops once it has seen both.
                EXPECT_EQ(status, CHECK_FAILS);
                size_t bench_loads = 0, bench_fails = 0;
                for (const auto* rom : {&rom_10, &rom_11})
                    for (size_t k = 0; k < START_PHASES && !(bench_loads && bench_fails); ++k) {
                        oric::FullBenchOptions at = bench;
                        at.tape_delay = phase_delay(k);
                        (oric::run_full_bench(*rom, audio, at).failure.empty() ? bench_loads : bench_fails)++;
                    }
                EXPECT_GT(bench_loads, 0u) << chain.name << ", " << name << (*speed ? " -s" : " F16") << "\n" << report.str();
                EXPECT_GT(bench_fails, 0u) << chain.name << ", " << name << (*speed ? " -s" : " F16") << "\n" << report.str();
                continue;
            }
            if (report.str().find("but only just, with no margin") != std::string::npos) {
                // Loads at every phase tried, with no margin: no sure load, yet the bench loads it.
                EXPECT_EQ(status, CHECK_FAILS);
                EXPECT_TRUE(bench_says.empty()) << chain.name << ", " << name << (*speed ? " -s" : " F16") << ": the bench fails ("
                                                << bench_says << "), the checker says\n" << report.str();
                continue;
            }
            if (status == CHECK_LOADS && bench_says.empty()) {
                // "Loads" must hold whatever the tape's start: the bench at phases spread over the
                // ROM's polling loop, on both ROMs.
                for (const auto* rom : {&rom_10, &rom_11})
                    for (size_t k = SPREAD_PHASES_STEP; k < START_PHASES && bench_says.empty(); k += SPREAD_PHASES_STEP) {
                        oric::FullBenchOptions at = bench;
                        at.tape_delay = phase_delay(k);
                        const oric::FullBenchResult r = oric::run_full_bench(*rom, audio, at);
                        if (!r.failure.empty())
                            bench_says = std::string(rom == &rom_10 ? "ROM 1.0" : "ROM 1.1") + ", start phase " +
                                         std::to_string(k + 1) + ": " + r.failure;
                    }
            }
            EXPECT_EQ(status == CHECK_LOADS, bench_says.empty())
                << chain.name << ", " << name << (*speed ? " -s" : " F16") << ": the bench "
                << (bench_says.empty() ? "loads" : "fails (" + bench_says + ")") << ", the checker says\n"
                << report.str();
        }
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Chains, CheckerAgreesWithTheBench, testing::ValuesIn(playback_chains()),
                         [](const testing::TestParamInfo<playback_chain>& info) { return info.param.name; });

}  // namespace
