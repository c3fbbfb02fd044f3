// Where brisktone-check reads from: a file by name, standard input, a pipe or a FIFO, each opened
// once and judged alike; and inputs whose headers claim more than they hold, under a limit on the
// address space, through the real executable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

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
             {"mono16.wav", "-b 16 mono16.wav"},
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
    // Over 32 MiB (what a pipe keeps in memory) in under 6 s of audio: 8 channels of 64-bit float at 96 kHz.
    sox("-r 96000 -e floating-point -b 64 -c 8 long.wav pad 0 4.2");
    ASSERT_GT(std::filesystem::file_size(dir + "/long.wav"), std::uintmax_t(32) << 20);
    std::filesystem::create_directory(dir + "/tmp");
    cli_result by_name = shell("$C long.wav");
    cli_result piped = shell("cat long.wav | TMPDIR=\"$PWD/tmp\" $C /dev/stdin");
    EXPECT_EQ(by_name.status, 0) << by_name.output;
    EXPECT_EQ(piped.status, by_name.status) << piped.output;
    EXPECT_EQ(after_name(piped.output), after_name(by_name.output));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/tmp"));
}

}  // namespace
