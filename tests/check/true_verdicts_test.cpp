// Verdicts and causes as they truly are, through brisktone-check as a user runs it: what the
// emulated Oric does decides, and each cause names what really happened.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "check/checker_cli.h"
#include "driver/alc_filter.h"
#include "oric/tap_programs.h"
#include "support/json_value.h"
#include "support/phase_bench.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
bool have_sox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

class TrueVerdicts : public checker_test {
protected:
    // Converts programs with options into dir/name.wav (and name.tap).
    void convert(const std::vector<tap_program>& programs, std::vector<std::string> options, const std::string& name) {
        write_file_bytes(dir + "/" + name + ".tap", tap_file(programs));
        options.push_back(name + ".tap");
        options.push_back(name + ".wav");
        const cli_result r = run_brisktone(options, dir);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void sox(const std::string& args) { ASSERT_EQ(std::system(("cd '" + dir + "' && sox -V1 " + args).c_str()), 0) << args; }
    cli_result check(const std::vector<std::string>& args) { return run_checker(args, dir); }

    const tap_program game{0x0500, varied_bytes(1500, 3), "GAME", 0x80, 0xC7, 0};
};

// The converter leaves the ALC correction program out of the WAV; checked against the TAP that
// holds it, the WAV's one block is the TAP's game.
TEST_F(TrueVerdicts, TheAlcProgramOfTheTapIsLeftOutAsTheConverterDoes) {
    std::vector<unsigned char> alc(ALC_patch, ALC_patch + 62);
    alc.resize(120, 0xEA);
    convert({{0x0300, alc, "ALC", 0x80, 0xC7, 0}, game}, {"-p"}, "alc");
    for (const bool real : {false, true}) {
        if (real && roms.empty()) continue;
        std::vector<std::string> args = {"--tap", "alc.tap", "alc.wav"};
        if (real) args.insert(args.begin(), {"--roms", roms});
        const cli_result r = check(args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(has(r.output, "  Block 1: \"GAME\"\n")) << r.output;
        EXPECT_FALSE(has(r.output, "not the TAP's program")) << r.output;
        EXPECT_FALSE(has(r.output, "ALC")) << r.output;
    }
}

// Where the ROMs differ, the result says which loads and which does not, and why.
TEST_F(TrueVerdicts, TheResultSaysEachRomsFateWhereTheyDiffer) {
    // 10 CLOAD"":CLOAD"":CALL#5000, then two parts: ROM 1.0 stops after the first CLOAD.
    std::vector<unsigned char> line = {0x0A, 0x00, 0xB6, '"', '"', ':', 0xB6, '"', '"', ':', 0xBF, '#', '5', '0', '0', '0', 0x00};
    const unsigned next = 0x0501 + 2 + static_cast<unsigned>(line.size());
    std::vector<unsigned char> text = {static_cast<unsigned char>(next & 0xFF), static_cast<unsigned char>(next >> 8)};
    text.insert(text.end(), line.begin(), line.end());
    text.insert(text.end(), {0x00, 0x00});
    std::vector<unsigned char> code = varied_bytes(600, 9);
    code[0] = 0x60;
    convert({{0x0501, text, "LOADER", 0x00, 0x80, 0}, {0x6000, varied_bytes(900, 8), "DATA", 0x80, 0x00, 0},
             {0x5000, code, "CODE", 0x80, 0x00, 0}},
            {}, "three");
    for (const bool real : {false, true}) {
        if (real && roms.empty()) continue;
        std::vector<std::string> args = {"three.wav"};
        if (real) args.insert(args.begin(), {"--roms", roms});
        const cli_result r = check(args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(has(r.output, "  Result: loads on ROM 1.1; will not load on ROM 1.0: program 3 CODE: CLOAD\"\" typed again too "
                                  "late; judged on ROM 1.0 and ROM 1.1 ("))
            << r.output;
    }
}

// Each cause as it is: a copy turned upside down is no damage, the coupling asked for is no codec,
// a slow player is the cause of periods near the loader's limits.
TEST_F(TrueVerdicts, EachCauseNamesWhatHappened) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    convert({game}, {}, "one");
    // The converter's own file with every sample turned over, and the same with one sample lost.
    std::vector<unsigned char> upside = read_file_bytes(dir + "/one.wav");
    for (size_t i = 44; i < upside.size(); ++i) upside[i] = static_cast<unsigned char>(256 - upside[i]);
    write_file_bytes(dir + "/upside.wav", upside);
    upside[44 + 30000] = 128;
    write_file_bytes(dir + "/upside-damaged.wav", upside);
    sox("one.wav -b 16 slow.wav speed 0.93 rate -v 44100");
    const struct {
        std::vector<std::string> args;
        std::string says, never;
    } table[] = {
        {{"upside.wav"}, "    verdict: loads\n", "not as the converter writes it"},
        {{"upside-damaged.wav"}, "  Information: at 0.680 s the file is not as the converter writes it", "WILL NOT LOAD"},
        {{"--highpass", "1000", "one.wav"}, "the coupling high-pass asked for, at 1000 Hz, smears the pulses", "lossy codec"},
        {{"slow.wav"}, ", in program 1 GAME, the player runs about 7.0% slow, which brings periods within ",
         "when the tape starts a little later"},
    };
    for (const auto& row : table) {
        const cli_result r = check(row.args);
        EXPECT_TRUE(has(r.output, row.says)) << row.says << "\n" << r.output;
        EXPECT_FALSE(has(r.output, row.never)) << row.never << "\n" << r.output;
    }
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the real ROMs' part was left out";
    // On the real ROMs, played slow, the upside-down copy fails only at some phases: that is its
    // verdict, and the session told is the first phase's, as it says.
    const cli_result r = check({"--roms", roms, "--speed", "0.95", "upside.wav"});
    EXPECT_FALSE(has(r.output, "the file is damaged")) << r.output;
    EXPECT_TRUE(has(r.output, "    verdict: may fail: loads at ")) << r.output;
    EXPECT_TRUE(has(r.output, " at the first of 40 start phases (every program loaded at ")) << r.output;
}

// A ROM-format bit that may read either way is told against each ROM's own limits: a 1 up to
// 503 us, a data 0 from 519 us on ROM 1.0 and from 518 us on ROM 1.1; the period shown lies
// between the limits it is told against, to a hundredth where a tenth would show it as one.
// "data bit: V us, which WHO may read as 1 or as 0 (a 1 up to 503 us, a 0 from Z us[ on ROM 1.0
// and from Z11 us on ROM 1.1])" of a report.
struct either_way {
    bool found = false;
    double us = 0, from = 0, from_11 = 0;  // from_11 0 when one limit is told
    std::string who;
};

either_way either_way_of(const std::string& report) {
    either_way w;
    const size_t at = report.find("data bit: ");
    if (at == std::string::npos) return w;
    const std::string limits_told = " may read as 1 or as 0 (a 1 up to 503 us, a 0 from ";
    const size_t which = report.find(", which ", at), may = report.find(limits_told, at);
    if (which == std::string::npos || may == std::string::npos || which > may) return w;
    w.who = report.substr(which + 8, may - which - 8);
    w.us = std::atof(report.c_str() + at + 10);
    const std::string rest = report.substr(may + limits_told.size(), 60);
    w.from = std::atof(rest.c_str());
    if (const size_t and_from = rest.find(" us on ROM 1.0 and from "); and_from != std::string::npos)
        w.from_11 = std::atof(rest.c_str() + and_from + 24);
    w.found = true;
    return w;
}

// A ROM-format bit that may read either way is told against each ROM's own limits: a 1 up to
// 503 us, a data 0 from 519 us on ROM 1.0 and from 518 us on ROM 1.1; the period shown lies
// between the limits it is told against, to a hundredth where a tenth would show it as one.
TEST_F(TrueVerdicts, ABitEitherWayIsToldBetweenEachRomsOwnLimits) {
    convert({game}, {}, "one");
    const struct {
        const char* rom;
        double from_10;  // the data 0's limit told, per ROM; 0 for none
        double from_11;
    } table[] = {{"1.0", 519, 0}, {"1.1", 518, 0}, {"both", 519, 518}};
    for (const auto& row : table) {
        int told_either = 0;
        for (int step = 0; step <= 20; ++step) {
            const std::string speed = std::to_string(1.0040 + 0.0002 * step);
            const cli_result r = check({"--rom", row.rom, "--speed", speed, "one.wav"});
            const either_way w = either_way_of(r.output);
            if (!w.found) continue;
            ++told_either;
            EXPECT_EQ(w.from, row.from_10) << r.output;
            EXPECT_EQ(w.from_11, row.from_11) << r.output;
            // Below the limit of each ROM that may read it either way, above the other's.
            EXPECT_LT(w.us, w.who == "ROM 1.0" || row.from_11 == 0 ? w.from : w.from_11) << r.output;
            EXPECT_GT(w.us, 503) << r.output;
            if (w.who == "ROM 1.0") {
                EXPECT_GE(w.us, w.from_11) << r.output;
            }
            EXPECT_EQ(w.who == "the ROM", row.from_11 == 0) << r.output;
        }
        EXPECT_GT(told_either, 3) << row.rom;
    }
}

// "from A% slow to B% fast" of a report, as the speeds (factors) of its two ends around speed;
// zeros without such a line.
std::pair<double, double> speed_band(const std::string& report, double speed = 1.0) {
    const char* line = "  Margins: every block loads, whatever the processor's phase, from %lf%% slow to %lf%% fast";
    const size_t at = report.find("  Margins: every block loads, whatever the processor's phase, from ");
    double slow = 0, fast = 0;
    if (at == std::string::npos || std::sscanf(report.c_str() + at, line, &slow, &fast) != 2) return {0, 0};
    return {speed * (1 - slow / 100), speed * (1 + fast / 100)};
}

// A copy turned upside down (with no dither, the same copy on every run): its first period out of
// a silence is measured from the silence's end and lasts longer than the pulses' own, but the
// loader waits for it and reads it as a 3 nearer its limit than a 3 amid tokens. Its slow margin
// is where the real ROMs' bench stops loading at every phase, and the band told around a slower
// speed is the same band.
TEST_F(TrueVerdicts, AnUpsideDownCopysMarginsAreTheBenchsAroundAnySpeedAsked) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    convert({game}, {}, "one");
    sox("-D one.wav upside.wav vol -1");
    const cli_result at_one = check({"upside.wav"}), slower = check({"--speed", "0.97", "upside.wav"});
    const auto [low, high] = speed_band(at_one.output);
    const auto [low_97, high_97] = speed_band(slower.output, 0.97);
    ASSERT_GT(low, 0) << at_one.output;
    ASSERT_GT(low_97, 0) << slower.output;
    // Within the search's step and the rounding of the two bands' ends.
    EXPECT_NEAR(low_97, low, 0.0015) << at_one.output << slower.output;
    EXPECT_NEAR(high_97, high, 0.0015) << at_one.output << slower.output;
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the real ROMs' part was left out";
    const std::vector<oric::TapProgram> want = oric::read_tap(dir + "/one.tap");
    EXPECT_EQ(bench_loads_at_every_phase(dir + "/upside.wav", want, false, roms, low), std::vector<bool>{true})
        << "the bench does not load at every phase at the slow end told\n" << at_one.output;
    // Slower, in steps of 0.01 point, some phase fails within 0.3 point: the margin is no more
    // cautious than that.
    bool fails = false;
    for (int k = 1; k <= 30 && !fails; ++k)
        fails = bench_loads_at_every_phase(dir + "/upside.wav", want, false, roms, low - 0.0001 * k) != std::vector<bool>{true};
    EXPECT_TRUE(fails) << "the bench still loads at every phase 0.3 point slower than the end told\n" << at_one.output;
}

// A dropout in the fast data, of samples zeroed (the file's own 8 bits, read sample-exact) or of
// noise near zero (16 bits, read as measured), is named, with where it starts and how long it lasts.
TEST_F(TrueVerdicts, ADropoutIsNamedWithWhereAndHowLong) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    convert({game}, {}, "one");
    sox("one.wav -b 16 one16.wav");
    const std::vector<unsigned char> eight = read_file_bytes(dir + "/one.wav"), sixteen = read_file_bytes(dir + "/one16.wav");
    const size_t gone = 882;  // 20 ms
    const struct {
        double at;  // seconds
        bool wide;  // 16 bits, near zero
    } table[] = {{0.8, false}, {0.9503, false}, {1.05, false}, {0.85, true}, {1.0, true}};
    for (const auto& row : table) {
        const size_t first = static_cast<size_t>(row.at * 44100);
        std::vector<unsigned char> file = row.wide ? sixteen : eight;
        for (size_t i = first; i < first + gone; ++i) {
            if (row.wide) {
                const int16_t v = static_cast<int16_t>(static_cast<int>(i % 7) * 9 - 27);
                file[44 + 2 * i] = static_cast<unsigned char>(v & 0xFF), file[45 + 2 * i] = static_cast<unsigned char>((v >> 8) & 0xFF);
            } else {
                file[44 + i] = 128;
            }
        }
        write_file_bytes(dir + "/gone.wav", file);
        const cli_result r = check({"gone.wav"});
        char at[32];
        std::snprintf(at, sizeof at, "At %.3f s, ", static_cast<double>(first) / 44100);
        EXPECT_EQ(r.status, 1) << r.output;
        const bool named = has(r.output, "a dropout: the signal is silent for ") || has(r.output, "a dropout: the signal stops for ") ||
                           has(r.output, "the signal drops out for ");
        EXPECT_TRUE(named) << row.at << "\n" << r.output;
        EXPECT_TRUE(has(r.output, " for 19 ms") || has(r.output, " for 20 ms")) << row.at << "\n" << r.output;
        if (!row.wide) {
            EXPECT_TRUE(has(r.output, std::string("    verdict: WILL NOT LOAD. ") + at)) << at << "\n" << r.output;
        }
    }
}

