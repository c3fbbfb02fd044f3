// The real ROMs load the converter's WAVs (and another tool's plain ROM-format WAVs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "conversions.h"
#include "loader_stages.h"
#include "oric/full_bench.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"
#include "oric/tap_programs.h"

namespace oric {
namespace {

struct Rom {
    const char* name;
    std::vector<uint8_t> image;
};

// The two ROM images from the folder ORIC_ROMS names; the test skips without them.
#define REQUIRE_ROMS(roms)                                                             \
    const char* roms_dir = std::getenv("ORIC_ROMS");                                   \
    if (!roms_dir || !*roms_dir) GTEST_SKIP() << "ORIC_ROMS is not set";               \
    const std::vector<Rom> roms = {{"1.0", read_rom(std::string(roms_dir) + "/basic10.rom")}, \
                                   {"1.1", read_rom(std::string(roms_dir) + "/basic11b.rom")}}; \
    for (const Rom& rom : roms) ASSERT_FALSE(rom.image.empty()) << "ROM " << rom.name << " in " << roms_dir

TapeAudio audio_of(const std::vector<uint8_t>& wav) {
    TapeAudio audio;
    std::string error;
    EXPECT_TRUE(parse_tape_wav(wav, audio, error)) << error;
    return audio;
}

// Converts tap with options, plays it into rom and expects every program loaded and started;
// returns what the converter printed.
std::string expect_loads(const Rom& rom, const std::vector<uint8_t>& tap, const std::vector<std::string>& options,
                  const std::string& what, FullBenchOptions bench = {}) {
    std::string output;
    const std::vector<uint8_t> wav = convert_tap(tap, options, &output);
    EXPECT_FALSE(wav.empty()) << what << ": " << output;
    if (wav.empty()) return output;
    bench.expected = parse_tap(tap);
    FullBenchResult r = run_full_bench(rom.image, audio_of(wav), bench);
    EXPECT_EQ(r.failure, "") << what << " on ROM " << rom.name;
    EXPECT_EQ(r.loads.size(), bench.expected.size()) << what << " on ROM " << rom.name;
    for (const LoadReport& load : r.loads) {
        if (load.checked_start) {
            EXPECT_TRUE(load.started) << what << " on ROM " << rom.name;
        }
    }
    return output;
}

::tap_program machine_code(uint16_t start, size_t size, uint32_t seed, unsigned char autorun = 0) {
    ::tap_program p;
    p.start = start;
    p.data = varied_bytes(size, seed);
    p.name = "MC";
    p.autorun = autorun;
    return p;
}

// A machine-code program that returns to BASIC at once (so auto-run is seen and Ready follows).
::tap_program returning_program(uint16_t start) {
    ::tap_program p;
    p.start = start;
    p.data = {0xEA, 0xEA, 0x60};  // NOP NOP RTS
    p.name = "RET";
    return p;
}

TEST(FullBench, LoadsTheCorpusOnBothRoms) {
    REQUIRE_ROMS(roms);
    if (const std::string why = missing_corpus(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> taps = corpus_taps();
    // The 13 corpus files beside the checkout and examples/hello.tap: a corpus folder
    // with fewer files is a failure.
    ASSERT_GE(taps.size(), 14u) << "corpus in " << shared_dir();
    for (const Rom& rom : roms) {
        for (const std::string& path : taps) {
            const std::string name = std::filesystem::path(path).filename().string();
            // The loader BASIC of this game CLOADs its parts from a running program, which only
            // ROM 1.1 goes on from; on ROM 1.0 the user types CLOAD"" for each part (with -p).
            if (name == "OricKong_en.tap" && std::string(rom.name) == "1.0") {
                FullBenchOptions each;
                each.cload_each = true;
                expect_loads(rom, read_bytes(path), {"-p"}, name + " -p", each);
            } else {
                expect_loads(rom, read_bytes(path), {}, name);
            }
        }
    }
}

TEST(FullBench, LoadsEveryOptionOnBothRoms) {
    REQUIRE_ROMS(roms);
    const std::vector<uint8_t> one = tap_file({machine_code(0x0800, 3000, 1, 0xC7)});
    const std::vector<uint8_t> page_one = tap_file({machine_code(0x0140, 40, 2)});
    ::tap_program named = machine_code(0x0600, 300, 7, 0xC7);
    named.name = "A_PROGRAM_NAME_OF_THIRTY_BYTES";  // ROM 1.0 keeps names over its header from 22 bytes on
    const std::vector<uint8_t> long_name = tap_file({named});
    for (const Rom& rom : roms) {
        expect_loads(rom, one, {}, "F16 speed");
        expect_loads(rom, one, {"-s"}, "-s");
        expect_loads(rom, one, {"-r98"}, "-r98");
        expect_loads(rom, long_name, {}, "a 30-byte name");
        const std::string output = expect_loads(rom, page_one, {}, "a TAP occupying page 1");
        EXPECT_EQ(output.find("page #01."), std::string::npos) << output;
    }
}

TEST(FullBench, TypesCloadForEachProgramWithLongPauses) {
    REQUIRE_ROMS(roms);
    // Nothing chains these: the bench types CLOAD"" at each Ready, which -p leaves time for.
    const std::vector<uint8_t> tap = tap_file({returning_program(0x0400), machine_code(0x5000, 2000, 4),
                                               machine_code(0x9800, 500, 5)});
    FullBenchOptions each;
    each.cload_each = true;
    for (const Rom& rom : roms) {
        expect_loads(rom, tap, {"-p"}, "-p", each);
        expect_loads(rom, tap, {"-p", "-s"}, "-p -s", each);
        // The booster's later blocks use the loader page as the first left it, across Ready.
        expect_loads(rom, tap, {"-p", "-m"}, "-p -m", each);
    }
}

TEST(FullBench, MissesTheNextBlockWithoutLongPausesUnlessTheRelayStopsTheTape) {
    REQUIRE_ROMS(roms);
    // Typing CLOAD"" takes about a second, the block after 0.34 s of silence has begun by then;
    // a deck on the remote socket stops while the ROM is at Ready and so misses nothing.
    const std::vector<uint8_t> tap = tap_file({returning_program(0x0400), machine_code(0x5000, 2000, 4),
                                               machine_code(0x9800, 500, 5)});
    const std::vector<uint8_t> wav = convert_tap(tap, {});
    ASSERT_FALSE(wav.empty());
    FullBenchOptions options;
    options.expected = parse_tap(tap);
    options.cload_each = true;
    for (const Rom& rom : roms) {
        FullBenchResult free_running = run_full_bench(rom.image, audio_of(wav), options);
        ASSERT_GE(free_running.loads.size(), 2u) << rom.name;
        EXPECT_EQ(free_running.loads[1].start, 0x9800) << rom.name;
        EXPECT_NE(free_running.failure, "") << rom.name;
        FullBenchOptions gated = options;
        gated.relay_gates_tape = true;
        EXPECT_EQ(run_full_bench(rom.image, audio_of(wav), gated).failure, "") << rom.name;
    }
}

TEST(FullBench, LoadsAMultiPartTapWithTheBooster) {
    REQUIRE_ROMS(roms);
    const std::string path = shared_dir() + "/corpus/OricKong_en.tap";
    const std::vector<uint8_t> tap = read_bytes(path);
    if (tap.empty()) GTEST_SKIP() << "no " << path;
    // Its BASIC part CLOADs the next parts itself; ROM 1.0 stops a program at CLOAD.
    expect_loads(roms[1], tap, {"-m"}, "OricKong_en.tap -m");
}

TEST(FullBench, RunsABasicProgramThatDoesNotStartItself) {
    REQUIRE_ROMS(roms);
    std::vector<uint8_t> tap = read_bytes(shared_dir() + "/corpus/rl.bas.tap");
    if (tap.empty()) GTEST_SKIP() << "no corpus";
    tap[7] = 0x00;  // header byte 3: auto-run off, so the bench types RUN
    for (const Rom& rom : roms) {
        expect_loads(rom, tap, {}, "rl.bas without auto-run");
    }
}

TEST(FullBench, LoadsAnotherToolsRomFormatWav) {
    REQUIRE_ROMS(roms);
    if (std::system("command -v castool >/dev/null 2>&1") != 0) GTEST_SKIP() << "castool (mame-tools) not installed";
    if (const std::string why = missing_corpus(); !why.empty()) GTEST_SKIP() << why;
    const std::string dir = make_temp_dir();
    for (const char* name : {"rl.bas", "cpzerop"}) {
        const std::string tap = shared_dir() + "/corpus/" + name + ".tap", wav = dir + "/" + name + ".wav";
        ASSERT_EQ(std::system(("castool convert oric '" + tap + "' '" + wav + "' >/dev/null 2>&1").c_str()), 0);
        FullBenchOptions options;
        options.expected = read_tap(tap);
        TapeAudio audio;
        std::string error;
        ASSERT_TRUE(read_tape_wav(wav, audio, error)) << error;
        for (const Rom& rom : roms) {
            FullBenchResult r = run_full_bench(rom.image, audio, options);
            EXPECT_EQ(r.failure, "") << name << " on ROM " << rom.name;
            ASSERT_EQ(r.loads.size(), 1u);
            EXPECT_TRUE(r.loads[0].started) << name << " on ROM " << rom.name;
        }
    }
    std::filesystem::remove_all(dir);
}

// Told by which sample each program must have loaded, a run stops 0.2 s of tape after it
// instead of playing on: a run bound to fail costs no more than it must.
TEST(FullBench, StopsWhenAProgramHasNotLoadedByItsDeadline) {
    REQUIRE_ROMS(roms);
    const std::vector<uint8_t> tap = tap_file({machine_code(0x0600, 3000, 8, 0xC7)});
    const std::vector<uint8_t> wav = convert_tap(tap, {});
    ASSERT_FALSE(wav.empty());
    std::string error;
    const std::vector<LoaderStage> stages = loader_stages(wav, error);
    ASSERT_EQ(stages.size(), 1u) << error;
    FullBenchOptions options;
    options.expected = parse_tap(tap);
    for (const Rom& rom : roms) {
        options.load_by_sample = {stages[0].end_sample};
        const FullBenchResult loads = run_full_bench(rom.image, audio_of(wav), options);
        EXPECT_EQ(loads.failure, "") << rom.name;
        // A deadline where the block's fast part begins: the ROM stage has loaded, the rest not.
        options.load_by_sample = {stages[0].fast_start_sample};
        const FullBenchResult early = run_full_bench(rom.image, audio_of(wav), options);
        EXPECT_EQ(early.failure.rfind("program 1 not loaded by the end of its block", 0), 0u) << early.failure;
        EXPECT_NEAR(early.failure_seconds, double(stages[0].fast_start_sample) / 44100 + 0.2, 0.02) << rom.name;
        EXPECT_LT(early.cycles, loads.cycles) << rom.name;
    }
}

// The band measured over the corpus: 93.75% to 100.25% of nominal speed (ROM 1.0; 100.5% on
// 1.1); the ROM's own reading of the F16 stage limits the fast side, the loader's period
// classes the slow side, and with -s the fast side reaches 101%: a DAC's band-limited
// waveform moves each edge by up to 2 us with the pulses around it, which the loader's
// classes must absorb too.
TEST(FullBench, LoadsInsideTheToleranceBandAndFailsOutside) {
    REQUIRE_ROMS(roms);
    const std::vector<uint8_t> tap = tap_file({machine_code(0x0600, 1500, 6, 0xC7)});
    const struct {
        std::vector<std::string> options;
        double speed;
        bool loads;
    } table[] = {{{}, 0.94, true},  {{}, 1.002, true},  {{"-s"}, 1.01, true},
                 {{}, 0.92, false}, {{}, 1.01, false}, {{"-s"}, 1.03, false}};
    for (const auto& row : table) {
        const std::vector<uint8_t> wav = convert_tap(tap, row.options);
        ASSERT_FALSE(wav.empty());
        FullBenchOptions options;
        options.expected = parse_tap(tap);
        options.analog.speed = row.speed;
        for (const Rom& rom : roms) {
            FullBenchResult r = run_full_bench(rom.image, audio_of(wav), options);
            EXPECT_EQ(r.failure.empty(), row.loads) << "speed " << row.speed << " on ROM " << rom.name << ": " << r.failure;
            if (!row.loads) {
                // Where it showed: in the tape (its ROM-format stage plays from 0.07 s).
                EXPECT_GT(r.failure_seconds, 0.05) << "speed " << row.speed << " on ROM " << rom.name;
                EXPECT_LE(r.failure_seconds, r.wav_seconds + 1e-3) << "speed " << row.speed << " on ROM " << rom.name;
            }
        }
    }
}

// The same run played a piece at a time, as the checker plays a session while it reads the
// recording: the edges in chunks, each program known only once its block has been read.
FullBenchResult run_in_pieces(const std::vector<uint8_t>& rom, const TapeEdges& edges, const FullBenchOptions& options,
                              size_t chunk, size_t& most_held) {
    EdgeStream stream(edges.rate, edges.first_level, edges.samples);
    std::vector<TapProgram> expected;
    std::vector<uint64_t> load_by;
    bool complete = false;
    const BenchFeed feed{nullptr, &stream, &expected, &load_by, &complete};
    FullBenchRun run(rom, feed, options);
    most_held = 0;
    for (size_t at = 0; at < edges.times.size();) {
        const size_t to = std::min(edges.times.size(), at + chunk);
        for (; at < to; ++at) stream.add(edges.times[at]);
        const double read_to = to < edges.times.size() ? edges.times[to] : double(edges.samples);
        while (expected.size() < options.expected.size() && double(options.load_by_sample[expected.size()]) <= read_to) {
            load_by.push_back(options.load_by_sample[expected.size()]);
            expected.push_back(options.expected[expected.size()]);
        }
        run.edges_added();
        run.advance();
        most_held = std::max(most_held, stream.held());
        stream.drop_before(run.ended() ? stream.end() : run.next_edge_index());
        chunk = chunk == 1 ? 997 : chunk == 997 ? 13 : chunk == 13 ? 1 : chunk;  // pieces of several sizes
    }
    expected = options.expected;
    load_by = options.load_by_sample;
    complete = true;
    stream.finish();
    run.edges_added();
    run.advance();
    return run.take_result();
}

TEST(FullBench, ARunPlayedInPiecesGoesAsTheWholeRun) {
    REQUIRE_ROMS(roms);
    // Typing CLOAD"" again after a pause, a program that does not start itself, and a deadline missed.
    const std::vector<uint8_t> parts =
        tap_file({returning_program(0x0400), machine_code(0x5000, 400, 4), machine_code(0x6000, 400, 6),
                  machine_code(0x7000, 400, 7), machine_code(0x9800, 400, 5, 0xC7)});
    struct row {
        const char* what;
        std::vector<std::string> options;
        bool early_deadline;
    };
    for (const row& r : {row{"-p", {"-p"}, false}, row{"no pause", {}, false}, row{"a deadline missed", {"-p"}, true}}) {
        const std::vector<uint8_t> wav = convert_tap(parts, r.options);
        ASSERT_FALSE(wav.empty()) << r.what;
        std::string error;
        const std::vector<LoaderStage> stages = loader_stages(wav, error);
        ASSERT_EQ(stages.size(), 5u) << error;
        const TapeAudio audio = audio_of(wav);
        const TapeEdges edges = comparator_edges(audio, 0.1);
        FullBenchOptions options;
        options.retype = Retyping{true, 1350000, TypingPace{140000, 140000, 0}};  // a person at Ready
        options.expected = parse_tap(parts);
        for (const LoaderStage& s : stages) options.load_by_sample.push_back(r.early_deadline ? s.fast_start_sample : s.end_sample);
        for (const Rom& rom : roms) {
            const FullBenchResult whole = run_full_bench(rom.image, edges, options);
            for (size_t chunk : {size_t(1), size_t(5000)}) {
                size_t held = 0;
                const FullBenchResult pieces = run_in_pieces(rom.image, edges, options, chunk, held);
                const std::string at = std::string(r.what) + " on ROM " + rom.name + ", pieces from " + std::to_string(chunk);
                EXPECT_EQ(pieces.failure, whole.failure) << at;
                EXPECT_EQ(pieces.failure_seconds, whole.failure_seconds) << at;
                EXPECT_EQ(pieces.cycles, whole.cycles) << at;
                EXPECT_EQ(pieces.loader_stages, whole.loader_stages) << at;
                ASSERT_EQ(pieces.loads.size(), whole.loads.size()) << at;
                for (size_t i = 0; i < whole.loads.size(); ++i) {
                    EXPECT_EQ(pieces.loads[i].seconds, whole.loads[i].seconds) << at;
                    EXPECT_EQ(pieces.loads[i].typed, whole.loads[i].typed) << at;
                    EXPECT_EQ(pieces.loads[i].next, whole.loads[i].next) << at;
                    EXPECT_EQ(pieces.loads[i].started, whole.loads[i].started) << at;
                }
                ASSERT_EQ(pieces.events.size(), whole.events.size()) << at;
                for (size_t i = 0; i < whole.events.size(); ++i) {
                    EXPECT_EQ(pieces.events[i].kind, whole.events[i].kind) << at;
                    EXPECT_EQ(pieces.events[i].seconds, whole.events[i].seconds) << at;
                }
                // What the run has passed is let go: it holds about the part it waits on, not the tape.
                EXPECT_LT(held, edges.times.size() / 3) << at;
            }
        }
    }
}

}  // namespace
}  // namespace oric
