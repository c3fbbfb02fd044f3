// Standard input, output and error as the shell leaves them: closed ones are no place for a file
// the run opens, and messages that cannot be written make the run fail. Through the real executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

std::string text_of(const std::string& path) {
    const bytes content = read_file_bytes(path);
    return std::string(content.begin(), content.end());
}

class StandardStreams : public testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        fs::create_directory(dir + "/tmp");
        write_file_bytes(dir + "/game.tap", game);
        ASSERT_EQ(run_script("$brisktone game.tap made.wav > messages.txt").output, "status 0\n");
        wav = read_file_bytes(dir + "/made.wav");
        messages = text_of(dir + "/messages.txt");
        ASSERT_GT(wav.size(), 44u);
        ASSERT_NE(messages.find(" --- Program 1 dictionary"), std::string::npos);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a bash script in dir, TMPDIR set to dir/tmp, with the executable's path in $brisktone;
    // what it prints, and "status" with the exit status of each command of its last pipeline.
    cli_result run_script(const std::string& script) {
        return run_shell("cd " + shell_quote(dir) + " && TMPDIR=" + shell_quote(dir + "/tmp") + " brisktone=" +
                         shell_quote(BRISKTONE_EXE) + " bash -c " +
                         shell_quote(script + "; echo \"status ${PIPESTATUS[*]}\"") + " </dev/null 2>&1");
    }

    const bytes game = tap_file({{0x0600, varied_bytes(3000, 41), "GAME"}});
    bytes wav;             // what the converter makes of game.tap
    std::string messages;  // and what it prints
    std::string dir;
};

TEST_F(StandardStreams, AClosedDescriptorGetsNoFileAndNoMessageLandsInTheWav) {
    struct closed_case {
        const char* what;
        std::string script;
        std::string wav_at;  // where the WAV must be, whole
        std::string messages_at;  // where the messages must be, whole; empty: nowhere to look
    };
    const std::vector<closed_case> cases = {
        {"input and error closed, the WAV on standard output's pipe",
         "$brisktone game.tap /dev/stdout <&- 2>&- | cat > out.wav", "out.wav", ""},
        {"input and output closed", "$brisktone game.tap out.wav <&- >&-", "out.wav", ""},
        {"input and output closed, messages asked on standard error", "$brisktone game.tap out.wav <&- >&- 2>err.txt",
         "out.wav", ""},
        {"output closed, the WAV named /dev/stdout: written into nothing, the messages on standard error",
         "$brisktone game.tap /dev/stdout >&- 2>err.txt", "", "err.txt"},
        {"every descriptor closed", "$brisktone game.tap out.wav <&- >&- 2>&-", "out.wav", ""},
    };
    for (const closed_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir + "/out.wav");
        fs::remove(dir + "/err.txt");
        cli_result result = run_script(c.script);
        EXPECT_EQ(result.output.substr(0, 8), "status 0") << result.output;
        if (!c.wav_at.empty()) {
            EXPECT_EQ(read_file_bytes(dir + "/" + c.wav_at), wav);
        }
        if (!c.messages_at.empty()) {
            EXPECT_EQ(text_of(dir + "/" + c.messages_at), messages);
        }
        EXPECT_EQ(read_file_bytes(dir + "/game.tap"), game);
        EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
    }
}

TEST_F(StandardStreams, MessagesThatCannotBeWrittenFailTheRunAndLeaveNoWav) {
    const std::string lost =
        "Cannot write the messages on standard output (disk full, or write error)\n\n(v1.2a - 03/2019)\n";
    struct lost_case {
        const char* what;
        std::string script;
        std::string output;  // what the script shows, the status line last
    };
    const std::vector<lost_case> cases = {
        {"standard output full", "$brisktone game.tap out.wav >/dev/full", lost + "status 1"},
        {"standard output and error full", "$brisktone game.tap out.wav >/dev/full 2>&1", "status 1"},
        {"a failure on a full standard output", "$brisktone missing.tap out.wav >/dev/full", lost + "status 1"},
        // The console is standard error there: the pipe gets nothing.
        {"the WAV on a pipe, standard error full", "$brisktone game.tap /dev/stdout 2>/dev/full | wc -c",
         "0\nstatus 1 0"},
    };
    for (const lost_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file_bytes(dir + "/out.wav", {'o', 'l', 'd'});
        cli_result result = run_script(c.script);
        EXPECT_EQ(result.output, c.output + "\n");
        EXPECT_EQ(read_file_bytes(dir + "/out.wav"), bytes({'o', 'l', 'd'}));
        EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
    }
}

}  // namespace
