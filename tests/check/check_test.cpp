// brisktone-check on files the converter writes, and on the same files after what players do to them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "check/command_line/check_file.h"
#include "check/recording/check_report.h"
#include "check/tape_reading/period_classes.h"
#include "loader/refused_pages.h"
#include "support/page_conversion.h"
#include "support/program_comparison.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

using bytes = std::vector<unsigned char>;

// Pairs the verdict with the text it came with, so that a failed assertion can print the whole
// report beside the status it disputes.
struct report {
    check_status status;
    std::string text;
};

// Checks the bytes in this process rather than through the executable. The input is named
// "test.wav", which affects the text of the first line but nothing the tests here look for.
report check(const bytes& wav, const check_options& options = check_options()) {
    std::ostringstream out;
    check_status s = check_audio_bytes("test.wav", wav, options, out);
    return {s, out.str()};
}

// The search resumes one character after the last match, so overlapping matches would count
// separately. The phrases counted here cannot overlap themselves, which makes the result the
// number of blocks that got that verdict.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Writes a sample position the way the report does: sample 22050 at 44100 Hz gives "At 0.500 s".
// Callers that need the time alone cut the first three characters. Three decimals are coarser than
// a sample, since 1 ms holds about 44 of them, so neighbouring samples often give the same text.
std::string at_time(size_t sample, int rate = 44100) {
    char text[32];
    std::snprintf(text, sizeof text, "At %.3f s", static_cast<double>(sample) / rate);
    return text;
}

// A 16-bit mono WAV file of samples from -1 to 1.
bytes wav16(const std::vector<float>& s, int rate) {
    bytes f;
    // Appends the low n bytes of v, lowest first, as WAV wants them: put(44100, 4) writes 44 AC 00
    // 00 in hexadecimal.
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // Two bytes per sample. The RIFF size written next leaves out its own first 8 bytes, hence 36
    // more than the data and not the full 44 of the header.
    uint32_t data = static_cast<uint32_t>(s.size() * 2);
    f.insert(f.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format chunk, in its fixed order: 16 bytes long, PCM, one channel, sample rate, bytes
    // per second, bytes per frame, bits per sample.
    put(16, 4), put(1, 2), put(1, 2), put(static_cast<uint32_t>(rate), 4), put(static_cast<uint32_t>(rate) * 2, 4), put(2, 2), put(16, 2);
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    // Clamping comes before the conversion, so that a signal pushed past full scale by added noise
    // flattens there instead of wrapping to the opposite sign. A sample of -0.5 becomes -16384 and
    // is stored as 00 C0.
    for (float v : s) put(static_cast<uint32_t>(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))), 2);
    return f;
}

bool have_sox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// Gives each test a directory of its own. The helpers reuse fixed file names inside it, so a
// second conversion overwrites the first one's files; that is why they hand back the contents as
// bytes, which stay valid afterwards.
class Check : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    bytes convert(const std::vector<tap_program>& programs, std::vector<std::string> options = {}) {
        write_file_bytes(dir + "/in.tap", tap_file(programs));
        return convert_file(dir + "/in.tap", options);
    }
    // The options come first on the command line, then the input and the output. The status is
    // tested with EXPECT because gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    bytes convert_file(const std::string& tap, std::vector<std::string> options = {}) {
        options.push_back(tap);
        options.push_back("out.wav");
        cli_result r = run_brisktone(options, dir);
        EXPECT_EQ(r.status, 0) << r.output;
        return read_file_bytes(dir + "/out.wav");
    }
    // Runs sox on wav with the given effects and reads back its output.
    bytes sox(const bytes& wav, const std::string& effects) {
        // The effects string is pasted in right after the input's name, so it must name the output
        // itself, through out(), along with any format options. It may even hold a pipe into a
        // second sox, in which case the status tested below is that of the last command.
        write_file_bytes(dir + "/sox-in.wav", wav);
        std::string command = "sox -V1 '" + dir + "/sox-in.wav' " + effects + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return read_file_bytes(dir + "/sox-out.wav");
    }
    std::string out() const { return "'" + dir + "/sox-out.wav'"; }

    std::string dir;
};

const std::vector<tap_program> two_programs = {
    loader_of_next(0x0500, 3000, 7, "FIRST"),  // starts itself and asks for SECOND
    {0x2000, varied_bytes(700, 8), "SECOND", 0x00, 0x80, 0},
};

