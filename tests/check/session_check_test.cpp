// The checker's word on a whole session: with the real ROMs a program loads only when the machine
// asks for it, and "loads" means at every tape start phase; the report is the same on any number
// of threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "check/command_line/check_file.h"
#include "support/json_value.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class SessionCheck : public checker_test {
protected:
    // Converts the TAP at tap_path with options into dir/name.
    void convert(const std::string& tap_path, std::vector<std::string> options, const std::string& name) {
        options.push_back(tap_path);
        options.push_back(name);
        cli_result r = run_brisktone(options, dir);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    // A corpus TAP's path; empty when the corpus is not beside the checkout.
    static std::string corpus(const std::string& name) {
        const std::string path = std::string(BRISKTONE_SHARED_DIR) + "/corpus/" + name;
        return std::filesystem::exists(path) ? path : "";
    }
};

// A BASIC loader of two more parts: 10 CLOAD"":CLOAD"":CALL#5000, at $0501 and starting itself.
tap_program basic_loader() { return basic_cloader(2, 0x5000); }

// Each image is taken for the ROM it holds: with the two files' names swapped, ROM 1.0 is still
// the one that stops a multipart BASIC program, and the report is the same word for word.
TEST_F(SessionCheck, RomImagesAreTakenForWhatTheyHoldWhateverTheirNames) {
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set";
    std::filesystem::create_directory(dir + "/swapped");
    std::filesystem::copy_file(roms + "/basic11b.rom", dir + "/swapped/basic10.rom");
    std::filesystem::copy_file(roms + "/basic10.rom", dir + "/swapped/basic11b.rom");
    std::vector<unsigned char> code = varied_bytes(600, 9);
    code[0] = 0x60;  // RTS
    write_file_bytes(dir + "/three.tap", tap_file({basic_loader(), {0x6000, varied_bytes(900, 8), "DATA", 0x80, 0x00, 0},
                                                   {0x5000, code, "CODE", 0x80, 0x00, 0}}));
    convert("three.tap", {}, "three.wav");
    for (const char* rom : {"1.0", "1.1"}) {
        SCOPED_TRACE(rom);
        const cli_result named = run_checker({"--roms", roms, "--rom", rom, "--jobs", "4", "three.wav"}, dir);
        const cli_result swapped = run_checker({"--roms", "swapped", "--rom", rom, "--jobs", "4", "three.wav"}, dir);
        EXPECT_EQ(named.status, std::string(rom) == "1.0" ? 1 : 0) << named.output;
        EXPECT_EQ(swapped.status, named.status);
        EXPECT_EQ(swapped.output, named.output);
    }
}

TEST_F(SessionCheck, MultipartProgramStopsOnRom10AndLoadsOnRom11) {
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set";
    std::vector<unsigned char> code = varied_bytes(600, 9);
    code[0] = 0x60;  // RTS: CALL#5000 returns to the loader, which ends
    write_file_bytes(dir + "/three.tap", tap_file({basic_loader(), {0x6000, varied_bytes(900, 8), "DATA", 0x80, 0x00, 0},
                                                   {0x5000, code, "CODE", 0x80, 0x00, 0}}));
    convert("three.tap", {}, "three.wav");
    const cli_result r10 = run_checker({"--roms", roms, "--rom", "1.0", "three.wav"}, dir);
    EXPECT_EQ(r10.status, 1) << r10.output;
    // The person types CLOAD"" again at Ready, after the last part's leader has gone by.
    EXPECT_TRUE(has(r10.output, "    verdict: WILL NOT LOAD. On ROM 1.0, program 1 (BASIC) stops at Ready after its first "
                                "CLOAD (Ready at "))
        << r10.output;
    EXPECT_TRUE(has(r10.output, " 3.87 s after Ready, comes after program 3's block began, at ")) << r10.output;
    EXPECT_TRUE(has(r10.output, ": convert with -p, which leaves 4.99 s of silence after each program, and type CLOAD\"\" at "
                                "Ready for each part.\n"))
        << r10.output;
    EXPECT_TRUE(has(r10.output, "(asked for by program 1), then returned to Ready\n    program 3: not loaded (CLOAD\"\" typed again at "))
        << r10.output;
    EXPECT_TRUE(has(r10.output, "Result: this file will not load; judged on ROM 1.0 (real ROM).")) << r10.output;
    // The same session in the JSON report: who asked for what, and the program never asked for.
    const cli_result j10 = run_checker({"--roms", roms, "--rom", "1.0", "--json", "three.wav"}, dir);
    EXPECT_EQ(j10.status, 1);
    const json_value report10 = parse_json(j10.output);
    EXPECT_EQ(report10["status"].s, "fails");
    ASSERT_EQ(report10["sessions"].items.size(), 1u) << j10.output;
    const json_value& programs = report10["sessions"][0]["programs"];
    ASSERT_EQ(programs.items.size(), 3u) << j10.output;
    EXPECT_TRUE(programs[0]["typed"].b);
    EXPECT_EQ(programs[1]["asked_by"].n, 1);
    EXPECT_FALSE(programs[2]["loaded"].b);
    EXPECT_EQ(report10["blocks"][2]["cause"]["kind"].s, "typed too late") << j10.output;
    EXPECT_NEAR(programs[2]["typed_again_at"].n - programs[2]["ready_at"].n, 3.87, 0.001) << j10.output;

    // On ROM 1.1 the loader asks for both parts, then runs the last and ends at Ready (ROM 1.0 with
    // -p, CLOAD"" typed for each part, is the bench's to show: the session tests). The margins (a
    // search of their own) are left out.
    check_options options;
    options.roms_dir = roms;
    options.rom_10 = false;
    options.margins = false;
    std::ostringstream report;
    EXPECT_EQ(check_file(dir + "/three.wav", options, report), CHECK_LOADS) << report.str();
    EXPECT_TRUE(has(report.str(), "    program 3: loaded at ")) << report.str();
    EXPECT_TRUE(has(report.str(), "(asked for by program 1), then returned to Ready\n")) << report.str();
    EXPECT_TRUE(has(report.str(), "Result: every block loads on ROM 1.1 (real ROM).")) << report.str();
}

