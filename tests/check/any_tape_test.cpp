// Every Oric tape, through the built brisktone-check: castool's standard tapes at 4800 Hz and
// as players play them, slow tapes, the converter's own, cassette-like damage, and --save-tap
// giving back the programs the tape was made from, from one take or several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "check/playing/start_phases.h"
#include "oric/tap_programs.h"
#include "oric/tape_input.h"
#include "support/cassette_damage.h"
#include "support/json_value.h"
#include "support/phase_bench.h"
#include "support/playback_chains.h"
#include "support/rom_tape_writer.h"
#include "support/saved_tap.h"
#include "support/tap_builder.h"

namespace {

const std::string CORPUS = std::string(BRISKTONE_SHARED_DIR) + "/corpus";

std::string roms_dir() {
    const char* dir = std::getenv("ORIC_ROMS");
    return dir && *dir ? dir : "";
}

class AnyTape : public testing::Test {
protected:
    void SetUp() override { work = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(work); }
    std::string path(const std::string& name) const { return work + "/" + name; }
    // The JSON report of a check with --save-tap out.tap (and args), and its exit status.
    json_value check(const std::vector<std::string>& args, int& status) {
        std::vector<std::string> all = {"--json", "--jobs", "6", "--save-tap", "out.tap"};
        all.insert(all.end(), args.begin(), args.end());
        const cli_result r = run_checker(all, work);
        status = r.status;
        const std::string first = r.output.substr(0, r.output.find('\n'));
        return parse_json(first);
    }
    std::string work;
};

// A generated tape in the ROM's format at rate, as a 16-bit WAV.
std::string rom_tape_wav(const std::string& wav, const std::vector<oric::TapProgram>& programs, rom_tape_format f,
                         uint32_t rate, damage d = damage::none) {
    write_wav16(wav, damaged(periods_samples(rom_tape_periods(programs, f), rate), rate, d), rate);
    return wav;
}

TEST_F(AnyTape, CastoolsCorpusTapesAt4800HzLoadAndGiveBackTheirPrograms) {
    if (!std::filesystem::exists(CORPUS)) GTEST_SKIP() << "no corpus at " << CORPUS;
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS)) {
        if (entry.path().extension() != ".tap") continue;
        const std::string tap = entry.path().string(), name = entry.path().filename().string();
        std::string error;
        ASSERT_TRUE(castool_wav(tap, path("c.wav"), error)) << error;
        int status = 0;
        const json_value j = check({"c.wav"}, status);
        const std::vector<oric::TapProgram> want = oric::read_tap(tap);
        if (name == "fich-G.tap") {
            // Cut short in the TAP itself: its last byte is missing on the tape too.
            EXPECT_EQ(status, 1) << name;
            continue;
        }
        EXPECT_EQ(j["rate"].n, 4800) << name;
        EXPECT_TRUE(j.has("low_rate")) << name;
        // Every program loads, but where the person at the keyboard types CLOAD"" again as the next
        // leader plays (OricKong's BASIC loader on ROM 1.0): that only the running ROMs settle.
        bool timing = false;
        for (const json_value& b : j["blocks"].items) {
            const bool typing = b["verdict"].s == "may fail" &&
                                (b["cause"]["kind"].s == "typed too late" || b["cause"]["kind"].s == "asker unseen");
            timing = timing || typing;
            EXPECT_TRUE(b["verdict"].s == "loads" || typing) << name << ": " << b["verdict"].s;
            EXPECT_EQ(b["command"].s, "CLOAD\"\"") << name;
        }
        EXPECT_EQ(status, timing ? 1 : 0) << name;
        expect_same_programs(oric::read_tap(path("out.tap")), want, name);
    }
}

