// The checker without the ROMs against the real ROMs' bench at every start phase, on our own WAV
// of a BASIC program through a line out that carries mains hum (50 or 60 Hz with its third and
// fifth harmonics, sox's sines mixed in): the hum's slow swing holds the comparator at one level
// now and then, in a silence or across pulses. No "loads" the bench does not load at every phase,
// no ROM said to load at none where the bench loads at some (nor the other way), and margins the
// bench holds at every phase.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "check/playing/start_phases.h"
#include "oric/tap_programs.h"
#include "support/json_value.h"
#include "support/phase_bench.h"

namespace {

class StandInHum : public checker_test {
protected:
    void SetUp() override {
        checker_test::SetUp();
        const std::string tap = std::string(BRISKTONE_SOURCE_DIR) + "/examples/hello.tap";
        want = oric::read_tap(tap);
        for (const char* how : {"", "-s "}) {
            const cli_result r = run_shell("cd " + shell_quote(dir) + " && " + shell_quote(BRISKTONE_EXE) + " " + how + shell_quote(tap) +
                                           (*how ? " standard.wav" : " out.wav") + " 2>&1");
            ASSERT_EQ(r.status, 0) << r.output;
        }
    }
    std::vector<oric::TapProgram> want;
};

// Bench phases (ROM 1.0, ROM 1.1) at which every program loaded, at speed.
std::vector<size_t> bench_counts(const std::string& wav, const std::vector<oric::TapProgram>& want, const std::string& roms,
                                 double speed = 1.0) {
    const std::vector<std::vector<size_t>> b = bench_phases_loaded(wav, want, false, roms, speed);
    if (b.size() != 2) return {};
    return {b[0].back(), b[1].back()};
}

TEST_F(StandInHum, HumIsJudgedAsTheBenchLoadsIt) {
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    const struct {
        int hz;
        const char* volume;
        bool standard;  // the WAV converted with -s
    } rows[] = {{50, "0.1", false}, {50, "0.3", false}, {60, "0.1", false}, {60, "0.3", false}, {60, "0.2", true}};
    std::string table = "\nhum: alone verdict (phases per ROM), exit, margins | bench phases ROM 1.0, ROM 1.1\n";
    for (const auto& row : rows) {
        const std::string hz = std::to_string(row.hz), wav = "hum" + hz + "_" + row.volume + (row.standard ? "s" : "") + ".wav";
        const std::string what = hz + " Hz at " + row.volume + (row.standard ? ", -s" : "");
        const cli_result mix = run_shell("cd " + shell_quote(dir) + " && sox -n -r 44100 -b 16 hum.wav synth 3 sine " + hz + " sine " +
                                         std::to_string(3 * row.hz) + " sine " + std::to_string(5 * row.hz) + " remix 1-3 vol " +
                                         row.volume + " && sox -m " + (row.standard ? "standard.wav" : "out.wav") +
                                         " hum.wav -b 16 " + wav + " 2>&1");
        ASSERT_EQ(mix.status, 0) << mix.output;
        const std::vector<size_t> bench = bench_counts(dir + "/" + wav, want, roms);
        ASSERT_EQ(bench.size(), 2u) << what;
        const bool every = bench[0] == START_PHASES && bench[1] == START_PHASES;

        const cli_result r = run_checker({"--json", "--jobs", "6", wav}, dir);
        const json_value j = parse_json(r.output.substr(0, r.output.find('\n')));
        ASSERT_EQ(j["blocks"].items.size(), 1u) << what << ": " << r.output;
        const std::string verdict = j["blocks"][0]["verdict"].s;
        if (verdict == "loads") {
            EXPECT_TRUE(every) << what << ": 'loads' where the bench does not load at every phase";
        }
        if (r.status == 0) {
            EXPECT_TRUE(every) << what << ": exit 0 where the bench does not load at every phase";
        }
        // Each ROM is said to load at some phases where, and only where, the bench loads at some.
        std::vector<size_t> alone;
        for (const json_value& p : j["blocks"][0]["phases"].items) alone.push_back(static_cast<size_t>(p["loaded"].n));
        ASSERT_EQ(alone.size(), 2u) << what;
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(alone[k] > 0, bench[k] > 0) << what << ", ROM " << (k ? "1.1" : "1.0") << ": " << alone[k] << " phases, the bench "
                                                  << bench[k];
        }
        if (bench[0] > 0 && bench[1] > 0) {
            EXPECT_NE(verdict, "will not load") << what << ": the bench loads it at some phases on both ROMs";
        }
        std::string margins;
        if (j["margins"]["state"].s == "found") {
            // The margins found hold on the bench at every phase, at both ends.
            const double slow = j["margins"]["slow"].n, fast = j["margins"]["fast"].n;
            for (double speed : {1 - slow, 1 + fast}) {
                const std::vector<size_t> at = bench_counts(dir + "/" + wav, want, roms, speed);
                ASSERT_EQ(at.size(), 2u) << what;
                EXPECT_TRUE(at[0] == START_PHASES && at[1] == START_PHASES)
                    << what << ": the margins reach speed " << speed << ", where the bench loads at " << at[0] << " and " << at[1];
            }
            char text[64];
            std::snprintf(text, sizeof text, ", %.1f%% slow to %.1f%% fast", slow * 100, fast * 100);
            margins = text;
        }
        table += what + ": " + verdict + " (" + std::to_string(alone[0]) + ", " + std::to_string(alone[1]) + "), exit " +
                 std::to_string(r.status) + margins + " | " + std::to_string(bench[0]) + ", " +
                 std::to_string(bench[1]) + " of " + std::to_string(START_PHASES) + "\n";
    }
    std::printf("%s", table.c_str());
}

}  // namespace