// Two machine-code programs that do not start themselves: after the first the Oric is back at
// Ready, and the person at the keyboard types CLOAD"" again. With -p's pause that is in time for
// the second, whatever the polarity of the copy played; someone slower than the pause misses it.
TEST_F(SessionCheck, ThePersonTypesCloadAgainAtReadyWhateverThePolarity) {
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set";
    write_file_bytes(dir + "/two.tap", tap_file({{0x5000, varied_bytes(900, 1), "ONE", 0x80, 0x00, 0},
                                                 {0x6000, varied_bytes(700, 2), "TWO", 0x80, 0x00, 0}}));
    convert("two.tap", {"-p"}, "paused.wav");
    std::vector<std::string> copies{"paused.wav"};
    if (std::system("sox --version >/dev/null 2>&1") == 0) {
        const cli_result inverted = run_shell("cd " + shell_quote(dir) + " && sox -V1 paused.wav -b 16 inverted.wav vol -1 2>&1");
        ASSERT_EQ(inverted.status, 0) << inverted.output;
        copies.push_back("inverted.wav");
    }
    std::vector<double> typed_again;
    for (const std::string& copy : copies) {
        const cli_result r = run_checker({"--roms", roms, "--json", copy}, dir);
        EXPECT_EQ(r.status, 0) << copy << ": " << r.output;
        const json_value report = parse_json(r.output);
        ASSERT_EQ(report["sessions"].items.size(), 2u) << r.output;
        for (const json_value& session : report["sessions"].items) {
            ASSERT_EQ(session["cload_typed_at"].items.size(), 2u) << copy << ": " << r.output;
            typed_again.push_back(session["cload_typed_at"][1].n);
            const json_value& second = session["programs"][1];
            EXPECT_TRUE(second["loaded"].b) << copy << " on " << session["rom"].s;
            EXPECT_TRUE(second["typed"].b) << copy << " on " << session["rom"].s;
            // Typed once Ready had shown after the first program, and before the second played.
            EXPECT_GT(session["cload_typed_at"][1].n, session["programs"][0]["at_seconds"].n + 1.35);
            EXPECT_LT(session["cload_typed_at"][1].n, report["blocks"][1]["from_seconds"].n);
        }
    }
    for (double t : typed_again) EXPECT_NEAR(t, typed_again[0], 0.005);

    // A person who takes 4 s to react types RETURN after the second program has begun.
    const cli_result slow = run_checker({"--roms", roms, "--rom", "1.1", "--person", "4,0.28", "paused.wav"}, dir);
    EXPECT_EQ(slow.status, 1) << slow.output;
    EXPECT_TRUE(has(slow.output, "    program 2: not loaded")) << slow.output;
    const cli_result refused = run_checker({"--person", "4", "paused.wav"}, dir);
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_TRUE(has(refused.output, "--person takes REACTION,KEY in seconds")) << refused.output;
}