TEST_F(AnyTape, AFilteringResamplerAndAHeldPlayerAreJudgedApart) {
    const std::vector<tap_program> programs = {{0x0600, varied_bytes(1500, 4), "HELD", 0x80, 0xC7, 0}};
    write_file_bytes(path("in.tap"), tap_file(programs));
    std::string error;
    ASSERT_TRUE(castool_wav(path("in.tap"), path("c.wav"), error)) << error;
    oric::TapeAudio audio;
    ASSERT_TRUE(oric::read_tape_wav(path("c.wav"), audio, error)) << error;
    write_wav16(path("held.wav"), held_samples(audio.samples, audio.rate, 44100), 44100);
    ASSERT_EQ(run_shell("sox " + shell_quote(path("c.wav")) + " -r 48000 " + shell_quote(path("filtered.wav")) + " 2>/dev/null").status, 0);
    int status = 0;
    json_value j = check({"c.wav"}, status);
    // castool's square wave sits at full scale by design: nothing to turn down.
    EXPECT_EQ(j["level"]["clipped_runs"].n, 0);
    j = check({"held.wav"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(j["level"]["clipped_runs"].n, 0);
    expect_same_programs(oric::read_tap(path("out.tap")), oric::read_tap(path("in.tap")), "held");
    j = check({"filtered.wav"}, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(j["blocks"][0]["verdict"].s, "will not load");
}

// A 4800 Hz tape's 1 lasts two samples (416.7 us) and its 0 three (625 us): played faster or
// slower, its margins are where the ROMs' own limits (a 1 up to 503 us, a 0 from 519 us on ROM
// 1.0) meet those periods, and no further than the search's bound of 15%.
TEST_F(AnyTape, ARomFormatTapesMarginsAreWhereItsPeriodsMeetTheRomsLimits) {
    write_file_bytes(path("in.tap"), tap_file({{0x0600, varied_bytes(1500, 4), "EDGE", 0x80, 0xC7, 0}}));
    std::string error;
    ASSERT_TRUE(castool_wav(path("in.tap"), path("c.wav"), error)) << error;
    const double one_us = 2e6 / 4800, zero_us = 3e6 / 4800;
    struct row {
        double speed, slow, fast;
    };
    for (const row& r : {row{1.1, 0.15, zero_us / 1.1 / 519 - 1}, row{0.9, 1 - one_us / 0.9 / 503, 0.15}}) {
        int status = 0;
        const json_value j = check({"--speed", std::to_string(r.speed), "c.wav"}, status);
        EXPECT_EQ(status, 0) << r.speed;
        EXPECT_EQ(j["margins"]["state"].s, "found") << r.speed;
        EXPECT_NEAR(j["margins"]["slow"].n, r.slow, 0.0015) << r.speed;
        EXPECT_NEAR(j["margins"]["fast"].n, r.fast, 0.0015) << r.speed;
    }
}

TEST_F(AnyTape, SlowTapesLoadWithCloadSAndGiveBackTheirPrograms) {
    const std::vector<oric::TapProgram> want = oric::parse_tap(tap_file(
        {{0x0501, varied_bytes(120, 1), "SLOW", 0x00, 0x80, 0}, {0x9000, varied_bytes(200, 2), "NEXT", 0x80, 0x00, 0}}));
    rom_tape_wav(path("slow.wav"), want, rom_tape_format::slow, 44100);
    int status = 0;
    const json_value j = check({"slow.wav"}, status);
    ASSERT_EQ(j["blocks"].items.size(), 2u);
    for (const json_value& b : j["blocks"].items) {
        EXPECT_EQ(b["tape_format"].s, "slow");
        EXPECT_EQ(b["command"].s, "CLOAD\"\",S");
    }
    // The first loads; nothing in it asks for the second (its bytes are no BASIC program), so
    // that one rests on the person at the keyboard, which only the running ROMs settle.
    const json_value& first = j["blocks"].items[0];
    const json_value& second = j["blocks"].items[1];
    EXPECT_EQ(first["verdict"].s, "loads");
    EXPECT_EQ(second["verdict"].s, "may fail");
    EXPECT_EQ(second["cause"]["kind"].s, "asker unseen");
    EXPECT_EQ(status, 1);
    expect_same_programs(oric::read_tap(path("out.tap")), want, "slow");
}

// Hiss ahead of the tape is a stretch of its own, which no reader takes for a program: the
// session, reading as the judging does, still expects the program after it, and decides it.
TEST_F(AnyTape, WithTheRealRomsHissedTapesAreDecidedByTheSessionThatLoadedThem) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the session needs the real ROMs";
    const std::vector<oric::TapProgram> want = oric::parse_tap(tap_file({{0x0600, varied_bytes(300, 5), "HISS", 0x80, 0xC7, 0}}));
    for (rom_tape_format format : {rom_tape_format::fast, rom_tape_format::slow}) {
        const char* what = format == rom_tape_format::slow ? "slow" : "fast";
        rom_tape_wav(path("hiss.wav"), want, format, 44100, damage::hiss);
        int status = 0;
        const json_value j = check({"--roms", roms, "hiss.wav"}, status);
        EXPECT_EQ(status, 0) << what;
        ASSERT_EQ(j["blocks"].items.size(), 1u) << what;
        const json_value& b = j["blocks"][0];
        EXPECT_EQ(b["verdict"].s, "loads") << what;
        ASSERT_EQ(b["phases"].items.size(), 2u) << what;
        for (const json_value& p : b["phases"].items) EXPECT_EQ(p["loaded"].n, p["tried"].n) << what << ", " << p["rom"].s;
        for (const json_value& s : j["sessions"].items) {
            ASSERT_EQ(s["programs"].items.size(), 1u) << what << ", " << s["rom"].s;
            EXPECT_TRUE(s["programs"][0]["loaded"].b) << what << ", " << s["rom"].s;
        }
        expect_same_programs(oric::read_tap(path("out.tap")), want, what);
    }
}

// Hiss ahead of the converter's block throws its reader off, not the Oric: what the real ROMs'
// session loaded is the block's verdict, name, addresses and bytes, alone on the tape, after a
// silence, or after a program the reading did place (the session then runs on past it, CLOAD""
// typed again at Ready). Through hiss, whether the Oric finds the leader turns on where its edges
// fall: the phases at which it loads are the bench's, those the first phase fails included.
TEST_F(AnyTape, TheSessionReportsWhatTheOricLoadedWhereNoReaderPlacedIt) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the session needs the real ROMs";
    const std::vector<tap_program> own_tap = {{0x0600, varied_bytes(600, 6), "ALONE", 0x80, 0xC7, 0}};
    ASSERT_EQ(convert_in(work, tap_file(own_tap), {}).status, 0);
    oric::TapeAudio own;
    std::string error;
    ASSERT_TRUE(oric::read_tape_wav(path("out.wav"), own, error)) << error;
    // Wow brings the first stage's periods between the ROM's limits: read at some phases only.
    const std::vector<float> worn = damaged(own.samples, 44100, damage::wow, 0.0035);
    const std::vector<oric::TapProgram> first = oric::parse_tap(tap_file({{0x0500, varied_bytes(100, 3), "FIRST", 0x80, 0x00, 0}}));
    // At the converter's level, so that the wow throws its reader off as it does alone.
    std::vector<float> both = periods_samples(rom_tape_periods(first, rom_tape_format::fast, 500000, {}), 44100, 0.55f);
    both.resize(both.size() + 5 * 44100, 0.0f);  // time to see Ready and type CLOAD"" again
    both.insert(both.end(), worn.begin(), worn.end());
    std::vector<float> silence(44100 / 2, 0.0f);
    silence.insert(silence.end(), worn.begin(), worn.end());
    std::vector<oric::TapProgram> want_both = first;
    want_both.push_back(oric::parse_tap(tap_file(own_tap))[0]);
    struct row {
        const char* what;
        const std::vector<float>& samples;
        std::vector<oric::TapProgram> want;
    };
    bool first_phase_failed = false;
    for (const row& r : {row{"alone", worn, oric::parse_tap(tap_file(own_tap))},
                         row{"after a silence", silence, oric::parse_tap(tap_file(own_tap))},
                         row{"after a placed program", both, want_both}}) {
        write_wav16(path("h.wav"), r.samples, 44100);
        const std::vector<std::vector<size_t>> bench = bench_phases_loaded(path("h.wav"), r.want, false, roms);
        ASSERT_EQ(bench.size(), 2u) << r.what;
        int status = 0;
        const json_value j = check({"--roms", roms, "h.wav"}, status);
        ASSERT_EQ(j["blocks"].items.size(), r.want.size()) << r.what;
        if (r.want.size() > 1) {
            EXPECT_EQ(j["blocks"][0]["verdict"].s, "loads") << r.what;
        }
        const json_value& b = j["blocks"].items.back();
        // The session's phases are the bench's: every one, it loads; some, it may fail; none, it will not.
        ASSERT_EQ(b["phases"].items.size(), 2u) << r.what;
        bool every = true, some = false;
        for (size_t rom = 0; rom < 2; ++rom) {
            const json_value& p = b["phases"][rom];
            EXPECT_EQ(p["loaded"].n, bench[rom].back()) << r.what << ", " << p["rom"].s;
            every = every && p["loaded"].n == p["tried"].n;
            some = some || p["loaded"].n > 0;
            first_phase_failed = first_phase_failed || (bench[rom].back() > 0 && !j["sessions"][rom]["programs"].items.back()["loaded"].b);
        }
        if (!some) {
            EXPECT_EQ(b["verdict"].s, "will not load") << r.what;
            EXPECT_EQ(status, 1) << r.what;
            continue;
        }
        EXPECT_EQ(b["name"].s, "ALONE") << r.what;
        EXPECT_EQ(b["program"]["start"].n, 0x0600) << r.what;
        EXPECT_GT(b["oric_alone_loaded_at_seconds"].n, 0) << r.what;
        EXPECT_EQ(b["verdict"].s, every && b["doubtful_bytes"].items.empty() ? "loads" : "may fail") << r.what;
        EXPECT_EQ(status, b["verdict"].s == "loads" ? 0 : 1) << r.what;
        const std::vector<oric::TapProgram> saved = oric::read_tap(path("out.tap"));
        EXPECT_EQ(saved.size(), r.want.size()) << r.what;
        EXPECT_EQ(unlisted_wrong_bytes(saved, r.want, j["blocks"]), 0u) << r.what;
        // CLOAD"" typed again before the block began is not told as typed after it.
        const cli_result text = run_checker({"--roms", roms, "--jobs", "6", "h.wav"}, work);
        EXPECT_EQ(text.output.find("after its block began at -"), std::string::npos) << r.what << "\n" << text.output;
    }
    // The case this holds: a program the Oric loaded at some phases, not at the first.
    EXPECT_TRUE(first_phase_failed);
}

// The session hears the recording a stretch at a time: the silence between two programs, cut in
// two, is still a silence in which a person sees Ready and types CLOAD"" again.
TEST_F(AnyTape, ASilenceCutBetweenStretchesLeavesTheTimeToTypeCloadAgain) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the session needs the real ROMs";
    const std::vector<oric::TapProgram> want = oric::parse_tap(tap_file(
        {{0x0500, varied_bytes(100, 3), "FIRST", 0x80, 0x00, 0}, {0x0600, varied_bytes(200, 4), "NEXT", 0x80, 0x00, 0}}));
    std::vector<float> tape = periods_samples(rom_tape_periods({want[0]}, rom_tape_format::fast), 44100);
    tape.resize(tape.size() + 5 * 44100, 0.0f);
    const std::vector<float> next = periods_samples(rom_tape_periods({want[1]}, rom_tape_format::fast), 44100);
    tape.insert(tape.end(), next.begin(), next.end());
    write_wav16(path("two.wav"), tape, 44100);
    int status = 0;
    const json_value j = check({"--roms", roms, "two.wav"}, status);
    EXPECT_EQ(status, 0);
    for (const json_value& s : j["sessions"].items) {
        EXPECT_EQ(s["cload_typed_at"].items.size(), 2u) << s["rom"].s;
        ASSERT_EQ(s["programs"].items.size(), 2u) << s["rom"].s;
        EXPECT_TRUE(s["programs"][1]["loaded"].b) << s["rom"].s;
    }
    expect_same_programs(oric::read_tap(path("out.tap")), want, "two");
}

