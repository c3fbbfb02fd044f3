// Where brisktone-check reads from: a file by name, standard input, a pipe or a FIFO, each opened
// once and judged alike; and inputs whose headers claim more than they hold, under a limit on the
// address space, through the real executable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"
#include "support/sanitizers.h"

namespace {

using bytes = std::vector<unsigned char>;

bool have_sox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// The report after the input's name, which differs between a file and a pipe.
std::string after_name(const std::string& report) {
    size_t colon = report.find(": ");
    return colon == std::string::npos ? report : report.substr(colon);
}

class AudioSource : public testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        cli_result r = convert_in(dir, tap_file({{0x0500, varied_bytes(300, 7), "SRC", 0x80, 0xC7, 0}}), {});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs a shell command line in dir with the checker as $C; standard output and error together.
    cli_result shell(const std::string& line) {
        return run_shell("cd " + shell_quote(dir) + " && C=" + shell_quote(BRISKTONE_CHECK_EXE) + " && {\n" + line + "\n} 2>&1");
    }
    void sox(const std::string& args) {
        cli_result r = shell("sox -V1 out.wav " + args);
        ASSERT_EQ(r.status, 0) << args << "\n" << r.output;
    }
    std::string dir;
};

TEST_F(AudioSource, StandardInputAPipeAndAFifoGetTheFilesVerdict) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    struct format {
        const char* file;
        const char* sox_options;  // null: the converter's own file
    };
    for (const format& f : std::vector<format>{
             {"out.wav", nullptr},
             {"stereo.wav", "-b 16 -c 2 stereo.wav remix 1v0.3 1"},
             {"own.flac", "own.flac"},
             {"own.ogg", "own.ogg"},
             {"own.mp3", "-C 128 own.mp3"},
             {"own.aiff", "own.aiff"},
             {"own.caf", "own.caf"},
         }) {
        if (f.sox_options) sox(f.sox_options);
        const std::string file = shell_quote(f.file);
        cli_result by_name = shell("$C " + file);
        ASSERT_TRUE(by_name.status == 0 || by_name.status == 1) << f.file << "\n" << by_name.output;
        struct way {
            const char* what;
            std::string line;
        };
        for (const way& w : std::vector<way>{
                 {"standard input", "$C /dev/stdin < " + file},
                 {"a pipe", "cat " + file + " | $C /dev/stdin"},
                 // The writer's own exit status: 141 if it died of SIGPIPE.
                 {"a FIFO", "rm -f fifo; mkfifo fifo || exit 99\n{ cat " + file + " > fifo; echo $? > writer; } &\n$C fifo; s=$?; wait; exit $s"},
             }) {
            std::filesystem::remove(dir + "/writer");
            cli_result r = shell(w.line);
            EXPECT_EQ(r.status, by_name.status) << f.file << " from " << w.what << "\n" << r.output;
            EXPECT_EQ(after_name(r.output), after_name(by_name.output)) << f.file << " from " << w.what;
            if (std::string(w.what) == "a FIFO") {
                bytes writer = read_file_bytes(dir + "/writer");
                EXPECT_EQ(std::string(writer.begin(), writer.end()), "0\n") << f.file << ": the FIFO's writer";
            }
        }
    }
}

TEST_F(AudioSource, APipeLongerThanMemoryHoldsGoesToATemporaryFileAndLeavesNothing) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    // Over 32 MiB (what a pipe keeps in memory) in 1.3 s of audio: 80 channels of 64-bit float.
    sox("-e floating-point -b 64 -c 80 long.wav");
    ASSERT_GT(std::filesystem::file_size(dir + "/long.wav"), std::uintmax_t(32) << 20);
    std::filesystem::create_directory(dir + "/tmp");
    cli_result by_name = shell("$C long.wav");
    cli_result piped = shell("cat long.wav | TMPDIR=\"$PWD/tmp\" $C /dev/stdin");
    EXPECT_EQ(by_name.status, 0) << by_name.output;
    EXPECT_EQ(piped.status, by_name.status) << piped.output;
    EXPECT_EQ(after_name(piped.output), after_name(by_name.output));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/tmp"));
}

