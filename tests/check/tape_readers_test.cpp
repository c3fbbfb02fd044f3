// The tape readers: the ROM's fast and slow formats, the converter's own, and tapes that mix them,
// on tapes written as the ROM writes them, on castool's real output and on the converter's WAVs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "check/playing/emulated_load.h"
#include "check/tape_reading/rom_tape_format.h"
#include "check/tape_reading/tape_format_reader.h"
#include "oric/full_bench.h"
#include "oric/tap_programs.h"
#include "oric/tape_input.h"
#include "support/rom_tape_writer.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

// The end address is inclusive: 300 bytes from 0x0500 end at 0x062B. It is cut to 16 bits, so
// start plus size has to stay within 64 KB, and size 0 would put the end below the start. A type
// other than 0 gets autorun 0xC7, type 0 gets 0x80. The same seed gives the same bytes on each
// run, which the tests that change one chosen bit depend on.
oric::TapProgram program(uint16_t start, size_t size, uint32_t seed, const std::string& name, uint8_t type = 0x80) {
    oric::TapProgram p;
    p.start = start;
    p.end = static_cast<uint16_t>(start + size - 1);
    p.type = type;
    p.autorun = type ? 0xC7 : 0x80;
    p.name = name;
    const std::vector<unsigned char> bytes = varied_bytes(size, seed);
    p.data.assign(bytes.begin(), bytes.end());
    return p;
}

// The periods and silences the Oric's input makes of samples at rate.
std::vector<signal_event> events_of(const std::vector<float>& samples, int rate) {
    // The peak is taken over the whole tape by absolute value, so on a mixed tape the loudest part
    // sets it for the quieter ones too.
    float peak = 0;
    for (float x : samples) peak = std::max(peak, std::fabs(x));
    return input_events(edges_of(samples, rate, peak, input_model{}));
}

// Samples and rate have to be those the events were made from; everything else in the context
// keeps its default.
reading_context context(size_t samples, int rate) {
    reading_context c;
    c.samples = samples;
    c.rate = rate;
    return c;
}

// Matching bytes are not enough: the reading must also be whole and hold no doubt in data or
// header, so a reader that gets the right bytes but flags them fails here. On a reading that is
// not whole, the reader's own error is printed.
void expect_same(const program_reading& read, const oric::TapProgram& p, const std::string& what) {
    const oric::TapProgram got = read.program();
    EXPECT_TRUE(read.whole) << what << ": " << read.error;
    EXPECT_EQ(got.start, p.start) << what;
    EXPECT_EQ(got.end, p.end) << what;
    EXPECT_EQ(got.type, p.type) << what;
    EXPECT_EQ(got.autorun, p.autorun) << what;
    EXPECT_EQ(got.name, p.name) << what;
    EXPECT_EQ(got.data, p.data) << what;
    EXPECT_EQ(read.doubtful(), 0u) << what;
    EXPECT_EQ(read.header_doubt, byte_doubt::none) << what;
}

TEST(RomFormatReaders, ReadWhatTheRomWritesAtEveryRateAndInEitherFormat) {
    // The second program covers the edge cases: an empty name, type 0 and a short body. Having two
    // on the tape also makes the reader find its way out of one program and into the next.
    const std::vector<oric::TapProgram> programs = {program(0x0500, 300, 1, "FIRST"), program(0x9800, 41, 2, "", 0x00)};
    struct row {
        rom_tape_format format;
        uint32_t rate;
    };
    for (const row& r : {row{rom_tape_format::fast, 44100}, row{rom_tape_format::fast, 48000}, row{rom_tape_format::slow, 44100},
                         row{rom_tape_format::slow, 22050}, row{rom_tape_format::fast, 96000}}) {
        const bool slow = r.format == rom_tape_format::slow;
        const std::string what = std::string(slow ? "slow" : "fast") + " at " + std::to_string(r.rate) + " Hz";
        const std::vector<float> samples = periods_samples(rom_tape_periods(programs, r.format), r.rate);
        const std::vector<signal_event> events = events_of(samples, static_cast<int>(r.rate));
        const reading_context c = context(samples.size(), static_cast<int>(r.rate));
        const std::vector<program_reading> read = (slow ? rom_slow_reader() : rom_fast_reader()).read(events, c);
        ASSERT_EQ(read.size(), programs.size()) << what;
        for (size_t i = 0; i < read.size(); ++i) {
            expect_same(read[i], programs[i], what + ", program " + std::to_string(i + 1));
            EXPECT_EQ(read[i].format, slow ? tape_format::rom_slow : tape_format::rom_fast);
        }
        // Positions must follow tape order: a program begins before its data does, and the first
        // one ends no later than the second begins.
        EXPECT_LT(read[0].first_sample, read[0].data_sample) << what;
        EXPECT_LE(read[0].end_sample, read[1].first_sample) << what;
        // Neither format reads as the other: a slow program is never found by CLOAD"".
        const std::vector<program_reading> other = (slow ? rom_fast_reader() : rom_slow_reader()).read(events, c);
        // The wrong reader may still return something, but nothing that is both whole and free of
        // doubt, which is what would let it pass for a good program.
        for (const program_reading& p : other) EXPECT_FALSE(p.whole && p.doubtful() == 0) << what;
    }
}

