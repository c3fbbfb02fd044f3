// The progress of a long check: shown on a terminal once the check has run a second and will run
// two or more, rewritten in place and erased at the end; nothing at all on standard error otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "check/command_line/progress_display.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

TEST(ProgressDisplay, ShowsOnlyALongCheckAndErasesItsLine) {
    struct moment {
        double clock, done, total;
        size_t block;
    };
    struct progress_case {
        const char* what;
        std::vector<moment> updates;
        const char* shows;  // the last line drawn; empty: nothing at all
        size_t draws;       // lines drawn
    };
    for (const progress_case& c : std::vector<progress_case>{
             {"under a second", {{0.5, 10, 60, 1}, {0.9, 30, 60, 2}}, "", 0},
             {"quick in all: 1.2 s of an estimated 1.3 s", {{1.2, 55, 60, 3}}, "", 0},
             {"a second in, a sixth done", {{1.0, 10, 60, 1}}, "in.wav: 10.0 s of 60.0 s checked (17%), block 1, about 5 s left", 1},
             {"no block yet: none named", {{1.0, 10, 60, 0}}, "in.wav: 10.0 s of 60.0 s checked (17%), about 5 s left", 1},
             {"redrawn no more than four times a second",
              {{1.0, 10, 60, 1}, {1.1, 12, 60, 2}, {2.0, 20, 60, 3}},
              "in.wav: 20.0 s of 60.0 s checked (33%), block 3, about 4 s left", 2},
             {"an hour's recording", {{30, 60, 3600, 12}}, "in.wav: 60.0 s of 3600.0 s checked (2%), block 12, about 30 min left", 1},
         }) {
        std::ostringstream terminal;
        double now = 0;
        {
            progress_display shown(terminal, "in.wav", [&] { return now; });
            for (const moment& m : c.updates) {
                now = m.clock;
                shown.update(m.done, m.total, m.block);
            }
            EXPECT_EQ(shown.shown(), *c.shows != '\0') << c.what;
        }
        const std::string got = terminal.str();
        size_t draws = 0;
        for (size_t at = got.find(" checked ("); at != std::string::npos; at = got.find(" checked (", at + 1)) ++draws;
        EXPECT_EQ(draws, c.draws) << c.what << "\n" << got;
        if (*c.shows == '\0') {
            EXPECT_EQ(got, "") << c.what;
            continue;
        }
        // Each line drawn over the one before; the last erased when the display goes.
        const std::string last = std::string("\r") + c.shows + "\033[K";
        ASSERT_GE(got.size(), last.size() + 4) << c.what << "\n" << got;
        EXPECT_EQ(got.substr(got.size() - 4), "\r\033[K") << c.what;
        EXPECT_EQ(got.substr(got.size() - 4 - last.size(), last.size()), last) << c.what << "\n" << got;
    }
}

class Progress : public testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        // Three programs: the check tells its progress after each.
        cli_result r = convert_in(dir, tap_file({loader_of_next(0x0500, 600, 1, "A"), loader_of_next(0x0500, 600, 2, "B"),
                                                 {0x0500, varied_bytes(600, 3), "C"}}),
                                  {});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A check that waits over a second for its input: long enough, by its estimate, to be told.
    // One thread, so that the first program is told judged before the others are.
    std::string slow_check() const {
        return "cd " + shell_quote(dir) + " && { sleep 1.2; cat out.wav; } | " + shell_quote(BRISKTONE_CHECK_EXE) +
               " --jobs 1 /dev/stdin";
    }
    std::string dir;
};

TEST_F(Progress, NothingOnStandardErrorWhenItIsNoTerminal) {
    cli_result r = run_shell(slow_check() + " 2>" + shell_quote(dir + "/stderr"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Result: every block loads"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir + "/stderr"));
    EXPECT_EQ(std::filesystem::file_size(dir + "/stderr"), 0u);
}

TEST_F(Progress, ShownOnATerminalAndErasedBeforeTheReport) {
    if (std::system("python3 -c 'import pty' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    // Standard error on a pseudo-terminal, standard output to a file; what the terminal got, escaped.
    const std::string pty_run =
        "import os, pty, subprocess, sys\n"
        "m, s = pty.openpty()\n"
        "p = subprocess.Popen(['sh', '-c', sys.argv[1]], stdout=open(sys.argv[2], 'wb'), stderr=s)\n"
        "os.close(s)\n"
        "got = b''\n"
        "while True:\n"
        "    try: chunk = os.read(m, 4096)\n"
        "    except OSError: break\n"
        "    if not chunk: break\n"
        "    got += chunk\n"
        "sys.stdout.write(repr(got))\n"
        "sys.exit(p.wait())\n";
    write_file_bytes(dir + "/pty_run.py", std::vector<unsigned char>(pty_run.begin(), pty_run.end()));
    cli_result r = run_shell("python3 " + shell_quote(dir + "/pty_run.py") + " " + shell_quote(slow_check()) + " " +
                             shell_quote(dir + "/report"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\\r/dev/stdin: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" s checked ("), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("), block 1, about "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" left"), std::string::npos) << r.output;
    const std::string erased = "\\r\\x1b[K'";  // the last the terminal got: the line erased
    EXPECT_TRUE(r.output.size() > erased.size() && r.output.substr(r.output.size() - erased.size()) == erased) << r.output;
    std::vector<unsigned char> report = read_file_bytes(dir + "/report");
    std::string text(report.begin(), report.end());
    EXPECT_EQ(text.rfind("/dev/stdin: WAV", 0), 0u) << text;
    EXPECT_NE(text.find("Result: every block loads"), std::string::npos) << text;
}

}  // namespace