// Without the ROMs, CLOAD"" (or CLOAD"",S) typed again at Ready as the next program's leader
// plays: the stand-in says it loads where the sync that plays after the ROM listens is more than
// both ROMs need at every phase, in either format, and leaves it to the ROMs ("may fail") where
// it is less, or where the sync drops out after the ROM listens; the bench with the real ROMs
// holds every "loads".
TEST_F(AnyTape, CloadTypedAgainAsALeaderPlaysLoadsWithSyncEnoughToSpare) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    struct listening {
        rom_tape_format format;
        double before_us;  // from the ROM listening (Ready, 3.87 s of typing, 50 ms) to the $24
        bool loads;        // the stand-in's verdict is "loads", else "may fail"
        double dropout_us = 0;  // a 20 ms dropout in the sync ending this long before the $24 (0: none)
    };
    const std::vector<oric::TapProgram> want = oric::parse_tap(tap_file(
        {{0x0500, varied_bytes(40, 3), "FIRST", 0x80, 0x00, 0}, {0x0600, varied_bytes(30, 4), "NEXT", 0x80, 0x00, 0}}));
    for (const listening c : {listening{rom_tape_format::fast, 200000, true}, listening{rom_tape_format::fast, 8000, false},
                              listening{rom_tape_format::fast, 32000, true},
                              listening{rom_tape_format::slow, 600000, true}, listening{rom_tape_format::slow, 100000, false},
                              listening{rom_tape_format::fast, 200000, false, 100000}}) {
        const bool slow = c.format == rom_tape_format::slow;
        const std::string what = std::string(slow ? "slow" : "fast") + ", " + std::to_string(static_cast<int>(c.before_us / 1000)) +
                                 " ms" + (c.dropout_us > 0 ? ", a dropout" : "");
        std::vector<written_period> tape = rom_tape_periods({want[0]}, c.format, 500000);
        std::vector<written_period> next = rom_tape_periods({want[1]}, c.format, 0);
        auto span = [](auto from, auto to) {
            double us = 0;
            for (auto p = from; p != to; ++p) us += p->high_us + p->low_us;
            return us;
        };
        // The $24 follows 259 sync bytes of 13 bits (six 1s, seven 0s); Ready shows about 18 ms
        // after the last byte, and for a slow program the person types the comma and the S too.
        const long byte_periods = slow ? 6 * 8 + 7 * 4 : 13;
        const double byte_us = span(next.begin() + 1, next.begin() + 1 + byte_periods);
        const double listens_us = span(tape.begin(), tape.end()) - 500000 + 18000 + 3.87e6 + (slow ? 0.56e6 : 0) + 50000;
        // The slow sync, 11 s, is cut to leave a silence of 2 s at least after the first program.
        int sync_bytes = 259;
        for (; listens_us + c.before_us - sync_bytes * byte_us - span(tape.begin(), tape.end() - 1) < 2e6; --sync_bytes)
            next.erase(next.begin() + 1, next.begin() + 1 + byte_periods);
        tape.back().low_us = listens_us + c.before_us - sync_bytes * byte_us - span(tape.begin(), tape.end() - 1);
        double to_dollar = sync_bytes * byte_us;
        for (auto p = next.begin() + 1; c.dropout_us > 0 && p != next.end() && to_dollar > c.dropout_us; ++p) {
            if (to_dollar <= c.dropout_us + 20000) p->role = written_role::silence;
            to_dollar -= p->high_us + p->low_us;
        }
        tape.insert(tape.end(), next.begin() + 1, next.end());
        write_wav16(path("t.wav"), periods_samples(tape, 44100), 44100);
        const std::vector<std::vector<size_t>> bench = bench_phases_loaded(path("t.wav"), want, slow, roms);
        ASSERT_EQ(bench.size(), 2u) << what;
        int status = 0;
        const json_value j = check({"t.wav"}, status);
        ASSERT_EQ(j["blocks"].items.size(), 2u) << what;
        if (c.dropout_us == 0) {
            EXPECT_EQ(j["blocks"][1]["verdict"].s, c.loads ? "loads" : "may fail") << what;
        } else {
            EXPECT_NE(j["blocks"][1]["verdict"].s, "loads") << what << ": ROM 1.0 " << bench[0][1] << ", ROM 1.1 " << bench[1][1];
        }
        std::printf("%s: %s; bench at %zu and %zu of %zu phases\n", what.c_str(), j["blocks"][1]["verdict"].s.c_str(), bench[0][1],
                    bench[1][1], START_PHASES);
        EXPECT_EQ(status, c.loads ? 0 : 1) << what;
        const std::string text = run_checker({"t.wav"}, work).output;
        EXPECT_EQ(text.find(", as its leader plays, in time for its sync, which ends at ") != std::string::npos, c.loads) << text;
        // The bench with the real ROMs: every phase on both where the stand-in says it loads; the
        // short syncs are cases where a ROM misses it at some phase, or the case holds nothing.
        const bool every = bench[0][1] == START_PHASES && bench[1][1] == START_PHASES;
        if (c.loads || (c.dropout_us == 0 && c.before_us < 300000)) {
            EXPECT_EQ(every, c.loads) << what << ": ROM 1.0 " << bench[0][1] << ", ROM 1.1 " << bench[1][1] << " phases";
        }
    }
}

