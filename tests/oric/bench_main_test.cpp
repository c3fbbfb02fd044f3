// oric_bench as a user calls it: a ROM folder, a WAV, optionally the TAP it came from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "conversions.h"
#include "support/run_cli.h"

namespace oric {
namespace {

cli_result oric_bench(const std::string& args) { return run_shell(std::string(ORIC_BENCH_EXE) + " " + args + " 2>&1"); }

TEST(BenchMain, ReportsEachProgramAndChecksItAgainstTheTap) {
    const char* roms = std::getenv("ORIC_ROMS");
    if (!roms || !*roms) GTEST_SKIP() << "ORIC_ROMS is not set";
    const std::string tap = shared_dir() + "/corpus/cpzerop.tap", other = shared_dir() + "/corpus/rl.bin.tap";
    if (!std::filesystem::exists(tap)) GTEST_SKIP() << "no corpus";
    const std::string dir = make_temp_dir(), wav = dir + "/cpzerop.wav";
    write_file_bytes(wav, convert_tap(read_file_bytes(tap), {}));
    const std::string base = std::string("--roms ") + roms + " ";
    for (const char* rom : {"1.0", "1.1"}) {
        cli_result ok = oric_bench(base + "--rom " + rom + " --tap " + tap + " " + wav);
        EXPECT_EQ(ok.status, 0) << ok.output;
        EXPECT_NE(ok.output.find("program 1: $0600-$0611 machine code auto-run, loaded at"), std::string::npos) << ok.output;
        EXPECT_NE(ok.output.find("matches the TAP, started"), std::string::npos) << ok.output;
    }
    cli_result wrong = oric_bench(base + "--tap " + other + " " + wav);
    EXPECT_EQ(wrong.status, 1) << wrong.output;
    EXPECT_NE(wrong.output.find("FAILED: program 1: loaded at $0600, expected $1000"), std::string::npos) << wrong.output;
    cli_result off_speed = oric_bench(base + "--speed-percent 110 " + wav);
    EXPECT_EQ(off_speed.status, 1) << off_speed.output;
    // The analog model: a gentle coupling capacitor and a low threshold load, a 3 kHz high-pass
    // takes the ROM-format stage's slow pulses away; a threshold at the peak is no threshold.
    cli_result coupled = oric_bench(base + "--hysteresis 5 --highpass 20 " + wav);
    EXPECT_EQ(coupled.status, 0) << coupled.output;
    EXPECT_NE(coupled.output.find("hysteresis 5.0%, high-pass at 20 Hz"), std::string::npos) << coupled.output;
    EXPECT_EQ(oric_bench(base + "--highpass 3000 " + wav).status, 1);
    for (const char* bad : {"--hysteresis 100 ", "--hysteresis -1 ", "--highpass -5 "}) {
        EXPECT_EQ(oric_bench(base + bad + wav).status, 2) << bad;
    }
    EXPECT_EQ(oric_bench(base + "--rom 2.0 " + wav).status, 2);
    EXPECT_EQ(oric_bench(wav).status, 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace oric