TEST(RomFormatReaders, ReadCastoolsWavHeldAtTheRateAPlayerUses) {
    const std::string work = make_temp_dir();
    const std::string tap = work + "/two.tap";
    // One program with type 0x80 and autorun, one with type 0 and none, so both kinds of header
    // pass through castool.
    std::vector<tap_program> written = {{0x0600, varied_bytes(700, 5), "GAME", 0x80, 0xC7, 0},
                                        {0x0501, varied_bytes(90, 6), "B", 0x00, 0x00, 0}};
    write_file_bytes(tap, tap_file(written));
    std::string error;
    ASSERT_TRUE(castool_wav(tap, work + "/two.wav", error)) << error;
    oric::TapeAudio audio;
    ASSERT_TRUE(oric::read_tape_wav(work + "/two.wav", audio, error)) << error;
    ASSERT_EQ(audio.rate, 4800u);
    // Going from 4800 to 44100 Hz makes each sample last about 9.19 output samples, so period
    // lengths vary by a sample here and there and the reader has to accept that.
    const std::vector<float> held = held_samples(audio.samples, audio.rate, 44100);
    const std::vector<program_reading> read = rom_fast_reader().read(events_of(held, 44100), context(held.size(), 44100));
    // What is expected comes from parsing the same TAP file castool was given, not from the list
    // above, so both sides are in the form of oric::TapProgram.
    const std::vector<oric::TapProgram> expected = oric::read_tap(tap);
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) expect_same(read[i], expected[i], "castool, program " + std::to_string(i + 1));
    std::filesystem::remove_all(work);
}

// The tape of one program written fast, with its periods reshaped.
std::vector<program_reading> read_reshaped(const oric::TapProgram& p, rom_tape_format format,
                                           const std::function<double(const written_period&, size_t)>& length) {
    // The index counts the calls, so it is a period's place on the tape only while
    // reshaped_periods asks once for each period, in order. Index 0 is the silence before the
    // leader.
    std::vector<written_period> periods = rom_tape_periods({p}, format);
    size_t index = 0;
    periods = reshaped_periods(periods, [&](const written_period& w) { return length(w, index++); });
    // At a rate of 1000000 one sample is one microsecond, so a length such as 510 us reaches the
    // reader without being rounded to a coarser sample grid.
    const oric::TapeEdges edges = periods_edges(periods, 1000000);
    const bool slow = format == rom_tape_format::slow;
    return (slow ? rom_slow_reader() : rom_fast_reader()).read(input_events(edges), context(edges.samples, 1000000));
}