// With -p -m the booster part is judged together with the part before it, and its margins are
// searched on that stretch: the person types CLOAD"" again at Ready there as in the session, so
// that the parts that load at the speed asked still load a little off it.
TEST_F(SessionCheck, BoosterPartsTypedForAtReadyKeepTheirMargins) {
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set";
    write_file_bytes(dir + "/two.tap", tap_file({{0x5000, varied_bytes(900, 1), "ONE", 0x80, 0x00, 0},
                                                 {0x6000, varied_bytes(700, 2), "TWO", 0x80, 0x00, 0}}));
    convert("two.tap", {"-p", "-m"}, "boosted.wav");
    for (const char* rom : {"1.0", "1.1"}) {
        const cli_result r = run_checker({"--roms", roms, "--rom", rom, "--json", "boosted.wav"}, dir);
        EXPECT_EQ(r.status, 0) << rom << ": " << r.output;
        const json_value report = parse_json(r.output);
        ASSERT_EQ(report["blocks"].items.size(), 2u) << r.output;
        EXPECT_EQ(report["blocks"][1]["loader"]["variant"].s, "booster") << r.output;
        const json_value& m = report["margins"];
        EXPECT_EQ(m["state"].s, "found") << r.output;
        // An F16 file stands about 6% slow and 0.4% fast, and a hysteresis well either side of 10%.
        EXPECT_GT(m["slow"].n, 0.05) << rom << ": " << r.output;
        EXPECT_GT(m["fast"].n, 0.002) << rom << ": " << r.output;
        EXPECT_LT(m["hysteresis_from"].n, 0.05) << rom << ": " << r.output;
        EXPECT_GT(m["hysteresis_to"].n, 0.5) << rom << ": " << r.output;
    }
}

// Played fast, the standard-speed loader reads some periods either way: at some start phases only
// does it load (flappy 1% fast, on either ROM; ROM 1.1 alone is played here, to keep the tests
// short); and the threads do not change a word of the report.
TEST_F(SessionCheck, LoadsAtSomePhasesOnlyMayFail) {
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set";
    write_file_bytes(dir + "/game.tap", tap_file({{0x0600, varied_bytes(1500, 5), "GAME", 0x80, 0xC7, 0}}));
    convert("game.tap", {"-s"}, "game.wav");
    const cli_result one = run_checker({"--roms", roms, "--rom", "1.1", "--speed", "1.016", "--jobs", "1", "game.wav"}, dir);
    EXPECT_EQ(one.status, 1) << one.output;
    EXPECT_TRUE(has(one.output, "    verdict: may fail: loads at ")) << one.output;
    EXPECT_TRUE(has(one.output, " of 40 start phases on ROM 1.1\n")) << one.output;
    EXPECT_TRUE(has(one.output, "  Result: this file may fail: loads at ")) << one.output;
    const cli_result eight = run_checker({"--roms", roms, "--rom", "1.1", "--speed", "1.016", "--jobs", "8", "game.wav"}, dir);
    EXPECT_EQ(eight.status, one.status);
    EXPECT_EQ(eight.output, one.output);

    const std::string tap = corpus("flappy.tap");
    if (tap.empty()) GTEST_SKIP() << "no corpus in " << BRISKTONE_SHARED_DIR;
    convert(tap, {"-s"}, "flappy.wav");
    const cli_result flappy = run_checker({"--roms", roms, "--rom", "1.1", "--speed", "1.01", "flappy.wav"}, dir);
    EXPECT_EQ(flappy.status, 1) << flappy.output;
    EXPECT_TRUE(has(flappy.output, "  Result: this file may fail: loads at ")) << flappy.output;
}

TEST_F(SessionCheck, WithoutRomsTheSameReportOnAnyNumberOfThreads) {
    write_file_bytes(dir + "/game.tap", tap_file({{0x0600, varied_bytes(1500, 5), "GAME", 0x80, 0xC7, 0}}));
    convert("game.tap", {"-s"}, "game.wav");
    for (const char* speed : {"1", "1.01"}) {
        const cli_result one = run_checker({"--speed", speed, "--jobs", "1", "game.wav"}, dir);
        const cli_result eight = run_checker({"--speed", speed, "--jobs", "8", "game.wav"}, dir);
        EXPECT_NE(one.status, 2) << one.output;
        EXPECT_EQ(eight.status, one.status) << speed;
        EXPECT_EQ(eight.output, one.output) << speed;
    }
    const cli_result refused = run_checker({"--jobs", "0", "game.wav"}, dir);
    EXPECT_EQ(refused.status, 2) << refused.output;
}

