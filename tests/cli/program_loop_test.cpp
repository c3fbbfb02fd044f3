// The program loop as a user sees it: warnings, skipped programs, notices and the statistics line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/alc_filter.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ProgramLoop : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    cli_result convert(const std::vector<tap_program>& programs, std::vector<std::string> options = {}) {
        return convert_in(dir, tap_file(programs), options);
    }
    std::string dir;
};

TEST_F(ProgramLoop, AlcProgramIsSkippedAndNotCounted) {
    std::vector<unsigned char> alc(ALC_patch, ALC_patch + 62);
    tap_program cut_alc{0x0400, alc, "ALC"};
    cut_alc.end_adjust = 5;  // declares more bytes than it holds: the warning comes first
    cli_result result = convert({{0x0400, alc, "ALC"}, {0x0500, {1, 2, 3}, "A"}, cut_alc});
    EXPECT_EQ(result.status, 0);
    const std::string skip = "\n --- ALC correction program detected; skipped (useless).\n";
    EXPECT_EQ(count(result.output, skip), 2u);
    EXPECT_EQ(count(result.output, "dictionary ("), 1u);
    EXPECT_NE(result.output.find(" --- Program 1 dictionary (3 bytes, #0500-#0502) ---"), std::string::npos);
    // The cut-short copy is the file's third program but only one was converted before it.
    EXPECT_NE(result.output.find("\n*Warning*: program 1 size does not match the addresses difference.\n" + skip),
              std::string::npos)
        << result.output;
}

TEST_F(ProgramLoop, StandardSpeedNoticeFollowsEachDictionaryListing) {
    for (const char* option : {"-s", "-S", "-speed"}) {
        SCOPED_TRACE(option);
        cli_result result = convert({{0x0500, {1}, "A"}, {0x0600, {2}, "B"}}, {option});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(count(result.output, "Standard speed asked for loader.\n"), 2u);
        size_t second_listing = result.output.find(" --- Program 2 dictionary");
        size_t first_notice = result.output.find("Standard speed asked for loader.");
        EXPECT_LT(first_notice, second_listing);
        EXPECT_GT(first_notice, result.output.find(" --- Program 1 dictionary"));
    }
}

TEST_F(ProgramLoop, StatisticsLineShowsTheSharesOfTheWholeRun) {
    // 4 bytes: $41 literal-or-dictionary, then a run of 3.
    cli_result result = convert({{0x0500, {0x41, 0x41, 0x41, 0x41}, "A"}});
    EXPECT_NE(result.output.find("Compression stats: 0.00% none - 75.00% RLE - 25.00% dictionary.\n\n"),
              std::string::npos)
        << result.output;
    // Only programs of no bytes: every share reads 0.00, never nan.
    result = convert({{0x0500, {}, "EMPTY"}});
    EXPECT_NE(result.output.find("Compression stats: 0.00% none - 0.00% RLE - 0.00% dictionary.\n\n"),
              std::string::npos)
        << result.output;
}

TEST_F(ProgramLoop, NoFreeLoaderPageStopsTheRunAndRemovesTheWav) {
    // Page 1 and $05-$BF taken; pages count by the addresses, so the last program may be cut short.
    tap_program high{0x0500, std::vector<unsigned char>(0xBB00, 0xEA), "HIGH"};
    tap_program low{0x0100, {0}, "LOW"};
    low.end_adjust = 0x00FF;
    cli_result result = convert({high, low});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output,
              "No memory page is free for the loader in in.tap: choose one with -rXX\n\n(v1.2a - 03/2019)\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.wav"));
    // A usable page given with -r is taken as it is, one the automatic choice never takes included.
    result = convert({high, low}, {"-r04"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("using page #04.\n"), std::string::npos);
}

}  // namespace