TEST(RomFormatReaders, TellEveryDoubtfulByte) {
    // The name must stay one character long: the sum below counts one byte for it and one for its
    // end. A longer name would move the data by 13 periods a character and the changes would hit
    // the wrong byte.
    const oric::TapProgram p = program(0x0700, 200, 9, "D");
    // Where the data's bytes start among the periods: after the sync, $24, header, name and pause.
    const size_t data_period = (ROM_SYNC_BYTES + 1 + 9 + 1 + 1) * 13 + 1 + 3 + 1;
    // A byte takes 13 periods, so byte 50 starts 650 periods after the data does. The rows change
    // the period 3 further on, inside that byte.
    const size_t byte_50 = data_period + 50 * 13;
    struct row {
        const char* what;
        size_t period;       // the period changed (of byte 50)
        double us;           // its new length; 0 for a dropout of 40 ms from it
        byte_doubt doubt;    // what byte 50 is
        bool later_too;      // the bytes after it are doubtful too
    };
    // The first row needs the chosen bit to be a 1, since giving a 0 the length of a 0 changes
    // nothing. Another seed or size may break it for that reason alone.
    for (const row& r : {row{"a data bit read the other way", byte_50 + 3, ROM_FAST_ZERO_US, byte_doubt::parity, false},
                         row{"a period between the limits", byte_50 + 3, 510, byte_doubt::phase, false},
                         row{"a click inside a period", byte_50 + 3, 150, byte_doubt::odd_period, false},
                         row{"a dropout", byte_50 + 3, 0, byte_doubt::odd_period, true}}) {
        // Exactly one period changes and all others keep their written length, so any other
        // doubtful byte comes from how the reader recovers. The 0 that marks a dropout becomes
        // 40000 us.
        const std::vector<program_reading> read = read_reshaped(p, rom_tape_format::fast, [&](const written_period& w, size_t i) {
            if (i != r.period) return w.high_us + w.low_us;
            return r.us > 0 ? r.us : 40000.0;
        });
        ASSERT_FALSE(read.empty()) << r.what;
        const program_reading& got = read[0];
        // Damage must not cast doubt backwards: the 50 bytes before it stay clean. This stops the
        // test at the first one that does not.
        for (size_t i = 0; i < 50; ++i) ASSERT_EQ(got.doubts[i], byte_doubt::none) << r.what << ", byte " << i;
        // The comparison uses the order of byte_doubt's values, so a doubt ranked above the
        // expected one passes as well. Reordering the enum changes what this checks.
        EXPECT_GE(got.doubts[50], r.doubt) << r.what;
        if (r.later_too) {
            EXPECT_NE(got.doubts.back(), byte_doubt::none) << r.what;
        } else {
            // After a single bad period the reader must be back in step by the next byte, leaving
            // byte 50 as the only doubtful one.
            EXPECT_EQ(got.doubtful(), 1u) << r.what;
        }
        // Every byte read differently from the program is listed.
        for (size_t i = 0; i < got.data.size(); ++i)
            if (got.data[i] != p.data[i]) {
                EXPECT_NE(got.doubts[i], byte_doubt::none) << r.what << ", byte " << i;
            }
    }
}

// The ROM needs four sync bytes in a row and then passes over any byte up to the $24: a leader
// with a bit misread in every tenth byte loads, and is read as one.
TEST(RomFormatReaders, ALeaderWithBitsMisreadHereAndThereIsALeaderAllTheSame) {
    const oric::TapProgram p = program(0x0700, 50, 2, "LEADER");
    // The leader's length in periods, which keeps the damage below out of the $24, the header and
    // the data.
    const size_t leader = ROM_SYNC_BYTES * 13;
    std::vector<written_period> periods = rom_tape_periods({p}, rom_tape_format::fast);
    size_t index = 0;
    periods = reshaped_periods(periods, [&](const written_period& w) {
        // The second data bit of every tenth sync byte, a 1, written as a 0.
        const size_t i = index++;
        // 130 periods are ten bytes. With the silence at index 0, the first sync byte takes
        // periods 1 to 13, so index 3 is its second data bit; the next ones hit are 133, 263 and
        // so on.
        return i < leader && i % 130 == 3 ? ROM_FAST_ZERO_US : w.high_us + w.low_us;
    });
    const oric::TapeEdges edges = periods_edges(periods, 1000000);
    const std::vector<program_reading> read = rom_fast_reader().read(input_events(edges), context(edges.samples, 1000000));
    ASSERT_EQ(read.size(), 1u);
    // This also demands no doubtful byte, so misread leader bytes must not count against the
    // program.
    expect_same(read[0], p, "a leader misread here and there");
    // Fewer sync bytes counted than written shows that the damage really reached the reader;
    // without this the test could pass on an untouched leader.
    EXPECT_LT(read[0].sync_bytes, ROM_SYNC_BYTES - 20);
    const char* dir = std::getenv("ORIC_ROMS");
    // Without the ROMs the test ends here as passed, not skipped, because the reader's part has
    // already been checked.
    if (!dir || !*dir) return;
    for (const char* rom : {"/basic10.rom", "/basic11b.rom"}) {
        oric::FullBenchOptions bench;
        bench.expected = {p};
        // The same edges go to both ROMs, with the program given as expected; an empty failure
        // text means the bench had nothing to report.
        EXPECT_EQ(oric::run_full_bench(oric::read_rom(std::string(dir) + rom), edges, bench).failure, "") << rom;
    }
}

