// The converter's loader on the stand-in ROMs: every block must land and hand over.
#include <gtest/gtest.h>

#include <functional>

#include "conversions.h"
#include "driver/run.h"
#include "loader/loader_image.h"
#include "loader_stages.h"
#include "oric/rom_facts.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"
#include "oric/tap_programs.h"

namespace oric {
namespace {

const RomVersion VERSIONS[] = {RomVersion::v10, RomVersion::v11};

struct RoundTrip {
    const char* name;
    std::vector<::tap_program> programs;
    std::vector<std::string> options;
};

::tap_program program(uint16_t start, size_t size, uint32_t seed, const std::string& name = "P") {
    ::tap_program p;
    p.start = start;
    p.data = varied_bytes(size, seed);
    p.name = name;
    return p;
}

std::vector<RoundTrip> round_trips() {
    ::tap_program empty = program(0x0500, 0, 1);
    ::tap_program short_of_bytes = program(0x0600, 40, 2);
    short_of_bytes.end_adjust = 3;  // declares 3 bytes the file does not hold
    ::tap_program basic = program(0x0501, 200, 3, "BAS");
    basic.type = 0x00;
    basic.autorun = 0x80;
    const std::vector<::tap_program> three = {program(0x0500, 700, 4, "ONE"), program(0x2000, 300, 5, ""),
                                              program(0x9000, 1200, 6, "THREE")};
    return {
        {"plain", {program(0x0500, 600, 7)}, {}},
        {"standard_speed", {program(0x0800, 300, 8)}, {"-s"}},
        {"long_pause", {program(0x0500, 200, 9)}, {"-p"}},
        {"three_programs", three, {}},
        {"three_programs_booster", three, {"-m"}},
        {"booster_standard_speed", three, {"-m", "-s"}},
        {"user_page_A5", {program(0x0500, 300, 10)}, {"-rA5"}},
        {"page_1_occupied", {program(0x0140, 32, 11), program(0x0500, 300, 12)}, {}},
        {"empty_program", {empty}, {}},
        {"size_mismatch", {short_of_bytes}, {}},
        {"basic_and_long_name", {basic, program(0x3000, 100, 13, "A_NAME_OF_TWENTY_BY")}, {}},
    };
}

TEST(LoaderBench, LoadsEveryRoundTripCaseOnBothRoms) {
    for (const RoundTrip& c : round_trips()) {
        const std::vector<uint8_t> tap = tap_file(c.programs);
        std::string output;
        const std::vector<uint8_t> wav = convert_tap(tap, c.options, &output);
        ASSERT_FALSE(wav.empty()) << c.name << ": " << output;
        for (RomVersion v : VERSIONS) {
            LoaderBenchResult r = run_loader_bench(wav, v, parse_tap(tap));
            EXPECT_EQ(r.failure, "") << c.name << " on ROM " << (v == RomVersion::v10 ? "1.0" : "1.1");
            EXPECT_EQ(r.blocks, int(c.programs.size())) << c.name;
        }
    }
}

TEST(LoaderBench, LoadsTheCorpusOnBothRoms) {
    const std::vector<std::string> taps = corpus_taps();
    // The 13 corpus files beside the checkout and examples/hello.tap: a missing corpus is a failure.
    ASSERT_GE(taps.size(), 14u) << "corpus in " << shared_dir();
    for (const std::string& path : taps) {
        const std::vector<uint8_t> tap = read_bytes(path);
        std::string output;
        const std::vector<uint8_t> wav = convert_tap(tap, {}, &output);
        ASSERT_FALSE(wav.empty()) << path << ": " << output;
        for (RomVersion v : VERSIONS) {
            LoaderBenchResult r = run_loader_bench(wav, v, parse_tap(tap));
            EXPECT_EQ(r.failure, "") << path;
        }
    }
}

// The bench must notice a tape played off speed and a loader byte that is wrong.
TEST(LoaderBench, FailsOnShiftedPeriodsAndOnABrokenLoaderByte) {
    const std::vector<uint8_t> tap = tap_file({program(0x0500, 400, 14)});
    const std::vector<uint8_t> wav = convert_tap(tap, {});
    ASSERT_FALSE(wav.empty());
    for (double speed : {0.75, 1.35}) {
        LoaderBenchResult r = run_loader_bench(wav, RomVersion::v11, parse_tap(tap), {.speed = speed});
        EXPECT_NE(r.failure, "") << "speed " << speed;
    }

    // The descriptor stage's store (STA $0291,Y) aimed one byte low, converted in this process:
    // the start address then comes from the wrong bytes.
    const std::string dir = make_temp_dir();
    write_file_bytes(dir + "/in.tap", tap);
    const std::string in = dir + "/in.tap", out = dir + "/out.wav";
    const char* argv[] = {"brisktone", in.c_str(), out.c_str()};
    ASSERT_EQ(loader_common_area_0a[9], 0x91);
    reset_run();
    loader_common_area_0a[9] = 0x90;
    int status = run(3, const_cast<char**>(argv));
    loader_common_area_0a[9] = 0x91;
    reset_run();
    ASSERT_EQ(status, 0);
    LoaderBenchResult r = run_loader_bench(read_file_bytes(out), RomVersion::v10, parse_tap(tap));
    EXPECT_NE(r.failure.find("block 1, handover"), std::string::npos) << r.failure;
}

// The stages as a caller builds them: the descriptor check is the caller's choice, the image and
// the place where the fast part starts are the bench's only hold on the ROM-format stage.
TEST(LoaderBench, RunsTheStagesItIsGiven) {
    const std::vector<uint8_t> tap = tap_file({program(0x0500, 300, 15), program(0x2000, 200, 16)});
    const std::vector<uint8_t> wav = convert_tap(tap, {"-m"});
    ASSERT_FALSE(wav.empty());
    std::string error;
    const std::vector<LoaderStage> stages = loader_stages(wav, error);
    ASSERT_EQ(stages.size(), 2u) << error;
    EXPECT_FALSE(stages[0].booster);
    EXPECT_TRUE(stages[1].booster);
    EXPECT_EQ(stages[0].load_address & 0xFF, 0x2E);
    EXPECT_EQ(stages[1].load_address & 0xFF, 0x8C);
    TapeAudio audio;
    ASSERT_TRUE(parse_tape_wav(wav, audio, error)) << error;
    const std::vector<TapProgram> expected = parse_tap(tap);
    const TapeEdges edges = comparator_edges(audio, AnalogModel{}.hysteresis);

    std::vector<LoaderStage> without_descriptors = stages;
    for (LoaderStage& s : without_descriptors) s.descriptor.reset();
    EXPECT_EQ(run_loader_bench(edges, RomVersion::v11, without_descriptors, expected).failure, "");

    const struct {
        const char* what;
        std::function<void(std::vector<LoaderStage>&)> change;
        const char* failure;  // the start of the failure
    } table[] = {
        {"a stage's first byte wrong", [](std::vector<LoaderStage>& s) { s[0].image[0] ^= 0xFF; }, "block 1, "},
        {"the second stage one page off",
         [](std::vector<LoaderStage>& s) { s[1].load_address = uint16_t(s[1].load_address + 0x100); }, "block 2, "},
        {"a descriptor byte not the one sent", [](std::vector<LoaderStage>& s) { (*s[1].descriptor)[4] ^= 1; },
         "block 2, handover: descriptor byte 5"},
    };
    for (const auto& row : table) {
        std::vector<LoaderStage> changed = stages;
        row.change(changed);
        const LoaderBenchResult r = run_loader_bench(edges, RomVersion::v11, changed, expected);
        EXPECT_EQ(r.failure.rfind(row.failure, 0), 0u) << row.what << ": " << r.failure;
        EXPECT_NE(r.failed_stage, "") << row.what;
        // Where it showed: inside the failing block, the second starting past the first's end.
        const size_t block = row.failure[6] == '1' ? 0 : 1;
        EXPECT_GT(r.failure_seconds, double(stages[block].fast_start_sample) / audio.rate) << row.what;
        EXPECT_LT(r.failure_seconds, double(stages[block].end_sample) / audio.rate + 0.2) << row.what;
    }
    std::vector<LoaderStage> one = stages;
    one.pop_back();
    EXPECT_EQ(run_loader_bench(edges, RomVersion::v11, one, expected).failure, "1 loader stages for 2 programs");
}

TEST(StandInRom, HoldsTheRomBytesTheLoaderReads) {
    // $C076, $FD40, $C002, $E3CC as both real ROMs hold them.
    const std::vector<uint8_t> v10 = stand_in_rom(RomVersion::v10), v11 = stand_in_rom(RomVersion::v11);
    auto at = [](const std::vector<uint8_t>& rom, uint16_t a) { return rom[a - 0xC000]; };
    EXPECT_EQ(std::vector<int>({at(v10, 0xC076), at(v10, 0xFD40), at(v10, 0xC002), at(v10, 0xE3CC)}),
              std::vector<int>({0x00, 0x00, 0xEA, 0x03}));
    EXPECT_EQ(std::vector<int>({at(v11, 0xC076), at(v11, 0xFD40), at(v11, 0xC002), at(v11, 0xE3CC)}),
              std::vector<int>({0xB9, 0x1C, 0xEC, 0x22}));
    EXPECT_EQ(rom_version_of(v10), RomVersion::v10);
    EXPECT_EQ(rom_version_of(v11), RomVersion::v11);
}

}  // namespace
}  // namespace oric
