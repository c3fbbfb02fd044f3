// What brisktone-check reads: every audio format a player or recorder writes, and a clear refusal,
// exit status 2, for every input that is no audio it can read, through the real executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

using bytes = std::vector<unsigned char>;

bool have_sox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// The 44-byte header of a 16-bit PCM WAV file declaring data bytes, then the bytes given.
bytes wav_header(uint16_t channels, uint32_t rate, uint32_t data, const bytes& body = {}) {
    bytes f;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    f.insert(f.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(1, 2), put(channels, 2), put(rate, 4), put(rate * 2u * channels, 4), put(2u * channels, 2), put(16, 2);
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

class AudioInput : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    cli_result check(const std::vector<std::string>& args) { return run_checker(args, dir); }
    // The converter's WAV of two small programs, as dir/own.wav.
    void convert(std::vector<std::string> options = {}) {
        const std::vector<tap_program> programs = {loader_of_next(0x0500, 1500, 3, "ONE"),
                                                   {0x2000, varied_bytes(400, 4), "TWO", 0x00, 0x80, 0}};
        cli_result r = convert_in(dir, tap_file(programs), options);
        ASSERT_EQ(r.status, 0) << r.output;
        std::filesystem::rename(dir + "/out.wav", dir + "/own.wav");
    }
    void sox(const std::string& args) {
        std::string command = "cd " + shell_quote(dir) + " && sox -V1 own.wav " + args + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string dir;
};

TEST_F(AudioInput, RefusesWhatIsNoReadableAudioWithExitStatus2) {
    struct bad_input {
        const char* what;
        std::function<void(const std::string& path)> make;  // writes the input at path
        const char* says;
    };
    const bytes tone = wav_header(1, 44100, 8, bytes(8, 0x40));
    auto write = [](const bytes& b) { return [b](const std::string& path) { write_file_bytes(path, b); }; };
    const std::vector<bad_input> inputs = {
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }, "a directory, not an audio file"},
        {"a missing file", [](const std::string&) {}, "no such file"},
        {"an empty file", write({}), "the file is empty"},
        {"text", write(bytes{'h', 'e', 'l', 'l', 'o', '\n'}), "not an audio file"},
        {"cut inside its header", write(bytes(tone.begin(), tone.begin() + 30)),
         "cannot be read: a WAV file cut short inside its header, at 30 bytes, before its samples"},
        {"no samples", write(wav_header(1, 44100, 0)), "the file holds no audio"},
        {"0 channels", write(wav_header(0, 44100, 8, bytes(8, 0x40))), "the file declares 0 channels"},
        {"a rate of 1 Hz", write(wav_header(1, 1, 8, bytes(8, 0x40))), "a sample rate of 1 Hz"},
        {"a rate of 4 GHz", write(wav_header(1, 4000000000u, 8, bytes(8, 0x40))), "no usable sample rate"},
        {"a rate of 0 Hz", write(wav_header(1, 0, 8, bytes(8, 0x40))), "no usable sample rate"},
    };
    for (const bad_input& in : inputs) {
        std::string path = dir + "/input.wav";
        std::filesystem::remove_all(path);
        in.make(path);
        cli_result r = check({"input.wav"});
        EXPECT_EQ(r.status, 2) << in.what << "\n" << r.output;
        EXPECT_NE(r.output.find("input.wav: cannot be read: "), std::string::npos) << in.what << "\n" << r.output;
        EXPECT_NE(r.output.find(in.says), std::string::npos) << in.what << "\n" << r.output;
    }
}

TEST_F(AudioInput, RefusesACompressedStreamThatBreaksOff) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    convert();
    sox("whole.flac");
    bytes flac = read_file_bytes(dir + "/whole.flac");
    write_file_bytes(dir + "/cut.flac", bytes(flac.begin(), flac.begin() + static_cast<long>(flac.size() / 2)));
    cli_result r = check({"cut.flac"});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("cut.flac: cannot be read: the audio breaks off at "), std::string::npos) << r.output;
    // An Ogg stream cut inside its Vorbis headers: libsndfile cannot open it (and, under the
    // sanitizer build, leaks libvorbis's setup, suppressed by name: exit status 2 all the same).
    sox("whole.ogg");
    bytes ogg = read_file_bytes(dir + "/whole.ogg");
    ASSERT_GT(ogg.size(), 200u);
    write_file_bytes(dir + "/cut.ogg", bytes(ogg.begin(), ogg.begin() + 200));
    cli_result cut_ogg = check({"cut.ogg"});
    EXPECT_EQ(cut_ogg.status, 2) << cut_ogg.output;
    EXPECT_NE(cut_ogg.output.find("cut.ogg: cannot be read: "), std::string::npos) << cut_ogg.output;
}

