// brisktone-check on files made by real tools, as a user runs it: what decides the verdict, and the
// cause each failure is given.
#include <gtest/gtest.h>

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

}  // namespace