TEST(RomFormatReaders, ACutTapeEndsTheProgramWithItsMissingBytes) {
    const oric::TapProgram p = program(0x0700, 100, 3, "CUT");
    std::vector<written_period> periods = rom_tape_periods({p}, rom_tape_format::slow, 1000);
    // 40 bytes of 13 bits at 6 periods a bit make 3120 periods. Slow bits differ in their number
    // of periods, so the cut falls only roughly at byte 60 of 100.
    periods.resize(periods.size() - 40 * 13 * 6);  // about the last 40 bytes
    const oric::TapeEdges edges = periods_edges(periods, 1000000);
    const std::vector<program_reading> read = rom_slow_reader().read(input_events(edges), context(edges.samples, 1000000));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(read[0].whole);
    EXPECT_EQ(read[0].error, "the file ends before the program does");
    // Bytes lost to the cut are still listed, marked as missing, while byte 10, far before the
    // cut, must stay clean.
    EXPECT_EQ(read[0].doubts.back(), byte_doubt::missing);
    EXPECT_EQ(read[0].doubts[10], byte_doubt::none);
}

// A slow bit is read as a run of periods counted from where the routine began: whether the ROM
// ever finds the sync depends on where in a period the leader starts, and, upside down, on
// which edge comes first. The reader finds a slow program exactly where both real ROMs load it.
TEST(RomFormatReaders, FindASlowTapeWhereTheRealRomsLoadIt) {
    const char* dir = std::getenv("ORIC_ROMS");
    if (!dir || !*dir) GTEST_SKIP() << "ORIC_ROMS is not set";
    const std::vector<uint8_t> v10 = oric::read_rom(std::string(dir) + "/basic10.rom"), v11 = oric::read_rom(std::string(dir) + "/basic11b.rom");
    ASSERT_FALSE(v10.empty() || v11.empty());
    const oric::TapProgram p = program(0x0700, 40, 4, "LATE");
    size_t loads = 0, none = 0;
    for (int late = 0; late < 4; ++late)
        for (bool inverted : {false, true}) {
            const std::string what = std::to_string(late) + " periods late" + (inverted ? ", upside down" : "");
            std::vector<written_period> periods = rom_tape_periods({p}, rom_tape_format::slow, 300000);
            // Erasing after the silence makes the leader begin up to three periods further in.
            // With late at 0 the range is empty and nothing is removed.
            periods.erase(periods.begin() + 1, periods.begin() + 1 + late);  // the first is the lead silence
            std::vector<float> samples = periods_samples(periods, 44100);
            if (inverted)
                for (float& x : samples) x = -x;
            const oric::TapeEdges edges = edges_of(samples, 44100, 0.9f, input_model{});
            oric::FullBenchOptions bench;
            bench.slow = {true};
            bool loaded = true;
            for (const std::vector<uint8_t>* rom : {&v10, &v11}) {
                const oric::FullBenchResult r = oric::run_full_bench(*rom, edges, bench);
                // Loaded stays true only if both ROMs load exactly one program at the right
                // address. If they disagree it is false, and the reader is then expected to find
                // nothing.
                loaded = loaded && r.loads.size() == 1 && r.loads[0].start == p.start;
            }
            const std::vector<program_reading> read = rom_slow_reader().read(input_events(edges), context(samples.size(), 44100));
            // This holds both ways: a program found that the ROMs miss is as wrong as one missed
            // that they load.
            EXPECT_EQ(!read.empty(), loaded) << what;
            if (loaded && !read.empty()) expect_same(read[0], p, what);
            (loaded ? loads : none)++;
        }
    // Both outcomes come up, or the table proves nothing.
    EXPECT_GT(loads, 0u);
    // If no start ever failed, a reader that finds a program every time would pass the comparison
    // above.
    EXPECT_GT(none, 0u);
}

