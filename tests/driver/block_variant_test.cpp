// Which blocks get the full loader and which the booster, and what the ROM stage sends as the name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/alc_filter.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"
#include "support/program_comparison.h"

namespace {

using bytes = std::vector<unsigned char>;

class BlockVariant : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    bytes convert(const std::vector<tap_program>& programs, std::vector<std::string> options) {
        cli_result result = convert_in(dir, tap_file(programs), options);
        EXPECT_EQ(result.status, 0) << result.output;
        return read_file_bytes(dir + "/out.wav");
    }

    std::string dir;
};

std::string headers_of(const decoded_wav& wav) {
    std::string text;
    for (const decoded_block& block : wav.blocks) {
        for (unsigned char byte : block.loader_tape_header) text += testing::PrintToString(int(byte)) + " ";
        text += block.variant == block_variant::full ? "full\n" : "booster\n";
    }
    return text;
}

TEST_F(BlockVariant, BoosterFollowsTheFirstConvertedProgram) {
    const bytes alc(ALC_patch, ALC_patch + 62);
    const std::string full = "0 0 128 199 1 179 1 46 255 full\n";
    const std::string booster = "0 0 128 199 1 174 1 140 255 booster\n";
    struct variant_case {
        const char* what;
        std::vector<tap_program> programs;
        std::vector<std::string> options;
        std::string headers;
    };
    const std::vector<variant_case> cases = {
        {"three programs with -m", {{0x0500, {1}, "A"}, {0x0600, {2}, "B"}, {0x0700, {3}, "C"}}, {"-m"},
         full + booster + booster},
        {"three programs without -m", {{0x0500, {1}, "A"}, {0x0600, {2}, "B"}, {0x0700, {3}, "C"}}, {},
         full + full + full},
        {"skipped ALC program first", {{0x0400, alc, ""}, {0x0500, {1}, "A"}, {0x0600, {2}, "B"}}, {"-m"},
         full + booster},
    };
    for (const variant_case& c : cases) {
        SCOPED_TRACE(c.what);
        decoded_wav wav = decode_wav(convert(c.programs, c.options));
        ASSERT_EQ(wav.error, "");
        EXPECT_EQ(headers_of(wav), c.headers);
    }
}

TEST_F(BlockVariant, BoosterOptionChangesNothingForASingleProgram) {
    const std::vector<tap_program> one = {{0x0800, varied_bytes(500, 3), "ONE"}};
    EXPECT_EQ(convert(one, {"-m"}), convert(one, {}));
}

TEST_F(BlockVariant, RomStageSendsAtMostSixteenNameBytes) {
    // ROM 1.0 stores the name over the tape header it has just read when it is 22 bytes or more.
    const std::string long_name = "A NAME OF TWENTY-TWO B";
    decoded_wav wav = decode_wav(convert({{0x0500, {1, 2}, long_name}}, {}));
    ASSERT_EQ(wav.error, "");
    ASSERT_EQ(wav.blocks.size(), 1u);
    EXPECT_EQ(std::string(wav.blocks[0].rom_name.begin(), wav.blocks[0].rom_name.end()), long_name.substr(0, 16));
    std::array<unsigned char, 16> descriptor_name = wav.blocks[0].descriptor_name();
    EXPECT_EQ(std::string(descriptor_name.begin(), descriptor_name.end()), long_name.substr(0, 16));
    // A shorter name goes whole, and the descriptor pads it with zeros.
    wav = decode_wav(convert({{0x0500, {1, 2}, "GAME5"}}, {}));
    ASSERT_EQ(wav.blocks.size(), 1u);
    EXPECT_EQ(std::string(wav.blocks[0].rom_name.begin(), wav.blocks[0].rom_name.end()), "GAME5");
    descriptor_name = wav.blocks[0].descriptor_name();
    EXPECT_EQ(std::string(descriptor_name.begin(), descriptor_name.end()), std::string("GAME5") + std::string(11, '\0'));
}

}  // namespace