TEST(PeriodClasses, LimitsFollowTheTimerReadings) {
    struct edge {
        double us;
        int cls;
    };
    // Each class limit, from both sides, and the wrap of the timer's low byte after class 9.
    for (edge e : {edge{80, 3}, {81, 4}, {99, 4}, {100, 5}, {125, 5}, {126, 6}, {151, 6}, {152, 7}, {175, 7},
                   {176, 8}, {198, 8}, {199, 9}, {249, 9}, {250, 3}})
        EXPECT_EQ(fast_class_of(e.us), e.cls) << e.us << " us";
    for (int n = 3; n <= 9; ++n) {
        EXPECT_EQ(fast_class_of(n * SAMPLE_US), n);
        EXPECT_LT(fast_class_low_us(n), n * SAMPLE_US);
        EXPECT_GT(fast_class_high_us(n), n * SAMPLE_US);
    }
    // The ROM's 1 and 0 at both speeds, and between the limits, where the tape's phase decides;
    // ROM 1.0 takes a data 0 a microsecond later than a start bit, ROM 1.1 both alike.
    for (const rom_stage_limits& rom : {ROM_10_STAGE, ROM_11_STAGE, stage_limits(true, true)}) {
        EXPECT_EQ(rom_bit_of(5 * SAMPLE_US, rom), 1);
        EXPECT_EQ(rom_bit_of(18 * SAMPLE_US, rom), 1);
        EXPECT_EQ(rom_bit_of(503, rom), 1);
        EXPECT_EQ(rom_bit_of(503.1, rom), -1);
        EXPECT_EQ(rom_bit_of(517.9, rom, true), -1);
        EXPECT_EQ(rom_bit_of(518, rom, true), 0);
        EXPECT_EQ(rom_bit_of(23 * SAMPLE_US, rom), 0);
        EXPECT_EQ(rom_bit_of(27 * SAMPLE_US, rom), 0);
    }
    EXPECT_EQ(rom_bit_of(518, ROM_11_STAGE), 0);
    EXPECT_EQ(rom_bit_of(518.9, ROM_10_STAGE), -1);
    EXPECT_EQ(rom_bit_of(518.9, stage_limits(true, true)), -1);
    EXPECT_EQ(rom_bit_of(519, ROM_10_STAGE), 0);
}

TEST_F(Check, PassesEveryFileTheConverterWrites) {
    struct conversion {
        const char* what;
        std::string tap;
        std::vector<std::string> options;
        // How many times "verdict: loads" must appear, one per program in the tape.
        size_t blocks;
    };
    std::string corpus = std::string(BRISKTONE_SHARED_DIR) + "/corpus/";
    write_file_bytes(dir + "/two.tap", tap_file(two_programs));
    for (const conversion& c : {
             conversion{"two programs", dir + "/two.tap", {}, 2},
             conversion{"standard speed", dir + "/two.tap", {"-s"}, 2},
             conversion{"booster and long pause", dir + "/two.tap", {"-m", "-p"}, 2},
             conversion{"page $9F", dir + "/two.tap", {"-r9F"}, 2},
             conversion{"corpus machine code", corpus + "rl.bin.tap", {}, 1},
             conversion{"corpus high program", corpus + "GENERIC.tap", {}, 1},
             conversion{"corpus BASIC", corpus + "combat.tap", {}, 1},
         }) {
        // A prefix test: the cases made from generated tapes still run when the corpus directory
        // is absent.
        if (c.tap.rfind(corpus, 0) == 0 && !std::filesystem::is_directory(corpus)) continue;
        report r = check(convert_file(c.tap, c.options));
        EXPECT_EQ(r.status, CHECK_LOADS) << c.what << "\n" << r.text;
        EXPECT_EQ(count_of(r.text, "verdict: loads"), c.blocks) << c.what;
        EXPECT_NE(r.text.find("  Result: every block loads on ROM 1.0 and ROM 1.1 (the stand-ins for both).\n"), std::string::npos)
            << c.what;
        EXPECT_NE(r.text.find("runs at the right speed"), std::string::npos) << c.what << "\n" << r.text;
    }
    // Converted again without options, to compare the wording of the block descriptions, line
    // breaks included.
    report r = check(convert(two_programs));
    EXPECT_NE(r.text.find("\"FIRST\"\n    addresses $0500 to $10B7, 3000 bytes, machine code, starts itself\n"
                          "    decoded 3000 bytes of the 3000 declared\n    full loader at F16 speed, loader page $01"),
              std::string::npos)
        << r.text;
    EXPECT_NE(r.text.find("\"SECOND\"\n    addresses $2000 to $22BB, 700 bytes, BASIC, starts itself"), std::string::npos);
    // The skip comes last so that the cases that need no corpus have already been judged; it marks
    // the run as incomplete rather than passed.
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus of TAP files in " << corpus << ": its cases were left out";
}