// Without the ROMs, who asks for each program follows from the headers (a BASIC program's CLOADs,
// ROM 1.0 stopping it at Ready after the first, a program that starts itself taken to load the
// rest, one that does not leaving the Oric at Ready) and whether the person is in time from the
// silences; the verdicts follow.
TEST_F(SessionCheck, WithoutRomsEachProgramIsReachedAsTheHeadersAndSilencesTell) {
    const tap_program basic = basic_loader();  // 10 CLOAD"":CLOAD"":CALL#5000
    const tap_program part{0x5000, varied_bytes(800, 3), "PART", 0x80, 0x00, 0};
    const tap_program data{0x6000, varied_bytes(600, 4), "DATA", 0x80, 0x00, 0};
    const tap_program plain_basic{0x0501, {0x07, 0x05, 0x0A, 0x00, 0x80, 0x00, 0x00, 0x00}, "END", 0x00, 0x80, 0};  // 10 END
    const std::string both = "  How the programs are reached on ROM 1.0 and ROM 1.1 (the stand-ins, from the headers and the silences):\n"
                             "    program 1: CLOAD\"\" typed at the start\n";
    const struct {
        const char* what;
        std::vector<tap_program> programs;
        std::vector<std::string> convert, check;
        int status;
        std::vector<std::string> says;
    } table[] = {
        {"two that do not start themselves", {part, data}, {}, {}, 1,
         {both + "    program 2: too late: CLOAD\"\" typed again at 4.93 s, 3.87 s after Ready, after its block began at 1.40 s\n",
          "    verdict: WILL NOT LOAD. On ROM 1.0 and ROM 1.1, program 1 does not start itself and the Oric is back at Ready "
          "(Ready at 1.06 s); CLOAD\"\" typed again at 4.93 s, 3.87 s after Ready, comes after program 2's block began, at "
          "1.40 s: convert with -p, which leaves 4.99 s of silence after each program, and type CLOAD\"\" at Ready for each part.\n",
          "  Result: this file will not load"}},
        {"the same with -p", {part, data}, {"-p"}, {}, 0,
         {both + "    program 2: CLOAD\"\" typed again at 4.93 s, 3.87 s after Ready\n"}},
        {"the same with -m", {part, data}, {"-m"}, {}, 1, {"    program 2: too late: ", "  Result: this file will not load"}},
        {"a loader that starts itself", {asking_loader(0x0400), data}, {}, {}, 0,
         {both + "    program 2: asked for by program 1, which starts itself and calls the ROM's tape load\n"}},
        {"a BASIC loader of two parts", {basic, data, part}, {}, {}, 1,
         {"on ROM 1.0 (the stand-in, from the headers and the silences):\n    program 1: CLOAD\"\" typed at the start\n"
          "    program 2: asked for by program 1's first CLOAD\n    program 3: too late: ",
          "on ROM 1.1 (the stand-in, from the headers and the silences):\n    program 1: CLOAD\"\" typed at the start\n"
          "    program 2: asked for by program 1's first CLOAD\n    program 3: asked for by program 1's second CLOAD\n",
          "verdict: WILL NOT LOAD. On ROM 1.0, program 1 (BASIC) stops at Ready after its first CLOAD (Ready at "}},
        {"the same on ROM 1.1 alone", {basic, data, part}, {}, {"--rom", "1.1"}, 0, {"program 3: asked for by program 1's second CLOAD"}},
        {"the same with -p", {basic, data, part}, {"-p"}, {}, 0, {"    program 3: CLOAD\"\" typed again at "}},
        {"a BASIC program with no CLOAD", {plain_basic, data}, {}, {}, 1,
         {"    verdict: may fail. On ROM 1.0 and ROM 1.1, program 1 (BASIC) runs with no CLOAD left: whether it asks for "
          "program 2 is seen only with --roms;",
          "  Result: this file may fail"}},
        {"one program", {part}, {}, {}, 0, {"  Result: every block loads"}},
    };
    for (const auto& row : table) {
        write_file_bytes(dir + "/t.tap", tap_file(row.programs));
        convert("t.tap", row.convert, "t.wav");
        std::vector<std::string> args = row.check;
        args.push_back("t.wav");
        const cli_result r = run_checker(args, dir);
        EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.output;
        for (const std::string& words : row.says) EXPECT_TRUE(has(r.output, words)) << row.what << ": " << words << "\n" << r.output;
        EXPECT_EQ(has(r.output, "How the programs are reached"), row.programs.size() > 1) << row.what;
    }
}

}  // namespace