// The ROM writes its status over the screen's top line once a load is done: a program over it
// holds the tape's bytes there, not what the Oric's memory holds after it.
TEST_F(AnyTape, AProgramOverTheStatusLineGivesBackTheTapesBytes) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the session needs the real ROMs";
    const std::vector<oric::TapProgram> want = oric::parse_tap(tap_file({{0xBB00, varied_bytes(256, 8), "TOP", 0x80, 0x00, 0}}));
    rom_tape_wav(path("top.wav"), want, rom_tape_format::fast, 44100);
    int status = 0;
    const json_value j = check({"--roms", roms, "top.wav"}, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(j["blocks"].items.size(), 1u);
    EXPECT_EQ(j["blocks"][0]["verdict"].s, "loads");
    EXPECT_TRUE(j["blocks"][0]["doubtful_bytes"].items.empty());
    expect_same_programs(oric::read_tap(path("out.tap")), want, "over the status line");
}

// The session's account says which command it typed: a slow program is never found by CLOAD"".
TEST_F(AnyTape, TheSessionSaysItTypedCloadSForASlowProgram) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the session needs the real ROMs";
    rom_tape_wav(path("slow.wav"), oric::parse_tap(tap_file({{0x0600, varied_bytes(60, 5), "S", 0x80, 0xC7, 0}})),
                 rom_tape_format::slow, 44100);
    const cli_result r = run_checker({"--roms", roms, "--jobs", "6", "slow.wav"}, work);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("The session on ROM 1.1, from power-on: CLOAD\"\",S typed at 0.00 s\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" (CLOAD\"\",S typed), started"), std::string::npos) << r.output;
}