// The samples of a WAV the converter wrote, read back.
std::vector<float> converted(const std::vector<tap_program>& programs, const std::vector<std::string>& options,
                             std::vector<oric::TapProgram>& expected) {
    // The checks in here are EXPECTs because GoogleTest's ASSERTs need a function returning void.
    // After a failure it carries on and may return no samples, so callers check the counts
    // themselves.
    const std::string work = make_temp_dir();
    const cli_result r = convert_in(work, tap_file(programs), options);
    EXPECT_EQ(r.status, 0) << r.output;
    // The TAP has to be parsed before the directory is removed below; the samples are in memory by
    // then.
    expected = oric::read_tap(work + "/in.tap");
    oric::TapeAudio audio;
    std::string error;
    EXPECT_TRUE(oric::read_tape_wav(work + "/out.wav", audio, error)) << error;
    std::filesystem::remove_all(work);
    return audio.samples;
}

TEST(MixedTapes, ReadEveryFormatInTapeOrder) {
    std::vector<oric::TapProgram> own;
    const std::vector<float> own_samples = converted({{0x0600, varied_bytes(400, 7), "OWN", 0x80, 0xC7, 0}}, {"-s"}, own);
    ASSERT_EQ(own.size(), 1u);
    const oric::TapProgram fast = program(0x0500, 120, 8, "FAST"), slow = program(0x1000, 60, 9, "SLOW");
    std::vector<float> tape = periods_samples(rom_tape_periods({fast}, rom_tape_format::fast), 44100);
    tape.insert(tape.end(), own_samples.begin(), own_samples.end());
    std::vector<float> last = periods_samples(rom_tape_periods({slow}, rom_tape_format::slow), 44100);
    // Scaling takes a sample of 0.9 to 0.625. The fast program in front stays at 0.9, so the tape
    // changes level between programs and the louder part sets the peak.
    for (float& x : last) x = x / 0.9f * 0.625f;  // the converter's level
    tape.insert(tape.end(), last.begin(), last.end());
    const tape_reading t = read_tape(events_of(tape, 44100), context(tape.size(), 44100));
    ASSERT_EQ(t.programs.size(), 3u);
    EXPECT_EQ(t.programs[0].format, tape_format::rom_fast);
    EXPECT_EQ(t.programs[1].format, tape_format::own);
    EXPECT_EQ(t.programs[2].format, tape_format::rom_slow);
    expect_same(t.programs[0], fast, "fast");
    EXPECT_EQ(t.programs[1].program().data, own[0].data);
    // Own blocks are numbered from 0 among themselves: this one is second on the tape, yet its
    // number is 0.
    EXPECT_EQ(t.programs[1].own_block, 0);
    expect_same(t.programs[2], slow, "slow");
    EXPECT_STREQ(load_command(t.programs[2].format), "CLOAD\"\",S");
    EXPECT_STREQ(load_command(t.programs[0].format), "CLOAD\"\"");
}

TEST(OwnFormatReader, GivesTheTapsProgramsAndNoLoaderStage) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-s"}, {"-m"}}) {
        std::vector<oric::TapProgram> expected;
        const std::vector<float> samples = converted(
            {{0x0500, varied_bytes(300, 1), "ONE", 0x80, 0xC7, 0}, {0x2000, varied_bytes(500, 2), "TWO", 0x80, 0x00, 0}},
            options, expected);
        const tape_reading t = read_tape(events_of(samples, 44100), context(samples.size(), 44100));
        // Equal counts are what show that the loader stage in the WAV is not listed as a program
        // of its own. They also keep the indexing below in range.
        ASSERT_EQ(t.programs.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(t.programs[i].format, tape_format::own);
            EXPECT_EQ(t.programs[i].program().data, expected[i].data);
            EXPECT_EQ(t.programs[i].start(), expected[i].start);
        }
        // The own reader is also run by itself, so the right count cannot be owed to read_tape
        // sorting out what several readers found.
        EXPECT_EQ(own_format_reader().read(events_of(samples, 44100), context(samples.size(), 44100)).size(), expected.size());
    }
}

}  // namespace
