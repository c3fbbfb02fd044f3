// The stand-in first stage and the margins without the ROMs, against the real ROMs on the full
// bench at many tape start phases: where each ROM's own limits lie, the stand-in's lie too, and
// the speed margins the checker prints are the real ROMs' band at every phase, to 0.1 point.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "check/playing/emulated_load.h"
#include "check/recording/check_report.h"
#include "check/tape_reading/period_classes.h"
#include "oric/full_bench.h"
#include "oric/oric_machine.h"
#include "oric/tap_programs.h"
#include "oric/tape_input.h"
#include "support/reshaped_tape.h"
#include "support/run_cli.h"

namespace {

// Start phases a cycle apart: the ROM's polling loop and the loader's are shorter. The sanitizer
// build, many times slower, tries fewer.
#if defined(__SANITIZE_ADDRESS__)
constexpr int PHASES = 2;
#else
constexpr int PHASES = 5;
#endif
// Those of scripts/margin_table.sh.
constexpr int BAND_PHASES = 40;

struct Rom {
    const char* name;
    std::vector<uint8_t> image;
    rom_stage_limits limits;
};

class StandInCalibration : public testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("ORIC_ROMS");
        if (!dir || !*dir) GTEST_SKIP() << "ORIC_ROMS is not set: the calibration needs the real ROMs";
        roms = {{"ROM 1.0", oric::read_rom(std::string(dir) + "/basic10.rom"), ROM_10_STAGE},
                {"ROM 1.1", oric::read_rom(std::string(dir) + "/basic11b.rom"), ROM_11_STAGE}};
        for (const Rom& r : roms) ASSERT_FALSE(r.image.empty()) << r.name << " in " << dir;
        work = make_temp_dir();
        const std::string tap = std::string(BRISKTONE_SOURCE_DIR) + "/examples/hello.tap";
        programs = oric::read_tap(tap);
        ASSERT_FALSE(programs.empty()) << tap;
        cli_result r = run_brisktone({tap, "hello.wav"}, work);
        ASSERT_EQ(r.status, 0) << r.output;
        std::string error;
        ASSERT_TRUE(oric::read_tape_wav(work + "/hello.wav", audio, error)) << error;
        edges = oric::comparator_edges(audio, 0.10);
    }
    void TearDown() override {
        if (!work.empty()) std::filesystem::remove_all(work);
    }

    // The phases at which rom loads tape at speed, of PHASES; with until_fail, up to the first that fails.
    int phases_loaded(const Rom& rom, const oric::TapeEdges& tape, double speed, int phases = PHASES,
                      bool until_fail = false) const {
        int loaded = 0;
        for (int phase = 0; phase < phases && (!until_fail || loaded == phase); ++phase) {
            oric::FullBenchOptions options;
            options.analog.speed = speed;
            options.expected = programs;
            options.load_by_sample.assign(programs.size(), tape.samples);
            options.seconds_after_tape = 0.5;
            loaded += oric::run_full_bench(rom.image, delayed(tape, phase), options).failure.empty();
        }
        return loaded;
    }

    std::vector<Rom> roms;
    std::string work;
    std::vector<oric::TapProgram> programs;
    oric::TapeAudio audio;
    oric::TapeEdges edges;
};

bool is_one(const tape_period& p) { return p.role == period_role::one; }
bool is_start_after_one(const tape_period& p) { return p.role == period_role::start_bit && p.before_us > ROM_SHORTEST_ONE_US; }
bool is_zero(const tape_period& p) { return p.role == period_role::start_bit || p.role == period_role::data_zero; }
bool is_start_after_gap(const tape_period& p) { return p.role == period_role::start_bit && p.before_us <= ROM_SHORTEST_ONE_US; }

// Every first-stage period of one kind set to a length: at the stand-in's limit the real ROM
// loads at every phase and the stand-in reads the stage; half a microsecond (0.1% of a 0) on the
// other side, the real ROM fails at every phase and the stand-in does not read the stage.
TEST_F(StandInCalibration, FirstStageLimitsAreEachRomsOwn) {
    struct kind {
        const char* name;
        bool (*hit)(const tape_period&);
        double rom_stage_limits::*limit;
        double towards;  // from the limit towards the other bit, in microseconds
        bool beyond;     // half a microsecond that way, the ROM misreads at every phase
    };
    // The start bit after the gap reads right at some phases only from 503 to 511 us.
    const kind kinds[] = {{"a 1", is_one, &rom_stage_limits::sure_one_us, 1, true},
                          {"a start bit after a 1", is_start_after_one, &rom_stage_limits::sure_start_us, -1, true},
                          {"every 0", is_zero, &rom_stage_limits::sure_zero_us, -1, true},
                          {"the start bit after the gap", is_start_after_gap, &rom_stage_limits::sure_first_us, -1, false}};
    for (const Rom& rom : roms)
        for (const kind& k : kinds)
            for (const double off : {-0.01, 0.5}) {
                if (off > 0 && !k.beyond) continue;
                const double us = rom.limits.*k.limit + off * k.towards;
                const oric::TapeEdges tape = reshaped(edges, [&](const tape_period& p) { return k.hit(p) ? us : p.us; });
                const std::vector<found_block> read =
                    find_blocks(input_events(tape), tape.samples, static_cast<int>(tape.rate), 1, rom.limits);
                // The decoder tells the stage's speed by its short 1s: with none left, only the reading of a 1 is compared.
                const bool stand_in = k.hit == is_one ? rom_bit_of(us, rom.limits) == 1 : !read.empty() && read[0].stage_read;
                const int real = phases_loaded(rom, tape, 1);
                SCOPED_TRACE(std::string(rom.name) + ", " + k.name + " of " + std::to_string(us) + " us");
                if (off < 0) {
                    EXPECT_TRUE(stand_in) << (read.empty() ? "" : read[0].error);
                    EXPECT_EQ(real, PHASES);
                } else {
                    EXPECT_FALSE(stand_in);
                    EXPECT_EQ(real, 0);
                }
            }
}

// The checker's speed margins without the ROMs hold on both real ROMs at every phase, and 0.1
// point (and the bench's step) beyond either end, one of them fails at some phase; an F16 file
// 0.4% fast is inside.
TEST_F(StandInCalibration, MarginsAreTheRealRomsBand) {
    check_options options;
    options.programs = programs;
    const findings f = judge_samples("hello.wav", audio.samples, static_cast<int>(audio.rate), options);
    ASSERT_TRUE(f.all_load);
    ASSERT_EQ(f.margins.state, margin_finding::found);
    EXPECT_GE(f.margins.fast, 0.004);
    options.speed = 1.004;
    options.margins = false;
    EXPECT_TRUE(judge_samples("hello.wav", audio.samples, static_cast<int>(audio.rate), options).all_load);

    for (const double speed : {1 + f.margins.fast, 1.004, 1 - f.margins.slow})
        for (const Rom& rom : roms) EXPECT_EQ(phases_loaded(rom, edges, speed), PHASES) << rom.name << " at speed " << speed;
    // Just beyond the band few phases fail: as many are tried as the bench's own sweep, until one does.
    for (const double speed : {1 + f.margins.fast + 0.0015, 1 - f.margins.slow - 0.0015}) {
        bool fails = false;
        for (const Rom& rom : roms) fails = fails || phases_loaded(rom, edges, speed, BAND_PHASES, true) < BAND_PHASES;
        EXPECT_TRUE(fails) << "both real ROMs load at every phase at speed " << speed << ", beyond the margins";
    }
}

}  // namespace