// Upside down, this slow tape's bits never line up for either ROM (the reader's own test shows
// where they do): the cause is told with its fix, and the program is still saved.
TEST_F(AnyTape, ASlowTapeUpsideDownIsToldAsSuchAndStillGivesItsProgram) {
    const std::vector<oric::TapProgram> want = oric::parse_tap(tap_file({{0x0600, varied_bytes(200, 7), "UPSIDE", 0x80, 0xC7, 0}}));
    rom_tape_wav(path("inv.wav"), want, rom_tape_format::slow, 44100, damage::inverted);
    std::vector<std::vector<std::string>> runs = {{"inv.wav"}};
    if (!roms_dir().empty()) runs.push_back({"--roms", roms_dir(), "inv.wav"});
    for (const std::vector<std::string>& args : runs) {
        const std::string what = args.size() > 1 ? "with the real ROMs" : "alone";
        int status = 0;
        const json_value j = check(args, status);
        EXPECT_EQ(status, 1) << what;
        ASSERT_EQ(j["blocks"].items.size(), 1u) << what;
        EXPECT_EQ(j["blocks"][0]["verdict"].s, "will not load") << what;
        EXPECT_EQ(j["blocks"][0]["cause"]["kind"].s, "upside down") << what;
        EXPECT_EQ(j["blocks"][0]["command"].s, "CLOAD\"\",S") << what;
        for (const json_value& p : j["blocks"][0]["phases"].items) EXPECT_EQ(p["loaded"].n, 0) << what << ", " << p["rom"].s;
        expect_same_programs(oric::read_tap(path("out.tap")), want, what);
    }
}

