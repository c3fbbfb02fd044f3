// The checker's findings and its reporters: one structure judged once, told as text or as JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_file.h"
#include "check/check_report.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

class Report : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Converts programs with the converter's options into dir/name and returns its path.
    std::string convert(const std::vector<tap_program>& programs, std::vector<std::string> options,
                        const std::string& name = "out.wav") {
        write_file_bytes(dir + "/in.tap", tap_file(programs));
        options.push_back("in.tap");
        options.push_back(name);
        cli_result r = run_brisktone(options, dir);
        EXPECT_EQ(r.status, 0) << r.output;
        return dir + "/" + name;
    }

    std::string dir;
};

const std::vector<tap_program> two_programs = {
    {0x0500, varied_bytes(3000, 7), "FIRST", 0x80, 0xC7, 0},
    {0x2000, varied_bytes(700, 8), "SECOND", 0x00, 0x80, 0},
};

TEST_F(Report, ProgressIsToldStretchByStretchUpToTheWholeLength) {
    // With -p the two programs lie in two stretches, five seconds of silence apart.
    recording r = read_audio_file(convert(two_programs, {"-p"}));
    check_options options;
    options.margins = false;
    std::vector<std::pair<double, double>> told;
    options.progress = [&](double done, double total) { told.emplace_back(done, total); };
    findings f = judge_recording("out.wav", r, options);
    EXPECT_TRUE(f.all_load);
    const double length = static_cast<double>(r.samples.size()) / r.rate;
    ASSERT_GE(told.size(), 2u);
    for (size_t i = 0; i < told.size(); ++i) {
        EXPECT_DOUBLE_EQ(told[i].second, length);
        if (i > 0) {
            EXPECT_GT(told[i].first, told[i - 1].first);
        }
    }
    EXPECT_LT(told.front().first, length);
    EXPECT_DOUBLE_EQ(told.back().first, length);
}

}  // namespace