TEST_F(AudioInput, RefusesABadCommandLineWithExitStatus2) {
    struct bad_line {
        std::vector<std::string> args;
        const char* says;
    };
    for (const bad_line& b : std::vector<bad_line>{
             {{}, "no file given"},
             {{"--loud", "a.wav"}, "unknown option --loud"},
             {{"--speed"}, "--speed needs a value"},
             {{"--speed", "fast", "a.wav"}, "--speed takes a number from 0.5 to 2, not \"fast\""},
             {{"--speed=3", "a.wav"}, "--speed takes a number from 0.5 to 2, not \"3\""},
             {{"--hysteresis", "-5", "a.wav"}, "--hysteresis takes a number from 0 to 100 (percent), not \"-5\""},
             {{"--highpass", "1e9", "a.wav"}, "--highpass takes a number from 0 to 20000 (Hz), not \"1e9\""},
         }) {
        cli_result r = check(b.args);
        EXPECT_EQ(r.status, 2) << b.says << "\n" << r.output;
        EXPECT_NE(r.output.find(std::string("brisktone-check: ") + b.says + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Usage: brisktone-check"), std::string::npos) << r.output;
    }
}

TEST_F(AudioInput, AnswersHelpAndVersion) {
    cli_result version = check({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "brisktone-check (v1.2a - 03/2019)\n");
    for (const char* help : {"-h", "--help"}) {
        cli_result r = check({help, "ignored.wav"});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.output.rfind("Usage: brisktone-check [OPTION]... FILE...\n", 0), 0u) << r.output;
        for (const char* option : {"--hysteresis PERCENT", "--highpass HZ", "--speed FACTOR", "--version"})
            EXPECT_NE(r.output.find(option), std::string::npos) << option;
        // A file that may fail, or loads with no margin, exits 1 as one that will not load does.
        EXPECT_NE(r.output.find("1 a block will not load, may fail or loads\nonly just"), std::string::npos) << r.output;
    }
    // A file named like an option is still a file after "--".
    cli_result file = check({"--", "--version"});
    EXPECT_EQ(file.status, 2);
    EXPECT_NE(file.output.find("--version: cannot be read: no such file"), std::string::npos) << file.output;
}

// The manual is the reference for every option: each option the help lists has its entry under
// OPTIONS in the manual, and each entry there is an option the help lists.
TEST_F(AudioInput, TheHelpAndTheManualNameTheSameOptions) {
    std::ifstream in(std::string(BRISKTONE_SOURCE_DIR) + "/man/brisktone-check.1");
    ASSERT_TRUE(in) << "man/brisktone-check.1 is missing";
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const size_t from = page.find(".SH OPTIONS"), to = page.find(".SH", from + 1);
    ASSERT_NE(from, std::string::npos);
    // An entry is the line after .TP: ".BI \-\-tap " FILE"" or ".BR \-h ", " \-\-help".
    std::set<std::string> manual;
    const std::regex entry(R"(\.TP\n\.B[IR]? ([^\n]*))"), option(R"(\\-\\-([a-z\\-]+))");
    const std::string section = page.substr(from, to - from);
    for (std::sregex_iterator e(section.begin(), section.end(), entry), end; e != end; ++e) {
        const std::string line = (*e)[1];
        for (std::sregex_iterator o(line.begin(), line.end(), option); o != end; ++o)
            manual.insert("--" + std::regex_replace((*o)[1].str(), std::regex(R"(\\-)"), "-"));
    }
    std::set<std::string> help;
    const std::regex listed(R"((^|\n) +(-h, )?(--[a-z-]+))");
    const std::string usage = check({"--help"}).output;
    for (std::sregex_iterator o(usage.begin(), usage.end(), listed), end; o != end; ++o) help.insert((*o)[3]);
    EXPECT_GE(help.size(), 10u) << usage;
    EXPECT_EQ(help, manual) << usage;
}

TEST_F(AudioInput, ReadsEveryLosslessFormatSoxWrites) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    convert();
    struct format {
        const char* file;
        const char* sox_options;
        const char* named;
    };
    for (const format& f : std::vector<format>{
             {"u8.wav", "", "WAV (Microsoft), Unsigned 8 bit PCM, mono at 44100 Hz"},
             {"s16.wav", "-b 16", "WAV (Microsoft), Signed 16 bit PCM, mono"},
             {"s24.wav", "-b 24", "WAVEX (Microsoft), Signed 24 bit PCM, mono"},
             {"s32.wav", "-b 32", "Signed 32 bit PCM, mono"},
             {"f32.wav", "-e floating-point -b 32", "32 bit float, mono"},
             {"f64.wav", "-e floating-point -b 64", "64 bit float, mono"},
             {"s16.flac", "-b 16", "FLAC (Free Lossless Audio Codec), Signed 16 bit PCM, mono"},
             {"s16.aiff", "-b 16", "AIFF (Apple/SGI), Signed 16 bit PCM, mono"},
         }) {
        sox(std::string(f.sox_options) + " " + f.file);
        cli_result r = check({f.file});
        EXPECT_EQ(r.status, 0) << f.file << "\n" << r.output;
        EXPECT_EQ(r.output.rfind(std::string(f.file) + ": ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find(f.named), std::string::npos) << r.output;
    }
}

TEST_F(AudioInput, ChoosesTheChannelThatReadsBestOfAStereoFile) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    // One small program: eight checks of it.
    cli_result converted = convert_in(dir, tap_file({{0x0500, varied_bytes(300, 7), "ONE", 0x80, 0xC7, 0}}), {});
    ASSERT_EQ(converted.status, 0) << converted.output;
    std::filesystem::rename(dir + "/out.wav", dir + "/own.wav");
    // White noise near full scale, as long as the signal, for a side that carries none.
    std::string noise = "cd " + shell_quote(dir) + " && sox -V1 -n -r 44100 -b 16 noise.wav synth $(soxi -D own.wav) whitenoise vol 0.95";
    ASSERT_EQ(std::system(noise.c_str()), 0) << noise;
    struct stereo {
        const char* file;
        const char* sox_options;  // own.wav and these, or null for noise beside a quieter signal
        const char* says;         // empty: either channel will do
    };
    for (const stereo& s : std::vector<stereo>{
             {"same.wav", "-b 16 -c 2 same.wav remix 1 1", "2 identical channels (read as one)"},
             {"inverted.wav", "-b 16 -c 2 inverted.wav remix 1 1v-1", ""},
             {"left_silent.wav", "-b 16 -c 2 left_silent.wav remix 0 1", "2 channels (channel 2, right, which reads best, is used)"},
             {"right_silent.wav", "-b 16 -c 2 right_silent.wav remix 1 0", "2 channels (channel 1, left, which reads best, is used)"},
             {"right_dither.wav", "-b 16 -c 2 right_dither.wav remix 1 0 dither", "2 channels (channel 1, left, which reads best, is used)"},
             // A quieter inverted copy reads as well: the louder side is taken.
             {"right.wav", "-b 16 -c 2 right.wav remix 1v-0.1 1", "2 channels (channel 2, right, which reads best, is used)"},
             {"left.wav", "-b 16 -c 2 left.wav remix 1 1v-0.1", "2 channels (channel 1, left, which reads best, is used)"},
             // Noise five times as loud as the signal, on the left: the signal is taken.
             {"left_noise.wav", nullptr, "2 channels (channel 2, right, which reads best, is used)"},
         }) {
        if (s.sox_options) {
            sox(s.sox_options);
        } else {
            std::string command = "cd " + shell_quote(dir) + " && sox -V1 -M noise.wav -v 0.4 own.wav -b 16 " + s.file + " 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        cli_result r = check({s.file});
        EXPECT_EQ(r.status, 0) << s.file << "\n" << r.output;
        EXPECT_NE(r.output.find(*s.says ? s.says : " channels ("), std::string::npos) << s.file << "\n" << r.output;
        EXPECT_EQ(r.output.find("loudest"), std::string::npos) << r.output;
    }
}

TEST_F(AudioInput, ReportsLevelAndClipping) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    convert();
    struct level {
        const char* file;
        const char* effects;
        const char* says;
        const char* advice;  // empty when none is due
    };
    for (const level& l : std::vector<level>{
             {"own.wav", nullptr, "Level: peak -4.1 dBFS, not clipped.", ""},
             {"quiet.wav", "-b 16 quiet.wav gain -36", "Level: peak -40.0 dBFS, not clipped.", "The level is very low"},
             {"loud.wav", "-b 16 loud.wav gain -h 12", "Level: peak 0.0 dBFS, clipped: ", "The signal is clipped"},
         }) {
        if (l.effects) sox(l.effects);
        cli_result r = check({l.file});
        EXPECT_NE(r.output.find(l.says), std::string::npos) << l.file << "\n" << r.output;
        for (const char* advice : {"The level is very low", "The signal is clipped"}) {
            bool due = std::string(advice) == l.advice;
            EXPECT_EQ(r.output.find(advice) != std::string::npos, due) << l.file << "\n" << r.output;
        }
    }
}

}  // namespace
