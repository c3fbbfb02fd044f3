// brisktone-check's judgement by the emulated Oric, through the real executable: the causes it
// names, the comparison with a TAP file, and margins that hold when the file is played at them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

// The exit status answers: the shell returns 0 only when sox was found and ran, and its version
// text is thrown away.
bool have_sox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// Each test gets a directory of its own, and the converter, sox and the checker all run inside it,
// so tests pass bare file names and cannot meet each other's files.
class EmulatedCheck : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    cli_result check(const std::vector<std::string>& args) { return run_checker(args, dir); }
    // Converts programs with options into dir/name.
    void convert(const std::vector<tap_program>& programs, std::vector<std::string> options, const std::string& name) {
        // The TAP keeps the whole output name: for "f16.wav" the input is "f16.wav.tap", beside
        // the wave made from it. The options come first, then input, then output; the vector is a
        // copy, so the caller's list stays as it was.
        write_file_bytes(dir + "/" + name + ".tap", tap_file(programs));
        options.push_back(name + ".tap");
        options.push_back(name);
        cli_result r = run_brisktone(options, dir);
        // ASSERT_EQ returns from this helper alone, which is why it must be void; the calling test
        // still runs on.
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void sox(const std::string& args) {
        // Unlike dir, args goes to the shell unquoted, so that it splits into words; it must hold
        // no character special to the shell.
        std::string command = "cd " + shell_quote(dir) + " && sox -V1 " + args + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string dir;
};

// The tests rely on these values: the verdicts quote the name GAME, and the changed byte at index
// 1000 needs both the start $0600 and a length above 1000.
const std::vector<tap_program> game = {{0x0600, varied_bytes(2500, 11), "GAME", 0x80, 0xC7, 0}};

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST_F(EmulatedCheck, NamesTheCauseAUserCanActOn) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    convert(game, {}, "f16.wav");
    convert(game, {"-s"}, "standard.wav");
    struct chain {
        const char* what;
        std::string sox_args;  // from the converter's file to out.*
        const char* file;
        const char* says;      // in the verdict
        bool speed_named;      // "the player runs ..." said at all
    };
    for (const chain& c : std::vector<chain>{
             {"F16 1.5% fast", "f16.wav -b 16 out.wav speed 1.015 rate 44100", "out.wav",
              "the ROM misreads its first loader stage: ", true},
             {"standard speed 3% fast", "standard.wav -b 16 out.wav speed 1.03 rate 44100", "out.wav",
              "in program 1 GAME, the loader read a 7 where an 8 was sent: the player runs about 3.0% fast.", true},
             {"22.05 kHz", "f16.wav out.wav rate 22050", "out.wav",
              "the file's sample rate, 22050 Hz, is below 44.1 kHz and too coarse for the pulses", false},
             {"MP3 at 64 kbit/s", "f16.wav -C 64 out.mp3", "out.mp3",
              "rather than all shifted: a lossy codec (MP3, Ogg), a filter or a sound effect smears the pulses", false},
         }) {
        sox(c.sox_args);
        cli_result r = check({c.file});
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
        EXPECT_TRUE(has(r.output, "verdict: WILL NOT LOAD. At ")) << c.what << "\n" << r.output;
        EXPECT_TRUE(has(r.output, c.says)) << c.what << "\n" << r.output;
        EXPECT_EQ(has(r.output, "the player runs"), c.speed_named) << c.what << "\n" << r.output;
        EXPECT_EQ(has(r.output, "The player runs"), c.speed_named) << c.what << "\n" << r.output;
    }
}