TEST_F(AnyTape, OwnWavsGiveBackTheTapsProgramsUnderEveryOption) {
    const std::vector<unsigned char> tap = tap_file({{0x0500, varied_bytes(900, 8), "ONE", 0x80, 0xC7, 0},
                                                     {0x3000, varied_bytes(2000, 9), "TWO", 0x80, 0x00, 0}});
    for (const char* option : {"", "-s", "-p", "-m"}) {
        std::vector<std::string> options;
        if (*option) options.push_back(option);
        const cli_result r = convert_in(work, tap, options);
        ASSERT_EQ(r.status, 0) << r.output;
        int status = 0;
        check({"out.wav"}, status);
        // TWO does not start itself after ONE, which never asks for it: only -p leaves the person
        // at the keyboard the time to type CLOAD"" before its leader has gone by.
        EXPECT_EQ(status, std::string(option) == "-p" ? 0 : 1) << option;
        expect_same_programs(oric::read_tap(path("out.tap")), oric::parse_tap(tap), option);
    }
}

TEST_F(AnyTape, TwoTakesSettleTheBytesOneOfThemReadSurely) {
    // Each take drops out at another place; the bytes after a dropout are displaced on the ROM's
    // reading and stay doubtful in that take: the other take settles those it read surely, and
    // lines up those it did not read at their place.
    const std::vector<oric::TapProgram> want = oric::parse_tap(tap_file({{0x0800, varied_bytes(3000, 3), "TAKES", 0x80, 0xC7, 0}}));
    const std::vector<float> tape = periods_samples(rom_tape_periods(want, rom_tape_format::fast), 44100);
    write_wav16(path("take1.wav"), damaged(tape, 44100, damage::dropout, 0, 0.4), 44100);
    write_wav16(path("take2.wav"), damaged(tape, 44100, damage::dropout, 0, 0.7), 44100);
    size_t alone = 0;
    std::string figures = "two takes, a dropout in each:";
    for (const char* take : {"take1.wav", "take2.wav"}) {
        int status = 0;
        const json_value j = check({take}, status);
        EXPECT_EQ(status, 1) << take;
        alone = std::max(alone, j["blocks"][0]["doubtful_bytes"].items.size());
        figures += std::string(" ") + take + " alone " + std::to_string(j["blocks"][0]["doubtful_bytes"].items.size()) + " doubtful;";
    }
    const cli_result r = run_checker({"--json", "--jobs", "6", "--save-tap", "out.tap", "take1.wav", "take2.wav"}, work);
    const json_value merged = parse_json(r.output.substr(r.output.rfind('{', r.output.rfind("\"takes\""))));
    const json_value& doubtful = merged["programs"][0]["doubtful_bytes"];
    EXPECT_LT(doubtful.items.size(), alone);
    // Each take read the bytes after its dropout surely, at other addresses: lined up with the
    // other take's, they settle what neither read at its place. The merged TAP is whole and right.
    EXPECT_TRUE(doubtful.items.empty()) << doubtful.items.size() << " doubtful";
    EXPECT_EQ(r.status, 0);
    // Every byte written otherwise than the tape holds it is listed.
    const std::vector<oric::TapProgram> saved = oric::read_tap(path("out.tap"));
    ASSERT_EQ(saved.size(), 1u);
    expect_same_programs(saved, want, "merged");
    size_t right = 0;
    for (size_t i = 0; i < want[0].data.size() && i < saved[0].data.size(); ++i) right += saved[0].data[i] == want[0].data[i];
    std::printf("%s merged %zu doubtful, %zu of %zu bytes right, exit %d\n", figures.c_str(), doubtful.items.size(), right,
                want[0].data.size(), r.status);
    for (size_t i = 0; i < want[0].data.size(); ++i)
        if (saved[0].data[i] != want[0].data[i]) {
            const int address = want[0].start + static_cast<int>(i);
            EXPECT_TRUE(std::any_of(doubtful.items.begin(), doubtful.items.end(),
                                    [&](const json_value& d) { return static_cast<int>(d["address"].n) == address; }))
                << "byte " << i;
        }
    // Takes of other tapes are refused.
    rom_tape_wav(path("other.wav"), oric::parse_tap(tap_file({{0x0900, varied_bytes(50, 1), "X", 0x80, 0, 0}})),
                 rom_tape_format::fast, 44100);
    EXPECT_EQ(run_checker({"--save-tap", "out.tap", "take1.wav", "other.wav"}, work).status, 2);
}

