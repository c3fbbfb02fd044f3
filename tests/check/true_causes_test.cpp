// brisktone-check on files made by real tools, as a user runs it: what decides the verdict, and the
// cause each failure is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "check/checker_cli.h"
#include "check/judging/period_timing.h"
#include "check/tape_reading/period_classes.h"
#include "oric/full_bench.h"
#include "oric/oric_machine.h"
#include "oric/tap_programs.h"
#include "oric/tape_input.h"
#include "support/json_value.h"
#include "support/phase_bench.h"
#include "support/reshaped_tape.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

TEST(PeriodTiming, ASpeedNeedsTheLengthToAgreeWithThePeriods) {
    // Most periods 2% long; a few long ones far shorter, which the median and the spread pass over
    // but the total length does not.
    std::vector<period_sample> periods(1000, period_sample{3, static_cast<float>(3 * SAMPLE_US * 1.02)});
    timing_view whole = view_of(periods, median_stretch(periods), false);
    EXPECT_TRUE(whole.shifted);
    EXPECT_NEAR(whole.length_stretch, 0.02, 1e-4);
    periods.insert(periods.end(), 40, period_sample{9, static_cast<float>(9 * SAMPLE_US * 0.7)});
    timing_view uneven = view_of(periods, median_stretch(periods), false);
    EXPECT_LT(uneven.spread, SMEARED_SPREAD);
    EXPECT_FALSE(uneven.shifted);
    EXPECT_EQ(cause_of(uneven, 44100, 1, 0).find("the player runs"), std::string::npos) << cause_of(uneven, 44100, 1, 0);
    EXPECT_EQ(cause_of(whole, 44100, 1, 0), "the player runs about 2.0% slow");
    // Edges on a coarser grid are no speed either, however the periods lie.
    EXPECT_FALSE(view_of(std::vector<period_sample>(1000, periods[0]), 0.02, true).shifted);
}

// A BASIC program at $0501 of four lines: CLS, then three PRINTs of a string (116 bytes).
std::vector<unsigned char> basic_hello() {
    constexpr unsigned char CLS = 0x94, PRINT = 0xBA;
    const std::string texts[] = {"\"HELLO FROM BRISKTONE!\"", "\"THIS PROGRAM LOADED IN A FLASH.\"",
                                 "\"================================\""};
    std::vector<std::vector<unsigned char>> lines = {{CLS}};
    for (const std::string& t : texts) {
        lines.push_back({PRINT});
        lines.back().insert(lines.back().end(), t.begin(), t.end());
    }
    std::vector<unsigned char> program;
    int number = 10;
    for (const auto& tokens : lines) {
        const size_t link = 0x0501 + program.size() + 2 + 2 + tokens.size() + 1;  // the next line's address
        program.insert(program.end(), {static_cast<unsigned char>(link), static_cast<unsigned char>(link >> 8),
                                       static_cast<unsigned char>(number), 0});
        program.insert(program.end(), tokens.begin(), tokens.end());
        program.push_back(0);
        number += 10;
    }
    program.insert(program.end(), {0, 0});
    return program;
}

bool have(const char* tool) { return std::system((std::string(tool) + " --version >/dev/null 2>&1").c_str()) == 0; }

