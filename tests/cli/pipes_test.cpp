// Pipes at both ends, through the real executable: a TAP file read from a pipe gives the WAV of the
// file, and a WAV file written to a pipe is the file's, byte for byte, its sizes in its header,
// with the messages on standard error so that they stay out of the WAV.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

class Pipes : public testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        fs::create_directory(dir + "/tmp");
        // Two programs, more than one read block, the first in page 1: the page comes from a
        // reading of the whole file before the conversion reads it again.
        write_file_bytes(dir + "/game.tap", tap_file({{0x0100, varied_bytes(20000, 31), "FIRST"},
                                                      {0x9000, varied_bytes(30000, 32), "SECOND"}}));
        write_file_bytes(dir + "/whole.tap", tap_file({{0x0000, varied_bytes(65536, 3), "ALL"}}));
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a bash script in dir, TMPDIR set to dir/tmp, with the executable's path in $brisktone.
    cli_result run_script(const std::string& script) {
        return run_shell("cd " + shell_quote(dir) + " && TMPDIR=" + shell_quote(dir + "/tmp") +
                         " brisktone=" + shell_quote(BRISKTONE_EXE) + " bash -c " + shell_quote(script) + " </dev/null");
    }

    std::string dir;
};

TEST_F(Pipes, ATapFromAPipeGivesTheWavOfTheFile) {
    for (const std::string options : {"", "-r9F", "-s -m"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(run_script("$brisktone " + options + " game.tap file.wav > file.txt").status, 0);
        const bytes from_file = read_file_bytes(dir + "/file.wav");
        const std::vector<std::pair<const char*, std::string>> sources = {
            {"/dev/stdin", "cat game.tap | $brisktone " + options + " /dev/stdin out.wav"},
            {"process substitution", "$brisktone " + options + " <(cat game.tap) out.wav"},
            {"FIFO", "mkfifo in.fifo; cat game.tap > in.fifo & $brisktone " + options + " in.fifo out.wav; wait; rm in.fifo"},
        };
        for (const auto& [what, script] : sources) {
            SCOPED_TRACE(what);
            cli_result result = run_script("{ " + script + "; } > out.txt");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(read_file_bytes(dir + "/out.wav"), from_file);
            EXPECT_EQ(read_file_bytes(dir + "/out.txt"), read_file_bytes(dir + "/file.txt"));
            fs::remove(dir + "/out.wav");
        }
    }
}

TEST_F(Pipes, AWavToAPipeIsTheFileByteForByteAndTheMessagesGoToStandardError) {
    ASSERT_EQ(run_script("$brisktone game.tap file.wav > file.txt").status, 0);
    const bytes from_file = read_file_bytes(dir + "/file.wav");
    const bytes messages = read_file_bytes(dir + "/file.txt");
    ASSERT_GT(messages.size(), 0u);
    const std::vector<std::pair<const char*, std::string>> destinations = {
        {"/dev/stdout on a pipe", "$brisktone game.tap /dev/stdout 2> out.txt | cat > out.wav"},
        {"/dev/stdout on a file", "$brisktone game.tap /dev/stdout 2> out.txt > out.wav"},
        {"FIFO", "mkfifo out.fifo; cat out.fifo > out.wav & $brisktone game.tap out.fifo 2> out.txt > stdout.txt; "
                 "wait; rm out.fifo; [ -s stdout.txt ] && echo 'messages on standard output'; rm stdout.txt"},
    };
    for (const auto& [what, script] : destinations) {
        SCOPED_TRACE(what);
        cli_result result = run_script(script);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(read_file_bytes(dir + "/out.wav"), from_file);
        EXPECT_EQ(read_file_bytes(dir + "/out.txt"), messages);
        EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
        fs::remove(dir + "/out.wav");
    }
}

TEST_F(Pipes, AFailedRunOrAReaderThatLeavesSendsNothingAndLeavesNoFile) {
    // A failure found once the output is open: not one byte goes down the pipe.
    cli_result result = run_script("$brisktone whole.tap /dev/stdout 2>/dev/null | wc -c; echo \"status ${PIPESTATUS[0]}\"");
    EXPECT_EQ(result.output, "0\nstatus 1\n");
    EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
    // A reader that stops early ends the run with SIGPIPE; the WAV made under TMPDIR goes with it.
    result = run_script("$brisktone game.tap /dev/stdout 2>/dev/null | head -c 100 | wc -c; echo \"status ${PIPESTATUS[0]}\"");
    EXPECT_EQ(result.output, "100\nstatus " + std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
}

}  // namespace