// Claims a header makes, patched into small files: read as what they hold, within 3 GB of address
// space; and a recording too long for the memory allowed: a message and exit status 2, no abort.
TEST_F(AudioSource, HeadersClaimingBillionsOfFramesReadAsWhatTheyHold) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    if (UNDER_ASAN) GTEST_SKIP() << "an address-space limit and AddressSanitizer do not mix";
    sox("-b 16 honest.wav");
    sox("honest.flac");
    bytes flac = read_file_bytes(dir + "/honest.flac");
    ASSERT_GT(flac.size(), 26u);
    ASSERT_EQ(std::string(flac.begin(), flac.begin() + 4), "fLaC");
    // STREAMINFO's total samples: the low 36 bits of the 8 bytes at 18, big-endian; 2^31 - 1.
    uint64_t field = 0;
    for (int i = 18; i < 26; ++i) field = field << 8 | flac[size_t(i)];
    field = (field & ~((uint64_t(1) << 36) - 1)) | ((uint64_t(1) << 31) - 1);
    for (int i = 25; i >= 18; --i, field >>= 8) flac[size_t(i)] = static_cast<unsigned char>(field);
    write_file_bytes(dir + "/claim.flac", flac);
    bytes wav = read_file_bytes(dir + "/honest.wav");
    size_t data = 12;
    while (data + 8 <= wav.size() && std::string(wav.begin() + long(data), wav.begin() + long(data) + 4) != "data")
        data += 8 + (wav[data + 4] | wav[data + 5] << 8 | wav[data + 6] << 16 | size_t(wav[data + 7]) << 24);
    ASSERT_LT(data + 8, wav.size());
    // Two gigabytes of data declared, a billion 16-bit frames.
    const uint32_t claim = 0x7FFFFFF0;
    for (int i = 0; i < 4; ++i) wav[data + 4 + size_t(i)] = static_cast<unsigned char>(claim >> (8 * i));
    for (int i = 0; i < 4; ++i) wav[4 + size_t(i)] = static_cast<unsigned char>((claim + data) >> (8 * i));
    write_file_bytes(dir + "/claim.wav", wav);
    for (const char* name : {"claim.flac", "claim.wav"}) {
        std::string honest = std::string("honest") + std::strchr(name, '.');
        cli_result expected = shell("$C " + honest);
        cli_result r = shell("bash -c 'ulimit -v 3000000; exec \"$0\" \"$1\"' \"$C\" " + std::string(name));
        EXPECT_EQ(r.status, expected.status) << name << "\n" << r.output;
        EXPECT_NE(r.output.find("Result: "), std::string::npos) << name << "\n" << r.output;
    }
    // Five minutes from a pipe within 60 MB of address space: checked, or refused with a message
    // (too long to hold, or to judge); no abort.
    cli_result starved = shell("sox -V1 -n -r 44100 -b 16 -t wav - synth 300 sine 1000 vol 0.0001 | "
                               "bash -c 'ulimit -v 60000; exec \"$0\" /dev/stdin' \"$C\"");
    EXPECT_TRUE(starved.status == 0 || starved.status == 1 || starved.status == 2) << starved.output;
    EXPECT_TRUE(starved.output.find("Result: ") != std::string::npos ||
                starved.output.find("/dev/stdin: cannot be read: not enough memory") != std::string::npos ||
                starved.output.find("/dev/stdin: cannot be judged: not enough memory") != std::string::npos)
        << starved.output;
}

}  // namespace

// A header and two gigabytes of 16-bit silence after it, held as a sparse file: a billion frames
// really there, read and judged in bounded memory within 3 GB of address space.
TEST_F(AudioSource, ARealTwoGigabyteRecordingIsJudgedInBoundedMemory) {
    if (UNDER_ASAN) GTEST_SKIP() << "an address-space limit and AddressSanitizer do not mix";
    const uint32_t data = 0x7FFFF000;
    bytes header;
    auto text = [&](const char* t) { header.insert(header.end(), t, t + 4); };
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) header.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    text("RIFF"), le(data + 36, 4), text("WAVE"), text("fmt "), le(16, 4), le(1, 2), le(1, 2), le(44100, 4), le(88200, 4),
        le(2, 2), le(16, 2), text("data"), le(data, 4);
    write_file_bytes(dir + "/big.wav", header);
    std::filesystem::resize_file(dir + "/big.wav", header.size() + data);
    cli_result r = shell("bash -c 'ulimit -v 3000000; exec \"$0\" big.wav' \"$C\"");
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.status << "\n" << r.output;
    EXPECT_NE(r.output.find("big.wav: WAV"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Result: "), std::string::npos) << r.output;
}

TEST(LongBlocks, ABlockLongerThanTheStretchBoundIsJudgedWholeAtAHighRate) {
    // At 768 kHz a block of several seconds holds more samples than a stretch is otherwise held
    // to: it must still be judged whole, not cut in two and failed.
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    const std::string dir = make_temp_dir();
    cli_result r = convert_in(dir, tap_file({{0x0500, varied_bytes(36000, 3), "LONG", 0x80, 0xC7, 0}}), {});
    ASSERT_EQ(r.status, 0) << r.output;
    r = run_shell("cd " + shell_quote(dir) + " && sox -V1 out.wav -r 768000 -b 16 fast.wav && soxi -s fast.wav");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_GT(std::stoull(r.output), size_t(1) << 22) << "the fixture's block must outgrow the stretch bound";
    r = run_checker({"--jobs", "4", dir + "/fast.wav"}, dir);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Result: every block loads"), std::string::npos) << r.output;
    std::filesystem::remove_all(dir);
}