class TrueCauses : public testing::Test {
protected:
    void SetUp() override {
        if (!have("sox")) GTEST_SKIP() << "sox is needed (scripts/install-deps.sh test installs it)";
        dir = make_temp_dir();
        cli_result r = convert_in(dir, tap_file(programs), {});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Runs sox in dir with its arguments (out.wav is the converter's file).
    void sox(const std::string& args) { ASSERT_EQ(std::system(("cd '" + dir + "' && sox -V1 " + args).c_str()), 0) << args; }
    cli_result check(const std::vector<std::string>& args) { return run_checker(args, dir); }

    const std::vector<tap_program> programs = {{0x0500, varied_bytes(1500, 3), "ONE", 0x80, 0xC7, 0}};
    // A short BASIC program that runs itself: few periods, and its longest 5s near one another.
    const std::vector<tap_program> hello = {{0x0501, basic_hello(), "HELLO", 0x00, 0x80, 0}};
    std::string dir;
};

TEST_F(TrueCauses, TheLoadDecidesWhatTheSampleExactReadingFinds) {
    struct variant {
        const char* file;
        std::string made;  // sox's arguments
        std::string told;  // what the sample-exact reading reports
    };
    // An 8SVX file of odd length, whose pad byte reads as a sample: one more where the converter's
    // file is odd already, two more where it takes a sample of padding to make it odd.
    const bool odd = (std::filesystem::file_size(dir + "/out.wav") - 44) % 2 == 1;
    const variant svx = odd ? variant{"padded.8svx", "out.wav padded.8svx", "closing silence of 15001 samples; the converter writes 15000"}
                            : variant{"padded.8svx", "out.wav odd.wav pad 0 1s && sox odd.wav padded.8svx",
                                      "closing silence of 15002 samples; the converter writes 15000"};
    // One sample more or less of closing silence.
    for (const variant& v : {variant{"longer.wav", "out.wav longer.wav pad 0 1s", "closing silence of 15001 samples; the converter writes 15000"},
                             variant{"shorter.wav", "out.wav shorter.wav trim 0 -1s", "closing silence of 14999 samples; the converter writes 15000"},
                             svx}) {
        SCOPED_TRACE(v.file);
        sox(v.made);
        cli_result r = check({v.file});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("    verdict: loads\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(" the file is not as the converter writes it: " + v.told + "."), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("  Result: every block loads"), std::string::npos) << r.output;
    }
}

// Each sample of the converter's 8-bit file at 44.1 kHz taken at the nearest instant of a rate Hz grid:
// a resampler without a filter.
std::vector<unsigned char> nearest_sample(const std::vector<unsigned char>& wav, uint32_t rate) {
    const size_t n = wav.size() - 44;
    const size_t m = static_cast<size_t>(static_cast<double>(n) * rate / 44100);
    std::vector<unsigned char> out(wav.begin(), wav.begin() + 44);
    for (size_t j = 0; j < m; ++j) out.push_back(wav[44 + std::min(n - 1, static_cast<size_t>(j * 44100.0 / rate + 0.5))]);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    put(4, static_cast<uint32_t>(36 + m)), put(24, rate), put(28, rate), put(40, static_cast<uint32_t>(m));
    return out;
}

TEST_F(TrueCauses, EdgesSnappedToACoarserGridAreNamedSoNotASpeed) {
    for (uint32_t rate : {48000u, 96000u}) {
        SCOPED_TRACE(rate);
        write_file_bytes(dir + "/nearest.wav", nearest_sample(read_file_bytes(dir + "/out.wav"), rate));
        cli_result r = check({"nearest.wav"});
        EXPECT_EQ(r.status, 1) << r.output;
        const std::string grid = std::to_string(rate) + " Hz sample grid";
        EXPECT_NE(r.output.find(": every edge is snapped to the file's " + grid + ", up to "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("a resampler without filtering (nearest sample) made it"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("  Every edge lies on the file's " + grid + ", not where it was written: no speed is measured."),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("% fast"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("% slow"), std::string::npos) << r.output;
    }
    // The same rate through a filtering resampler keeps the edges where they were: it loads.
    sox("out.wav -b 16 filtered.wav rate 48000");
    cli_result r = check({"filtered.wav"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("  The player runs at the right speed.\n"), std::string::npos) << r.output;
}

TEST_F(TrueCauses, SpeedAskedIsThePlayersSpeedInVerdictAndSummary) {
    struct asked {
        const char* speed;
        const char* said;  // how fast or slow the Oric hears it
        const char* too;   // the summary's last word on it
    };
    for (const asked& a : {asked{"1.01", "1.0% fast", "fast by about 1.0%"}, asked{"1.5", "50.0% fast", "fast by about 50.0%"},
                           asked{"0.9", "10.0% slow", "slow by about 10.0%"}}) {
        SCOPED_TRACE(a.speed);
        cli_result r = check({"--speed", a.speed, "out.wav"});
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(std::string(": the player runs about ") + a.said + " (at the speed asked, " + a.speed + ")."),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(std::string("  The player runs at the right speed in the file, ") + a.said +
                                " at the speed asked (" + a.speed + ").\n"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(std::string("  The player is too ") + a.too + ".\n"), std::string::npos) << r.output;
    }
    // A player that ran 2% fast into the file, checked as it is: the same words.
    sox("out.wav -b 16 fast.wav speed 1.02");
    cli_result r = check({"fast.wav"});
    EXPECT_NE(r.output.find(": the player runs about 2.0% fast."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  The player runs 2.0% fast.\n"), std::string::npos) << r.output;
}

// Exit 0 only with room both ways: at least 0.1 point of speed either side and a range of
// hysteresis. A file that loads with less says so, and the player's speed line agrees with it.
TEST_F(TrueCauses, ExitZeroOnlyWithAMarginBothWays) {
    sox("out.wav -b 16 fast.wav speed 1.004 rate -v 44100");
    sox("out.wav -b 16 slow.wav speed 0.94 rate -v 44100");
    const char* roms = std::getenv("ORIC_ROMS");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
        bool too;  // "The player is too fast (slow) by"
    } table[] = {
        {{"fast.wav"}, 1, "  Result: loads, but only just: less than 0.1 point of speed to spare fast (0.0%), so it may fail;", true},
        {{"slow.wav"}, 0, "  The player runs 6.0% slow.\n", false},
        {{"--rom", "1.1", "--roms", roms ? roms : "", "fast.wav"}, 0, "  Result: every block loads on ROM 1.1 (real ROM).\n", false},
        {{"--rom", "1.1", "--roms", roms ? roms : "", "--speed", "1.001", "fast.wav"}, 1,
         "  Result: loads, but only just: less than 0.1 point of speed to spare fast (0.0%), so it may fail; judged on ROM 1.1 "
         "(real ROM).\n",
         true},
    };
    for (const auto& row : table) {
        if (std::find(row.args.begin(), row.args.end(), "--roms") != row.args.end() && (!roms || !*roms)) continue;
        const cli_result r = check(row.args);
        EXPECT_EQ(r.status, row.status) << r.output;
        EXPECT_NE(r.output.find(row.says), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("  The player is too ") != std::string::npos, row.too) << r.output;
        EXPECT_EQ(r.output.find("  Result: every block loads on ") != std::string::npos, row.status == 0) << r.output;
    }
}

TEST_F(TrueCauses, NoiseAndMusicHoldNoTapeSignal) {
    sox("-n -r 44100 -b 16 pink.wav synth 3 pinknoise vol 0.5");
    sox("-n -r 48000 -b 16 music.wav synth 1 pluck C4 pluck E4 pluck G4 remix - : synth 1 sine 440 sine 4400 remix -");
    // Mains hum alone (a cable plugged in, the player stopped): its slow swings are silences to
    // the stretches, which find none to judge.
    sox("-n -r 44100 -b 16 hum.wav synth 3 sine 50 sine 150 sine 250 remix 1-3 vol 0.3");
    for (const char* file : {"pink.wav", "music.wav", "hum.wav"}) {
        SCOPED_TRACE(file);
        cli_result r = check({file});
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("  No program block found: no Oric tape signal found, only sound (noise, music or speech).\n"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("  Result: this file will not load: no Oric tape signal found.\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Block 1"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("codec"), std::string::npos) << r.output;
    }
}

// A recording of nothing (a muted input, a player that did not play) is said to be silent, with
// what to check, not sound or a tape: in digital silence and in a dither's last bits.
TEST_F(TrueCauses, NothingRecordedIsSilent) {
    sox("-n -r 44100 -b 16 -D zero.wav trim 0 3");
    sox("-n -r 44100 -b 16 dither.wav trim 0 3");
    for (const char* file : {"zero.wav", "dither.wav"}) {
        SCOPED_TRACE(file);
        const cli_result r = check({file});
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("  No program block found: the file is silent.\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("  Result: this file will not load: it is silent; check that the player plays and that the "
                                "recording's input is on.\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("tape signal"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Information"), std::string::npos) << r.output;
        const json_value j = parse_json(check({"--json", file}).output);
        EXPECT_TRUE(j["silent"].b);
        EXPECT_FALSE(j["no_tape_signal"].b);
    }
}

// A strong low-pass (a worn head, a tone control, a cheap cable) leaves a steady signal whose short
// pulses are gone: the Oric loads none of it, and the report says the highs are cut and what to
// do, in text and JSON, not that there is no tape signal. Tones stay "no Oric tape signal found".
TEST_F(TrueCauses, HighsCutAwayAreNamedSoNotNoTapeSignal) {
    const char* roms = std::getenv("ORIC_ROMS");
    const std::vector<oric::TapProgram> want = oric::parse_tap(tap_file(programs));
    const char* const cuts[] = {"lowpass 6000 lowpass 6000", "lowpass 4500 lowpass 4500", "lowpass 3000", "sinc -3000", "sinc -4500",
                                "sinc -6000"};
    for (const char* cut : cuts) {
        SCOPED_TRACE(cut);
        sox("out.wav -b 16 cut.wav " + std::string(cut));
        if (roms && *roms) {
            const std::vector<bool> bench = bench_loads_at_every_phase(dir + "/cut.wav", want, false, roms);
            ASSERT_EQ(bench.size(), 1u);
            EXPECT_FALSE(bench[0]) << "the bench loads it: the cut is too weak to test this";
        }
        // Alone, with the ROMs, and with the coupling asked for, which centres the smeared pulses.
        std::vector<std::vector<std::string>> ways = {{"cut.wav"}, {"--highpass", "300", "cut.wav"}};
        if (roms && *roms) ways.push_back({"--roms", roms, "cut.wav"});
        for (std::vector<std::string> args : ways) {
            SCOPED_TRACE(args.front());
            const cli_result r = check(args);
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("  No program block found: the signal repeats as a tape's leader does, but its short pulses are "
                                    "gone:\n  the highs are cut (a worn or dirty tape head, a tone control, a cheap cable or a filter).\n"),
                      std::string::npos)
                << r.output;
            EXPECT_NE(r.output.find("  Result: this file will not load: the highs are cut, so the tape signal's short pulses are gone; "
                                    "clean the tape head, set the tone controls to flat, turn every sound effect off and try another "
                                    "cable.\n"),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(r.output.find("no Oric tape signal"), std::string::npos) << r.output;
            args.insert(args.begin(), "--json");
            const json_value j = parse_json(check(args).output);
            EXPECT_TRUE(j["highs_cut"].b);
            EXPECT_FALSE(j["no_tape_signal"].b);
            EXPECT_EQ(j["result"].s.rfind("this file will not load: the highs are cut", 0), 0u) << j["result"].s;
        }
    }
    // Steady tones, with and without overtones, and noise: sound, not a tape.
    sox("-n -r 44100 -b 16 sine.wav synth 2 sine 1000 vol 0.7");
    sox("-n -r 44100 -b 16 square.wav synth 2 square 220 lowpass 3000");
    sox("-n -r 44100 -b 16 chord.wav synth 2 sine 300 sine 900 sine 1500 remix - vol 0.3");
    sox("-n -r 44100 -b 16 hiss.wav synth 2 whitenoise lowpass 6000 vol 0.5");
    sox("-n -r 44100 -b 16 pink.wav synth 5 pinknoise vol 0.5");
    sox("-n -r 44100 -b 16 brown.wav synth 5 brownnoise vol 0.9");
    for (const char* file : {"sine.wav", "square.wav", "chord.wav", "hiss.wav", "pink.wav", "brown.wav"}) {
        SCOPED_TRACE(file);
        const cli_result r = check({file});
        EXPECT_NE(r.output.find("  Result: this file will not load: no Oric tape signal found.\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("highs are cut"), std::string::npos) << r.output;
        const json_value j = parse_json(check({"--json", file}).output);
        EXPECT_FALSE(j["highs_cut"].b);
        EXPECT_TRUE(j["no_tape_signal"].b);
    }
}

// How many of phases start phases, step cycles apart, the real ROM rom fails to load the WAV at
// path at, played at speed.
size_t bench_fails(const std::string& path, const std::vector<uint8_t>& rom, const std::vector<oric::TapProgram>& want,
                   double speed, size_t phases, double step) {
    oric::TapeAudio audio;
    std::string error;
    if (!oric::read_tape_wav(path, audio, error)) return phases;
    const oric::TapeEdges edges = oric::comparator_edges(audio, 0.10);
    std::atomic<size_t> next{0}, fails{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 3; ++t)
        pool.emplace_back([&] {
            for (size_t k; (k = next++) < phases;) {
                oric::FullBenchOptions options;
                options.analog.speed = speed;
                options.expected = want;
                options.load_by_sample.assign(want.size(), edges.samples);
                options.seconds_after_tape = 0.5;
                if (!oric::run_full_bench(rom, delayed(edges, static_cast<double>(k) * step), options).failure.empty()) ++fails;
            }
        });
    for (std::thread& t : pool) t.join();
    return fails;
}

// The slow margin is never wider than the real ROMs' bench stands, at the converter's rate and
// resampled to 48 and 96 kHz, with and without the ROMs: the bench played at the margin's end
// loads at every one of 361 start phases a fortieth of a cycle apart over the ROM's polling
// loop (near its limit a period misreads at windows of the phase narrower than a cycle).
TEST_F(TrueCauses, TheSlowMarginIsNeverWiderThanTheBenchAtAnyPhase) {
    const char* roms = std::getenv("ORIC_ROMS");
    if (!roms || !*roms) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    const std::vector<uint8_t> v10 = oric::read_rom(std::string(roms) + "/basic10.rom"),
                               v11 = oric::read_rom(std::string(roms) + "/basic11b.rom");
    ASSERT_FALSE(v10.empty() || v11.empty());
    cli_result r = convert_in(dir, tap_file(hello), {});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<oric::TapProgram> want = oric::parse_tap(tap_file(hello));
    for (const char* rate : {"44100", "48000", "96000"}) {
        SCOPED_TRACE(rate);
        const std::string file = std::string("r") + rate + ".wav";
        // Repeatable dither: each copy the same from run to run.
        sox("-R out.wav -r " + std::string(rate) + " " + file);
        for (const bool with_roms : {false, true}) {
            std::vector<std::string> args = {"--json", file};
            if (with_roms) args = {"--json", "--roms", roms, file};
            const json_value j = parse_json(check(args).output);
            ASSERT_EQ(j["margins"]["state"].s, "found") << (with_roms ? "with the ROMs" : "alone");
            const double slow = j["margins"]["slow"].n;
            EXPECT_GT(slow, 0.05);
            for (const auto* rom : {&v10, &v11})
                EXPECT_EQ(bench_fails(dir + "/" + file, *rom, want, 1 - slow, 361, 0.025), 0u)
                    << (rom == &v10 ? "ROM 1.0" : "ROM 1.1") << " at " << slow * 100 << "% slow" << (with_roms ? ", with the ROMs" : "");
        }
    }
}

TEST_F(TrueCauses, TheResultNamesTheRomsJudged) {
    cli_result r = check({"--rom", "1.1", "out.wav"});
    EXPECT_NE(r.output.find("  Result: every block loads on ROM 1.1 (the stand-in for ROM 1.1).\n"), std::string::npos) << r.output;
    r = check({"out.wav"});
    EXPECT_NE(r.output.find("  Result: every block loads on ROM 1.0 and ROM 1.1 (the stand-ins for both).\n"), std::string::npos)
        << r.output;
    sox("out.wav cut.wav trim 0 0.5");
    r = check({"--rom", "1.0", "cut.wav"});
    EXPECT_NE(r.output.find("  Result: this file will not load; judged on ROM 1.0 (the stand-in for ROM 1.0).\n"), std::string::npos)
        << r.output;
    const char* roms = std::getenv("ORIC_ROMS");
    if (!roms || !*roms) GTEST_SKIP() << "ORIC_ROMS is not set: the real ROMs' result line was left out";
    r = check({"--roms", roms, "out.wav"});
    EXPECT_NE(r.output.find("  Result: every block loads on ROM 1.0 and ROM 1.1 (real ROMs).\n"), std::string::npos) << r.output;
}

TEST_F(TrueCauses, AQuietEightBitFileIsQuantised) {
    sox("out.wav -b 8 quiet8.wav vol -30dB");
    cli_result r = check({"quiet8.wav"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(": the signal is quantised: at this low a level its samples take only "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" values, which moves its edges; make the file at full level (or with 16-bit samples)."), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("codec"), std::string::npos) << r.output;
    // The same level with 16-bit samples keeps its edges.
    sox("out.wav -b 16 quiet16.wav vol -30dB");
    r = check({"quiet16.wav"});
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(TrueCauses, AFileCutShortEnds) {
    sox("out.wav -b 16 cut16.wav trim 0 0.8");
    std::vector<std::string> files = {"cut16.wav"};
    if (have("lame")) {
        ASSERT_EQ(std::system(("cd '" + dir + "' && lame --quiet -b 320 out.wav out.mp3").c_str()), 0);
        sox("out.mp3 cutmp3.wav trim 0 0.8");
        files.push_back("cutmp3.wav");
    }
    // Cut inside its data by a copy that stops short: the header declares more than the file holds.
    std::vector<unsigned char> wav = read_file_bytes(dir + "/out.wav");
    wav.resize(30000);
    write_file_bytes(dir + "/copied.wav", wav);
    files.push_back("copied.wav");
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        cli_result r = check({file});
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(", in program 1 ONE, the file ends before the block does.\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("damaged"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Information:"), std::string::npos) << r.output;
    }
}

TEST_F(TrueCauses, ALoaderPageInsideTheProgramIsNamedWithTheFix) {
    cli_result made = convert_in(dir, tap_file(programs), {"-r05"});
    ASSERT_EQ(made.status, 0) << made.output;
    std::vector<std::string> args = {"out.wav"};
    const char* roms = std::getenv("ORIC_ROMS");
    for (int real = 0; real < 2; ++real) {
        if (real && (!roms || !*roms)) break;
        cli_result r = check(real ? std::vector<std::string>{"--roms", roms, "out.wav"} : args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(", in program 1 ONE, the program ($0500 to $0ADB) loads over page $05, where the loader runs, and "
                                "overwrites it: convert again with no -r option (the converter then picks a page the program leaves "
                                "free) or with -r and a page outside $0500 to $0ADB.\n"),
                  std::string::npos)
            << r.output;
    }
}

}  // namespace