TEST_F(Check, GivesTheVerdictAtTheDamage) {
    bytes wav = convert(two_programs);
    decoded_wav exact = decode_wav(wav);
    ASSERT_EQ(exact.error, "");
    // A place well inside the second block's data, so that the damage made below leaves the first
    // block whole and a single block still loads.
    size_t data = exact.blocks[1].data_sample + 2000;
    // Cut where a period begins, so that no half pulse is left.
    for (const signal_event& e : signal_events(wav_samples(wav)))
        if (e.start >= data) {
            // Moves to the first event at or after the chosen place. The loop must stop at once,
            // since its condition compares against the value just changed.
            data = e.start;
            break;
        }

    // Cut short in the second block's data: the first loads, the second ends at the cut.
    bytes cut(wav.begin(), wav.begin() + static_cast<long>(44 + data));
    // The header was copied unchanged and still declares the full length, so the end must be found
    // from the samples really there. Byte 44 + n of the file is sample n, as the header takes 44
    // bytes and a sample one.
    report r = check(cut);
    EXPECT_EQ(r.status, CHECK_FAILS);
    EXPECT_EQ(count_of(r.text, "verdict: loads"), 1u) << r.text;
    EXPECT_NE(r.text.find(at_time(data) + ", in program 2 SECOND, the file ends before the block does"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("cut short"), std::string::npos);

    // A dropout of 40 samples in the data phase: named at its own sample.
    bytes dropout = wav;
    // 128 is the middle of the unsigned 8-bit range, that is silence. Forty samples outlast the
    // longest fast period, which is nine, so the gap cannot pass for a valid one.
    std::fill_n(dropout.begin() + static_cast<long>(44 + data), 40, 128);
    r = check(dropout);
    EXPECT_EQ(r.status, CHECK_FAILS);
    EXPECT_EQ(count_of(r.text, "verdict: loads"), 1u) << r.text;
    // Told where the signal comes back after the dropout's silence and breaks the period it was in.
    bool told = false;
    // The silence ends at data + 40; two samples either way are allowed for where the returning
    // edge is noticed.
    for (size_t at = data + 38; at <= data + 42; ++at)
        told = told || r.text.find(at_time(at) + ", in program 2 SECOND, the file is damaged here (expected the pulse of a period") !=
                           std::string::npos;
    EXPECT_TRUE(told) << r.text << at_time(data);
    EXPECT_EQ(r.text.find("Information:"), std::string::npos) << r.text;

    // One flipped byte the Oric reads through: the load decides, the difference is told where it is.
    bytes flipped = wav;
    // Inverting the bits turns the low level 48 into 207, one short of the high level 208. The
    // signal keeps its shape closely enough to load, yet the value is none of the three the
    // converter writes.
    flipped[44 + data] ^= 0xFF;
    r = check(flipped);
    EXPECT_EQ(r.status, CHECK_LOADS) << r.text;
    EXPECT_EQ(count_of(r.text, "verdict: loads"), 2u) << r.text;
    EXPECT_NE(r.text.find("  Information: at " + at_time(data).substr(3) +
                          " the file is not as the converter writes it: sample value 207, expected 48, 128 or 208."),
              std::string::npos)
        << r.text;

    // Not an audio file.
    EXPECT_EQ(check(bytes{'n', 'o'}).status, CHECK_UNREADABLE);
}

TEST_F(Check, ReadsAnyAmplitudeAndPolarityAndStandsModestNoise) {
    bytes wav = convert(two_programs);
    recording a = read_audio_bytes(wav);
    // The scale is applied first and the noise added after, so the noise is relative to full scale
    // and not to the scaled signal. A negative scale inverts the signal.
    struct variant {
        const char* what;
        float scale;
        float noise;
        double hysteresis;  // of the Oric's input, against the peak
        check_status expected;
    };
    // Hiss whose peaks pass the input's hysteresis makes pulses of its own in the silences, which
    // the ROM's hunt for its sync and the loader's wait for its gap pass over. With some hiss, a
    // stray level after SECOND's first stage leaves the loader's stack two bytes deep at its
    // handover, on the real ROMs as on the stand-in: the return into FIRST, which asked for it,
    // goes astray (ROM 1.0 jams in the loader's page), so it will not load; through the wider
    // hysteresis the stray is gone.
    for (const variant& v : {variant{"quiet and inverted", -0.04f, 0.0f, 0.10, CHECK_LOADS},
                             variant{"loud with a little hiss", 0.9f, 0.01f, 0.10, CHECK_LOADS},
                             variant{"loud with some hiss", 0.9f, 0.02f, 0.10, CHECK_FAILS},
                             variant{"the same through a wider hysteresis", 0.9f, 0.02f, 0.25, CHECK_LOADS},
                             variant{"drowned in noise", 0.5f, 0.5f, 0.10, CHECK_FAILS}}) {
        // Seeded afresh for each variant, so the two with noise 0.02 get exactly the same samples
        // and differ in hysteresis alone: whatever changes the verdict between them is the
        // hysteresis.
        std::mt19937 random(3);
        // A normal distribution needs a deviation above zero. The tiny one used for "no noise" is
        // far below a 16-bit step, about 0.00003, and vanishes in the rounding.
        std::normal_distribution<float> hiss(0, v.noise > 0 ? v.noise : 1e-9f);
        std::vector<float> s = a.samples;
        for (float& x : s) x = x * v.scale + hiss(random);
        check_options options;
        options.hysteresis = v.hysteresis;
        options.margins = false;
        report r = check(wav16(s, 44100), options);
        EXPECT_EQ(r.status, v.expected) << v.what << "\n" << r.text;
    }
}

TEST_F(Check, RecordingThatStartsInsideAPulseIsRead) {
    // A recording started late: its first sample is already high (here a standard-speed cell).
    recording a = read_audio_bytes(convert(two_programs, {"-s"}));
    size_t first_high = 0;
    while (first_high < a.samples.size() && a.samples[first_high] <= 0.5f) ++first_high;
    // Without a high sample the index would equal the size, and the range built next would begin
    // past the end.
    ASSERT_LT(first_high, a.samples.size());
    std::vector<float> late(a.samples.begin() + static_cast<long>(first_high) + 1, a.samples.end());
    report r = check(wav16(late, 44100));
    EXPECT_EQ(r.status, CHECK_LOADS) << r.text;  // the ROM finds its sync in the bytes that remain
}

TEST_F(Check, FollowsWhatPlayersDoToTheTiming) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    bytes wav = convert(two_programs);
    struct player {
        const char* what;
        std::string effects;
        check_status expected;
        // Text the report must hold whatever the verdict, so a failing file must also be told by
        // how much its speed is off.
        const char* says;
    };
    for (const player& p : {
             player{"resampled to 48000 Hz", "-b 16 -c 2 " + out() + " rate 48000", CHECK_LOADS, "verdict: loads"},
             player{"48000 Hz and back", "-r 48000 -t wav - | sox -V1 - -b 8 " + out() + " rate 44100", CHECK_LOADS, "verdict: loads"},
             player{"4.8% slow", "-b 16 " + out() + " speed 0.952 rate 44100", CHECK_LOADS, "runs 4.8% slow"},
             player{"0.3% fast", "-b 16 " + out() + " speed 1.003 rate 44100", CHECK_LOADS, "runs 0.3% fast"},
             // An F16 0 then lasts 516 us, which the ROM may read as a 1 depending on its polling.
             player{"1% fast", "-b 16 " + out() + " speed 1.01 rate 44100", CHECK_FAILS, "runs 1.0% fast"},
             player{"10.7% slow", "-b 16 " + out() + " speed 0.893 rate 44100", CHECK_FAILS, "runs about 10.7% slow"},
             player{"4.2% fast", "-b 16 " + out() + " speed 1.042 rate 44100", CHECK_FAILS, "runs about 4.2% fast"},
         }) {
        report r = check(sox(wav, p.effects));
        EXPECT_EQ(r.status, p.expected) << p.what << "\n" << r.text;
        EXPECT_NE(r.text.find(p.says), std::string::npos) << p.what << "\n" << r.text;
    }
    // Standard-speed cells begin with their pulse, right out of the silence.
    report standard = check(sox(convert(two_programs, {"-s"}), "-b 16 " + out() + " rate 48000"));
    EXPECT_EQ(standard.status, CHECK_LOADS) << standard.text;
    // Too fast for the ROM: an F16 0 reads as a 1 in the first block's first frames.
    report r = check(sox(wav, "-b 16 " + out() + " speed 1.042 rate 44100"));
    // The bare "At 0.0" accepts any time under 0.1 s. Here 23 samples, about 521.5 us, shrink to
    // about 500.5 us, below the 502 us that surely reads as a 1; at 1% fast they only reached the
    // undecided band.
    EXPECT_NE(r.text.find("verdict: WILL NOT LOAD. At 0.0"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("too fast by"), std::string::npos) << r.text;
}

// The status is that of the worst file, wherever it stands in the list: 0 if every file loads, 1
// if one fails, 2 if one cannot be read. Giving no file at all is also 2.
TEST_F(Check, ExitStatusCoversEveryFile) {
    bytes wav = convert(two_programs);
    write_file_bytes(dir + "/good.wav", wav);
    write_file_bytes(dir + "/short.wav", bytes(wav.begin(), wav.begin() + 100000));
    write_file_bytes(dir + "/junk.wav", bytes(100, 'x'));
    auto status = [&](const std::string& files) {
        std::string command = "cd '" + dir + "' && '" BRISKTONE_CHECK_EXE "' " + files + " >/dev/null";
        int s = std::system(command.c_str());
        // The exit code means something only if the process ended by itself. After a signal, -1
        // matches none of the expected values, so a crash cannot pass for a verdict.
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    };
    EXPECT_EQ(status("good.wav good.wav"), 0);
    EXPECT_EQ(status("good.wav short.wav"), 1);
    EXPECT_EQ(status("short.wav junk.wav good.wav"), 2);
    EXPECT_EQ(status("missing.wav"), 2);
    EXPECT_EQ(status(""), 2);
}


// What follows the first line of a report.
std::string after_first_line(const std::string& text) { return text.substr(text.find('\n') + 1); }

// The stand-in ROM has no status line nor tape variables to write over the loader: a WAV whose
// loader runs in a page no Oric can run it in fails on the page alone.
TEST_F(Check, RefusesALoaderPageNoOricCanRun) {
    write_file_bytes(dir + "/in.tap", tap_file({two_programs[0]}));
    // Two pages that must be refused and, right above the second, one that must load, which pins
    // the limit between $BB and $BC.
    for (int page : {0x02, 0xBB, 0xBC}) {
        SCOPED_TRACE("page " + std::to_string(page));
        ASSERT_EQ(convert_with_page(dir + "/in.tap", dir + "/out.wav", page), 0);
        report r = check(read_file_bytes(dir + "/out.wav"));
        if (page == 0xBC) {
            EXPECT_EQ(r.status, CHECK_LOADS) << r.text;
            continue;
        }
        EXPECT_EQ(r.status, CHECK_FAILS) << r.text;
        char page_text[8];
        std::snprintf(page_text, sizeof page_text, "$%02X", page);
        // The reason is taken from the same function the loader's code offers, so this checks that
        // the report passes it on and not how it is worded.
        EXPECT_NE(r.text.find(std::string("the loader runs in page ") + page_text + ", where no Oric can run it: " +
                              refused_page_reason(page)),
                  std::string::npos)
            << r.text;
    }
}

TEST_F(Check, SamplesFromAPageGiveTheFileReport) {
    bytes wav = convert(two_programs);
    bytes dropout = wav;
    std::fill_n(dropout.begin() + static_cast<long>(44 + decode_wav(wav).blocks[1].data_sample + 2000), 40, 128);
    struct variant {
        const char* what;
        bytes file;
        check_status status;
    };
    for (const variant& v : {variant{"as written", wav, CHECK_LOADS},
                             variant{"a dropout", dropout, CHECK_FAILS},
                             variant{"16-bit at 48000 Hz", sox(wav, "-b 16 " + out() + " rate 48000"), CHECK_LOADS}}) {
        // Decodes the file first, then judges the bare samples, as a caller without a file would.
        // Both routes must agree on the status and on the report after its first line.
        recording a = read_audio_bytes(v.file);
        std::ostringstream from_samples;
        check_status s = check_samples("page.wav", a.samples, a.rate, from_samples);
        report from_file = check(v.file);
        EXPECT_EQ(s, v.status) << v.what << "\n" << from_samples.str();
        EXPECT_EQ(s, from_file.status) << v.what;
        // Bare samples have no file format to name, so the first line holds just the name, the
        // rate and the duration. This is why the two reports are compared from the second line on.
        EXPECT_EQ(from_samples.str().substr(0, from_samples.str().find('\n')),
                  "page.wav: " + std::to_string(a.rate) + " Hz, " +
                      at_time(a.samples.size(), a.rate).substr(3))
            << v.what;
        EXPECT_EQ(after_first_line(from_samples.str()), after_first_line(from_file.text)) << v.what;
    }

    std::ostringstream refused;
    // A rate of zero gives no duration and no periods, so it must be turned down with a message
    // and the unreadable status before any judging.
    EXPECT_EQ(check_samples("page.wav", {0.5f, -0.5f}, 0, refused), CHECK_UNREADABLE);
    EXPECT_EQ(refused.str(), "page.wav: cannot be read: sample rate of 0 Hz\n");
}

}  // namespace
