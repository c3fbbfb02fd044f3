// The checker without the ROMs against the real ROMs' bench at every start phase, on our own WAV
// through a cassette's hiss (sox's white noise mixed in) and its wow: no "loads" the bench does
// not load at every phase, and no "will not load" where it loads at some. Their rows are printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "check/playing/start_phases.h"
#include "oric/tap_programs.h"
#include "oric/tape_input.h"
#include "support/cassette_damage.h"
#include "support/json_value.h"
#include "support/phase_bench.h"
#include "support/saved_tap.h"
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

// Wow speeds the tape up and slows it down: at 0.2% and more the first stage's 0s come near the
// ROM's limit, between the longest period both ROMs read as a 1 and the shortest ROM 1.0 reads as
// a 0, where the bench with the real ROMs loads at some phases only. Without the ROMs the stand-in
// cannot tell how the ROM reads such a bit: "may fail", its cause the bits at the limit, never
// "loads" and never "will not load" while the bench loads at some phase; with the ROMs the session
// decides. Every byte written to the TAP otherwise than the program holds it is listed. Each depth
// from three points of one cassette's wandering.
TEST_F(StandInDamage, WowThatPutsTheStageAtTheRomsLimitIsJudgedAsTheBenchLoadsIt) {
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    oric::TapeAudio own;
    std::string error;
    ASSERT_TRUE(oric::read_tape_wav(path("out.wav"), own, error)) << error;
    std::string table = "\nwow, from: alone (phases per ROM), exit | with the ROMs, exit | bench\n";
    size_t at_limit = 0;
    for (double depth : {0.001, 0.002, 0.003, 0.004, 0.005})
        for (double from : {0.0, 0.5, 1.3}) {
            const std::string what = "wow " + std::to_string(depth * 100).substr(0, 3) + "% from " + std::to_string(from).substr(0, 3) + " s";
            write_wav16(path("w.wav"), wowed(own.samples, 44100, depth, from), 44100);
            const std::vector<std::vector<size_t>> bench = bench_phases_loaded(path("w.wav"), want, false, roms);
            ASSERT_EQ(bench.size(), 2u) << what;
            const bool every = bench[0][0] == START_PHASES && bench[1][0] == START_PHASES;
            const bool some = bench[0][0] + bench[1][0] > 0;
            table += what + ":";
            for (bool with_roms : {false, true}) {
                std::vector<std::string> args = {"--json", "--jobs", "3", "--save-tap", "w.tap"};
                if (with_roms) args.insert(args.end(), {"--roms", roms});
                args.push_back("w.wav");
                const cli_result r = run_checker(args, dir);
                const json_value j = parse_json(r.output.substr(0, r.output.find('\n')));
                const std::string how = what + (with_roms ? ", with the ROMs" : ", alone");
                ASSERT_EQ(j["blocks"].items.size(), 1u) << how;
                const json_value& b = j["blocks"][0];
                const std::string verdict = b["verdict"].s;
                if (r.status == 0 || verdict == "loads") {
                    EXPECT_TRUE(every) << how << ": loads where the bench does not load at every phase";
                }
                if (some) {
                    EXPECT_NE(verdict, "will not load") << how << ": the bench loads it at some phases";
                }
                ASSERT_EQ(b["phases"].items.size(), 2u) << how;
                for (size_t rom = 0; rom < 2; ++rom) {
                    if (bench[rom][0] > 0) {
                        EXPECT_GT(b["phases"][rom]["loaded"].n, 0) << how << ", " << b["phases"][rom]["rom"].s << ": said to load at no phase";
                    }
                }
                if (verdict == "may fail" && b["cause"]["kind"].s == "ROM misreads") {
                    ++at_limit;
                    EXPECT_FALSE(with_roms) << how << ": the real ROMs read the stage themselves";
                    // The player's wandering speed, or its speed over the file where the timing measures one.
                    const std::string text = b["cause"]["text"].s;
                    const bool named = text.find("the player's speed wanders (a deck's wow or flutter) or a hum moves the signal, and puts bits of "
                                                 "the first loader stage at the ROM's limit") == 0 ||
                                       (text.find("bits of the first loader stage lie at the ROM's limit") == 0 &&
                                        text.find("the player runs about") != std::string::npos);
                    EXPECT_TRUE(named) << how << ": " << text;
                    for (const json_value& p : b["phases"].items) {
                        EXPECT_GT(p["loaded"].n, 0) << how << ", " << p["rom"].s;
                    }
                }
                EXPECT_EQ(unlisted_wrong_bytes(oric::read_tap(path("w.tap")), want, j["blocks"]), 0u) << how;
                std::string counts;
                for (const json_value& p : b["phases"].items) counts += (counts.empty() ? "" : ", ") + std::to_string(static_cast<int>(p["loaded"].n));
                table += " " + verdict + " (" + counts + "), exit " + std::to_string(r.status) + (with_roms ? " |" : " |");
            }
            table += " ROM 1.0 " + std::to_string(bench[0][0]) + ", ROM 1.1 " + std::to_string(bench[1][0]) + " of " +
                     std::to_string(START_PHASES) + "\n";
        }
    // The table reaches the band where the stand-in cannot tell: what this test is for.
    EXPECT_GT(at_limit, 0u);
    std::printf("%s", table.c_str());
}

}  // namespace