TEST_F(EmulatedCheck, ComparesWhatLoadsWithTheTap) {
    convert(game, {}, "game.wav");
    write_file_bytes(dir + "/same.tap", tap_file(game));
    std::vector<tap_program> changed = game;
    // Flipping one bit makes the byte differ whatever varied_bytes put there, and leaves the
    // length alone.
    changed[0].data[1000] ^= 0x10;
    write_file_bytes(dir + "/other.tap", tap_file(changed));

    cli_result same = check({"--tap", "same.tap", "game.wav"});
    EXPECT_EQ(same.status, 0) << same.output;
    cli_result other = check({"--tap", "other.tap", "game.wav"});
    EXPECT_EQ(other.status, 1) << other.output;
    EXPECT_TRUE(has(other.output, "in program 1 GAME, ")) << other.output;
    EXPECT_TRUE(has(other.output, "what loaded is not the TAP's program ($09E8 holds $")) << other.output;  // $0600 + 1000
    // Status 2 sets an unreadable TAP apart from status 1, a judgement that went against the file.
    cli_result missing = check({"--tap", "none.tap", "game.wav"});
    EXPECT_EQ(missing.status, 2) << missing.output;
    EXPECT_TRUE(has(missing.output, "none.tap: cannot be read as a TAP file")) << missing.output;
}

// The margins printed, as fractions: slow, fast, hysteresis from, hysteresis up to.
bool margins_of(const std::string& report, double m[4]) {
    size_t at = report.find("Margins: every block loads, whatever the processor's phase, from ");
    if (at == std::string::npos) return false;
    // A result of 4 means that all four numbers were read; on false, some of m may be unset.
    return std::sscanf(report.c_str() + at,
                       "Margins: every block loads, whatever the processor's phase, from %lf%% slow to %lf%% fast, and with a "
                       "hysteresis from %lf%% up to %lf%%",
                       &m[0], &m[1], &m[2], &m[3]) == 4;
}

TEST_F(EmulatedCheck, MarginsHoldWhenTheFileIsPlayedAtThem) {
    for (const char* options : {"", "-s"}) {
        const std::string name = std::string(*options ? "standard" : "f16") + ".wav";
        convert(game, *options ? std::vector<std::string>{options} : std::vector<std::string>{}, name);
        cli_result r = check({name});
        ASSERT_EQ(r.status, 0) << r.output;
        double m[4];
        ASSERT_TRUE(margins_of(r.output, m)) << r.output;
        EXPECT_GT(m[0], 1.0) << r.output;  // the loader's classes leave some room either way
        EXPECT_GT(m[1], 0.0) << r.output;
        // Surely: it loads, and not only just. At each speed bound every block loads at every phase,
        // with no speed left to spare that way (so not surely); a step beyond, it does not, or only
        // just (on both ROMs' stand-ins, as the margins are found). At each hysteresis bound it
        // surely loads, the other bound leaving a range.
        enum outcome { fails, only_just, at_edge, surely };
        auto played = [&](const std::string& option, double value) {
            char text[32];
            std::snprintf(text, sizeof text, "%.4f", value);
            cli_result r = check({option, text, name});
            if (has(r.output, "  Result: loads, but only just: less than 0.1 point of speed to spare ")) return at_edge;
            if (r.status != 0) return has(r.output, "verdict: loads, but only just") ? only_just : fails;
            return surely;
        };
        EXPECT_EQ(played("--speed", 1 - m[0] / 100), at_edge) << name;
        EXPECT_LT(played("--speed", 1 - m[0] / 100 - 0.002), at_edge) << name;
        EXPECT_EQ(played("--speed", 1 + m[1] / 100), at_edge) << name;
        EXPECT_LT(played("--speed", 1 + m[1] / 100 + 0.002), at_edge) << name;
        EXPECT_EQ(played("--hysteresis", m[3]), surely) << name;
        if (m[3] < 94) {
            EXPECT_NE(played("--hysteresis", m[3] + 2), surely) << name;
        }
        EXPECT_EQ(played("--hysteresis", m[2]), surely) << name;
        if (m[2] >= 2) {
            EXPECT_NE(played("--hysteresis", m[2] - 2), surely) << name;
        }
    }
}

}  // namespace
