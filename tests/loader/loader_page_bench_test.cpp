// Every loader page from $01 to $FF on the full bench with both real ROMs: the pages the command
// line refuses are exactly those on which a small program far from the page fails to load.
// Prints one line per page that fails, so that a run of this test gives the page table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "loader/refused_pages.h"
#include "support/page_conversion.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

// The bench's last line: "OK", or "FAILED: " and why.
std::string play(const std::string& roms, const char* rom, const std::string& tap, const std::string& wav) {
    cli_result run = run_shell(shell_quote(ORIC_BENCH_EXE) + " --roms " + shell_quote(roms) + " --rom " + rom +
                               " --tap " + shell_quote(tap) + " " + shell_quote(wav));
    std::string last = run.output;
    while (!last.empty() && last.back() == '\n') last.pop_back();
    return last.substr(last.rfind('\n') + 1);
}

// Pages first to first + 15 (page 0 is not a page -r can give).
class LoaderPageOnTheOric : public testing::TestWithParam<int> {};

TEST_P(LoaderPageOnTheOric, LoadsExactlyWhereThePageIsNotRefused) {
    const char* roms = std::getenv("ORIC_ROMS");
    if (roms == nullptr || *roms == '\0') GTEST_SKIP() << "ORIC_ROMS is not set";
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    // Returns at once when started, so the bench sees it run; the rest gives the fast stage work.
    std::vector<unsigned char> code = {0xEA, 0xEA, 0x60};
    const std::vector<unsigned char> rest = varied_bytes(1000, 31);
    code.insert(code.end(), rest.begin(), rest.end());
    const std::string tap = dir + "/small.tap", wav = dir + "/small.wav";
    for (int page = std::max(GetParam(), 1); page < GetParam() + 16; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const uint16_t far_away = page < 0x60 ? 0x7000 : 0x0600;
        write_file_bytes(tap, tap_file({{far_away, code, "SMALL", 0x80, 0xC7}}));
        ASSERT_EQ(convert_with_page(tap, wav, page), 0);
        const std::string on_10 = play(roms, "1.0", tap, wav), on_11 = play(roms, "1.1", tap, wav);
        const bool loads = on_10 == "OK" && on_11 == "OK";
        const char* reason = refused_page_reason(page);
        EXPECT_EQ(loads, reason == nullptr) << "ROM 1.0: " << on_10 << "\nROM 1.1: " << on_11;
        if (!loads) {
            std::printf("page $%02X: ROM 1.0 %s; ROM 1.1 %s; refused: %s\n", page, on_10 == "OK" ? "loads" : "fails",
                        on_11 == "OK" ? "loads" : "fails", reason ? reason : "no");
        }
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Pages, LoaderPageOnTheOric, testing::Range(0x00, 0x100, 0x10), [](const auto& info) {
    char name[16];
    std::snprintf(name, sizeof name, "From%02X", info.param);
    return std::string(name);
});

}  // namespace