// The damage table, a format at a time: each of the cassette's damages judged without the ROMs
// and with them, against what the real ROMs' bench loads at every phase: no "loads" the bench
// does not load at every phase, no "will not load" for what it does, and every
// byte written to the TAP otherwise than the tape holds it listed as doubtful. Its rows are printed.
class CassetteDamage : public AnyTape, public testing::WithParamInterface<const char*> {};

TEST_P(CassetteDamage, NeverLoadsWhereTheBenchDoesNotAndListsEveryWrongByte) {
    const std::string roms = roms_dir(), f = GetParam();
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    const std::vector<tap_program> tap = {{0x0600, varied_bytes(150, 6), "DAMAGE", 0x80, 0xC7, 0}};
    const std::vector<oric::TapProgram> want = oric::parse_tap(tap_file(tap));
    std::vector<float> clean;
    if (f == "own") {
        ASSERT_EQ(convert_in(work, tap_file(tap), {}).status, 0);
        oric::TapeAudio own;
        std::string error;
        ASSERT_TRUE(oric::read_tape_wav(path("out.wav"), own, error)) << error;
        clean = own.samples;
    } else {
        clean = periods_samples(rom_tape_periods(want, f == "slow" ? rom_tape_format::slow : rom_tape_format::fast), 44100);
    }
    struct damage_case {
        damage d;
        double depth;  // of wow and flutter
    };
    const damage_case cases[] = {{damage::none, 0},     {damage::wow, 0.001},     {damage::wow, 0.003},
                                 {damage::wow, 0.005},  {damage::hiss, 0},        {damage::high_cut, 0},
                                 {damage::dropout, 0},  {damage::inverted, 0}};
    std::string table = "\nformat x damage: verdict alone | with the ROMs | bench: phases loaded right | bytes right | bytes listed\n";
    for (const damage_case& c : cases) {
        const std::string what = f + " x " + damage_name(c.d) + (c.d == damage::wow ? " " + std::to_string(c.depth * 100).substr(0, 3) + "%" : "");
        // The dropout among the data bytes of the ROM's formats (their leader fills the first half).
        write_wav16(path("d.wav"), damaged(clean, 44100, c.d, c.depth, f == "own" ? 0.5 : 0.75), 44100);
        const std::vector<std::vector<size_t>> phases = bench_phases_loaded(path("d.wav"), want, f == "slow", roms);
        ASSERT_EQ(phases.size(), 2u) << what;
        const bool bench = phases[0][0] == START_PHASES && phases[1][0] == START_PHASES;
        std::string verdicts[2];
        size_t right = 0, listed = 0;
        for (int with_roms = 0; with_roms < 2; ++with_roms) {
            int status = 0;
            const json_value j = check(with_roms ? std::vector<std::string>{"--roms", roms, "d.wav"} : std::vector<std::string>{"d.wav"}, status);
            const std::string how = what + (with_roms ? ", with the ROMs" : ", alone");
            verdicts[with_roms] = j["blocks"].items.empty() ? "no block" : j["blocks"][0]["verdict"].s;
            EXPECT_LE(j["blocks"].items.size(), 1u) << how;
            // A cut that leaves no block leaves a tape signal without its short pulses, not mere sound.
            if (c.d == damage::high_cut && j["blocks"].items.empty()) {
                EXPECT_TRUE(j["highs_cut"].b) << how;
                EXPECT_FALSE(j["no_tape_signal"].b) << how;
            }
            if (verdicts[with_roms] == "loads") {
                EXPECT_TRUE(bench) << how << ": loads where the bench does not load at every phase";
            }
            if (bench) {
                EXPECT_NE(verdicts[with_roms], "will not load") << how << ": the bench loads it at every phase";
                EXPECT_NE(verdicts[with_roms], "no block") << how << ": the bench loads it at every phase";
            }
            const std::vector<oric::TapProgram> saved = oric::read_tap(path("out.tap"));
            EXPECT_EQ(unlisted_wrong_bytes(saved, want, j["blocks"]), 0u) << how;
            if (!with_roms) continue;
            listed = listed_addresses(j["blocks"]).size();
            for (const oric::TapProgram& p : saved)
                for (size_t i = 0; p.start == want[0].start && i < p.data.size() && i < want[0].data.size(); ++i)
                    right += p.data[i] == want[0].data[i];
        }
        table += what + ": " + verdicts[0] + " | " + verdicts[1] + " | " + "ROM 1.0 " + std::to_string(phases[0][0]) + ", ROM 1.1 " +
                 std::to_string(phases[1][0]) + " of " + std::to_string(START_PHASES) + " | " +
                 std::to_string(right) + " of " + std::to_string(want[0].data.size()) + " | " + std::to_string(listed) + "\n";
    }
    std::printf("%s", table.c_str());
}