// Of two channels, one the other turned over, the one the right way up is read.
TEST_F(TrueVerdicts, OfTwoChannelsAlikeTheOneTheRightWayUpIsRead) {
    convert({game}, {}, "one");
    const std::vector<unsigned char> mono = read_file_bytes(dir + "/one.wav");
    std::vector<unsigned char> stereo(mono.begin(), mono.begin() + 44);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) stereo[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    const uint32_t frames = static_cast<uint32_t>(mono.size() - 44);
    put(4, 36 + frames * 4, 4), put(22, 2, 2), put(28, 44100 * 4, 4), put(32, 4, 2), put(34, 16, 2), put(40, frames * 4, 4);
    for (size_t i = 44; i < mono.size(); ++i) {
        const int v = (mono[i] - 128) * 256;
        for (const int x : {-v, v}) stereo.push_back(static_cast<unsigned char>(x & 0xFF)), stereo.push_back(static_cast<unsigned char>((x >> 8) & 0xFF));
    }
    write_file_bytes(dir + "/stereo.wav", stereo);
    const cli_result r = check({"stereo.wav"});
    EXPECT_TRUE(has(r.output, "2 channels (channel 2, right, which reads best, is used)")) << r.output;
}

// The JSON report: a block that may fail has a cause, and every speed is a fraction.
TEST_F(TrueVerdicts, JsonCausesForEveryVerdictAndSpeedsAsFractions) {
    convert({game}, {"-s"}, "game");
    const cli_result may = check({"--speed", "1.016", "--json", "game.wav"});
    const json_value report = parse_json(may.output);
    ASSERT_EQ(report["blocks"].items.size(), 1u) << may.output;
    const json_value& block = report["blocks"][0];
    if (block["verdict"].s == "may fail") {
        EXPECT_EQ(block["cause"]["kind"].s, "start phase") << may.output;
        EXPECT_TRUE(has(block["cause"]["text"].s, "loads at ")) << may.output;
    } else {
        EXPECT_NE(block["cause"]["kind"].s, "none") << may.output;
    }
    EXPECT_NEAR(report["timing"]["asked_speed"].n, 0.016, 1e-9) << may.output;
    EXPECT_NEAR(report["margins"]["around_speed"].n, 0.016, 1e-9) << may.output;
    EXPECT_NEAR(report["timing"]["heard_speed"].n, 0.016, 0.002) << may.output;
}

}  // namespace
