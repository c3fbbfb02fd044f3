// The checker without the ROMs against the real ROMs' bench at every start phase, on our own WAV
// through a cassette's hiss (sox's white noise mixed in): no "loads" the bench does not load at
// every phase, and no "will not load" where it loads at some. Its rows are printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "check/playing/start_phases.h"
#include "oric/tap_programs.h"
#include "support/json_value.h"
#include "support/phase_bench.h"
#include "support/tap_builder.h"

namespace {

class StandInDamage : public checker_test {
protected:
    void SetUp() override {
        checker_test::SetUp();
        ASSERT_EQ(convert_in(dir, tap_file(TAP), {}).status, 0);
        want = oric::parse_tap(tap_file(TAP));
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // The block's verdict and the phases each ROM loaded it at, by the checker (with the ROMs or not).
    struct judged {
        std::string verdict;
        std::vector<size_t> loaded;  // ROM 1.0, ROM 1.1
    };
    judged check(const std::string& wav, bool with_roms) {
        std::vector<std::string> args = {"--json", "--jobs", "6"};
        if (with_roms) args.insert(args.end(), {"--roms", roms});
        args.push_back(wav);
        const cli_result r = run_checker(args, dir);
        const json_value j = parse_json(r.output.substr(0, r.output.find('\n')));
        judged out;
        if (j["blocks"].items.size() != 1) return {"blocks: " + std::to_string(j["blocks"].items.size()), {}};
        out.verdict = j["blocks"][0]["verdict"].s;
        for (const json_value& p : j["blocks"][0]["phases"].items) out.loaded.push_back(static_cast<size_t>(p["loaded"].n));
        return out;
    }

    // Holds the checker to the bench on wav; what is its row's name. Returns the row.
    std::string hold_to_bench(const std::string& wav, const std::string& what) {
        const std::vector<std::vector<size_t>> bench = bench_phases_loaded(path(wav), want, false, roms);
        EXPECT_EQ(bench.size(), 2u) << what;
        if (bench.size() != 2) return what + ": no bench\n";
        const bool every = bench[0][0] == START_PHASES && bench[1][0] == START_PHASES;
        const bool some = bench[0][0] > 0 || bench[1][0] > 0;
        const judged alone = check(wav, false), with_roms = check(wav, true);
        for (const judged* j : {&alone, &with_roms}) {
            const std::string how = what + (j == &alone ? ", alone" : ", with the ROMs");
            if (j->verdict == "loads") {
                EXPECT_TRUE(every) << how << ": loads where the bench does not load at every phase";
            }
            if (some) {
                EXPECT_NE(j->verdict, "will not load") << how << ": the bench loads it at some phases";
            }
        }
        // No ROM is said to load at some phases what it loads at none.
        EXPECT_EQ(alone.loaded.size(), 2u) << what;
        for (size_t r = 0; r < alone.loaded.size() && r < 2; ++r) {
            if (bench[r][0] == 0) {
                EXPECT_EQ(alone.loaded[r], 0u) << what << ", alone, ROM " << (r ? "1.1" : "1.0");
            }
        }
        auto counts = [](const judged& j) {
            std::string s;
            for (size_t n : j.loaded) s += (s.empty() ? "" : ", ") + std::to_string(n);
            return j.verdict + " (" + s + ")";
        };
        return what + ": " + counts(alone) + " | " + counts(with_roms) + " | ROM 1.0 " + std::to_string(bench[0][0]) + ", ROM 1.1 " +
               std::to_string(bench[1][0]) + " of " + std::to_string(START_PHASES) + "\n";
    }

    static inline const std::vector<tap_program> TAP = {{0x0600, varied_bytes(150, 6), "DAMAGE", 0x80, 0xC7, 0}};
    std::vector<oric::TapProgram> want;
};

// Hiss is noise on the signal: in the silences it makes stray pulses that the ROM's hunt for its
// sync and the loader's wait for its gap pass over, each met at one phase or another. Levels of
// sox's white noise against our WAV's peak (0.625), each from three points of one repeatable noise.
TEST_F(StandInDamage, HissIsJudgedAsTheBenchLoadsIt) {
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    ASSERT_EQ(run_shell("cd " + shell_quote(dir) + " && sox -R -n -r 44100 -c 1 -b 16 noise.wav synth 20 whitenoise 2>&1").status, 0);
    std::string table = "\nhiss level, noise from: alone (phases per ROM) | with the ROMs | bench\n";
    for (const char* level : {"0.03", "0.06", "0.09"})
        for (const char* from : {"0", "7", "13"}) {
            const std::string wav = std::string("h") + level + "_" + from + ".wav";
            const cli_result mix = run_shell("cd " + shell_quote(dir) + " && sox noise.wav -p trim " + from + " 1.31 vol " + level +
                                             " | sox -m -v 1 out.wav -v 1 - -b 16 " + wav + " 2>&1");
            ASSERT_EQ(mix.status, 0) << mix.output;
            table += hold_to_bench(wav, std::string("hiss ") + level + " from " + from + " s");
        }
    std::printf("%s", table.c_str());
}

}  // namespace