// The converter's format has no check of its bytes: where the signal drops out inside a block, the
// emulated Oric may take it in at every phase with the bytes after the dropout wrong. That is
// never "loads", and every byte written to the TAP that is wrong is listed.
TEST_F(AnyTape, AnOwnFormatBlockTheOricTookInThroughADropoutIsNotRight) {
    const std::string roms = roms_dir();
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the session needs the real ROMs";
    const std::vector<tap_program> tap = {{0x0800, varied_bytes(12000, 7), "LONG", 0x80, 0x00, 0}};
    ASSERT_EQ(convert_in(work, tap_file(tap), {}).status, 0);
    oric::TapeAudio own;
    std::string error;
    ASSERT_TRUE(oric::read_tape_wav(path("out.wav"), own, error)) << error;
    const std::vector<oric::TapProgram> want = oric::parse_tap(tap_file(tap));
    for (double at : {0.2, 0.4, 0.6, 0.8}) {
        write_wav16(path("d.wav"), damaged(own.samples, 44100, damage::dropout, 0, at), 44100);
        const std::vector<std::vector<size_t>> bench = bench_phases_loaded(path("d.wav"), want, false, roms);
        ASSERT_EQ(bench.size(), 2u) << at;
        int status = 0;
        const json_value j = check({"--roms", roms, "--save-tap", "out.tap", "d.wav"}, status);
        ASSERT_EQ(j["blocks"].items.size(), 1u) << at;
        const std::string verdict = j["blocks"][0]["verdict"].s;
        if (bench[0][0] < START_PHASES || bench[1][0] < START_PHASES) {
            EXPECT_NE(verdict, "loads") << "dropout at " << at << " of the file";
            EXPECT_EQ(status, 1) << at;
        }
        EXPECT_EQ(unlisted_wrong_bytes(oric::read_tap(path("out.tap")), want, j["blocks"]), 0u) << "dropout at " << at;
    }
    // Through a 22 kHz resampler or a poor codec, ROM 1.0 misreads the first loader stage's header
    // at some phases and, keeping no error flag, hands the stage over as a program: no program of
    // the tape's.
    for (const char* chain : {"rate_22k_v", "vorbis_q3"}) {
        std::string sox_error;
        const std::string played = apply_chain(playback_chain_named(chain), path("out.wav"), work, sox_error);
        ASSERT_FALSE(played.empty()) << sox_error;
        int status = 0;
        const json_value j = check({"--roms", roms, "--save-tap", "out.tap", played}, status);
        EXPECT_EQ(status, 1) << chain;
        for (const json_value& b : j["blocks"].items)
            if (b["verdict"].s != "will not load") {
                EXPECT_EQ(b["program"]["start"].n, 0x0800) << chain << ": " << b["verdict"].s << ", to " << b["program"]["end"].n;
            }
        EXPECT_EQ(unlisted_wrong_bytes(oric::read_tap(path("out.tap")), want, j["blocks"]), 0u) << chain;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CassetteDamage, testing::Values("fast", "slow", "own"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
