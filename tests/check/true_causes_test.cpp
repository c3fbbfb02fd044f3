// brisktone-check on files made by real tools, as a user runs it: what decides the verdict, and the
// cause each failure is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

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

}  // namespace
