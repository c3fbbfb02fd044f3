// Nothing the user had is lost: names given the wrong way round are refused, and a run that fails
// or is interrupted leaves the file that stood at the WAV name exactly as it was, with no
// temporary file beside it. Every case runs the real executable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

const std::string version = "(v1.2a - 03/2019)\n";
const std::string order = " (the TAP file comes first, then the WAV file)\n\n";

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

fs::perms mode_of(const std::string& path) { return fs::status(path).permissions(); }

// Runs a bash script in dir, with the executable's path in $brisktone; its output and status.
cli_result run_script(const std::string& dir, const std::string& script) {
    return run_shell("cd " + shell_quote(dir) + " && brisktone=" + shell_quote(BRISKTONE_EXE) + " bash -c " +
                     shell_quote(script) + " </dev/null 2>&1");
}

class NothingLost : public testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        write_file_bytes(dir + "/game.tap", game);
        ASSERT_EQ(convert_in(dir + "/made", game, {}).status, 0);
        wav = read_file_bytes(dir + "/made/out.wav");
        ASSERT_GT(wav.size(), 44u);
        fs::remove_all(dir + "/made");
    }
    void TearDown() override { fs::remove_all(dir); }

    // A WAV the user keeps, as a previous run left it (mode 0640, so that a change shows).
    void put_old_wav(const std::string& name) {
        write_file_bytes(dir + "/" + name, wav);
        fs::permissions(dir + "/" + name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }

    const bytes game = tap_file({{0x0600, varied_bytes(2000, 21), "GAME"}});
    bytes wav;  // what the converter makes of game
    std::string dir;
};

TEST_F(NothingLost, NamesGivenTheWrongWayRoundAreRefusedAndBothFilesKept) {
    write_file_bytes(dir + "/other.tap", tap_file({{0x0500, {1, 2, 3}, "OTHER"}}));
    write_file_bytes(dir + "/one-sync.tap", {0x16, 0x24, 0x00});
    bytes long_lead(300, 0x16);
    long_lead.push_back(0x24);
    write_file_bytes(dir + "/long-lead.tap", long_lead);
    put_old_wav("game.wav");
    bool with_sox = std::system("command -v sox >/dev/null 2>&1") == 0;
    if (with_sox) {
        ASSERT_EQ(run_script(dir, "sox -n -r 22050 -b 16 -c 2 tone.wav synth 0.1 sine 440").status, 0);
    }
    struct refused_case {
        std::vector<std::string> args;
        std::string output;
    };
    std::vector<refused_case> cases = {
        {{"game.wav", "game.tap"}, "Cannot use game.wav as the TAP file: it is a WAV file" + order + version},
        {{"-s", "-r05", "game.wav", "new.wav"}, "Cannot use game.wav as the TAP file: it is a WAV file" + order + version},
        {{"game.tap", "other.tap"},
         "Cannot use other.tap as the WAV file: it is a TAP file, which would be lost" + order + version},
        {{"game.tap", "one-sync.tap"},
         "Cannot use one-sync.tap as the WAV file: it is a TAP file, which would be lost" + order + version},
        {{"game.tap", "long-lead.tap"},
         "Cannot use long-lead.tap as the WAV file: it is a TAP file, which would be lost" + order + version},
    };
    if (with_sox)
        cases.push_back({{"tone.wav", "game.tap"}, "Cannot use tone.wav as the TAP file: it is a WAV file" + order + version});
    const std::set<std::string> before = names_in(dir);
    std::vector<std::pair<std::string, bytes>> contents;
    for (const std::string& name : before) contents.push_back({name, read_file_bytes(dir + "/" + name)});
    for (const refused_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        cli_result result = run_brisktone(c.args, dir);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(names_in(dir), before);
        for (const auto& [name, content] : contents) EXPECT_EQ(read_file_bytes(dir + "/" + name), content) << name;
    }
    if (!with_sox) GTEST_SKIP() << "sox not installed: a WAV made by sox given as the TAP file is not tried";
}

TEST_F(NothingLost, OtherFilesAreReadAndOverwrittenAsBefore) {
    const std::vector<std::pair<const char*, bytes>> old_contents = {
        {"empty", {}},
        {"0x16 without 0x24", {0x16, 0x16, 0x00, 0x24}},
        {"0x24 first", {0x24, 0x16, 0x00}},
        {"RIFF that is not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}},
    };
    for (const auto& [what, content] : old_contents) {
        SCOPED_TRACE(what);
        write_file_bytes(dir + "/old.wav", content);
        cli_result result = run_brisktone({"game.tap", "old.wav"}, dir);
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(read_file_bytes(dir + "/old.wav"), wav);
        // Read as a TAP file, the same bytes hold no program: refused, and nothing is made.
        write_file_bytes(dir + "/in.tap", content);
        result = run_brisktone({"in.tap", "out.wav"}, dir);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_EQ(result.output, "no Oric program found in in.tap\n\n" + version);
        EXPECT_FALSE(fs::exists(dir + "/out.wav"));
    }
}

TEST_F(NothingLost, AnExistingWavIsKeptThroughEveryFailure) {
    // 64 KB at $0000-$FFFF: no page is left for the loader.
    write_file_bytes(dir + "/whole.tap", tap_file({{0x0000, varied_bytes(65536, 3), "ALL"}}));
    // Enough blocks that a limit of 100 KB falls in the middle of the WAV.
    write_file_bytes(dir + "/big.tap", tap_file({{0x0600, varied_bytes(30000, 4), "A"}, {0x0600, varied_bytes(30000, 5), "B"}}));
    struct failing_case {
        const char* what;
        std::string script;
        int status;
        std::string output_end;
    };
    const std::vector<failing_case> cases = {
        {"disk full: a file size limit, the signal ignored", "trap '' XFSZ; ulimit -f 100; $brisktone big.tap out.wav", 1,
         "Cannot write out.wav file (disk full, or write error)\n\n" + version},
        {"a file size limit with its signal", "ulimit -f 100; $brisktone big.tap out.wav", 1,
         "Cannot write out.wav file (disk full, or write error)\n\n" + version},
        {"read error", "$brisktone /proc/self/mem out.wav", 1, "Cannot read /proc/self/mem file (read error)\n\n" + version},
        {"no free page", "$brisktone whole.tap out.wav", 1,
         "No memory page is free for the loader in whole.tap: choose one with -rXX\n\n" + version},
        {"a page no Oric can run the loader in", "$brisktone -rC0 game.tap out.wav", 1,
         "Usable pages: $01, $04 to $BA, $BC to $BF.\n" + version},
        {"swapped names", "$brisktone out.wav game.tap", 1, order + version},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        put_old_wav("out.wav");
        const std::set<std::string> before = names_in(dir);
        cli_result result = run_script(dir, c.script + "; echo \" status $?\"");
        const std::string status = " status " + std::to_string(c.status) + "\n";
        ASSERT_GE(result.output.size(), status.size()) << result.output;
        EXPECT_EQ(result.output.substr(result.output.size() - status.size()), status) << result.output;
        const std::string output = result.output.substr(0, result.output.size() - status.size());
        EXPECT_EQ(output.substr(output.size() - std::min(output.size(), c.output_end.size())), c.output_end);
        EXPECT_EQ(read_file_bytes(dir + "/out.wav"), wav);
        EXPECT_EQ(mode_of(dir + "/out.wav"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(names_in(dir), before);
    }
}

// The TAP file comes through a pipe that the test keeps open: the run waits in the middle of the
// program loop, its new file written in part, until the signal comes. Every signal whose default
// action ends the process is tried in turn, a real-time one too, SIGKILL aside.
TEST_F(NothingLost, AnExistingWavIsKeptWhenTheRunIsInterrupted) {
    write_file_bytes(dir + "/big.tap", tap_file({{0x0600, varied_bytes(60000, 8), "A"}, {0x0600, varied_bytes(60000, 9), "B"}}));
    for (const char* signal_name : {"TERM", "INT", "HUP", "QUIT", "USR1", "USR2", "ALRM", "VTALRM", "PROF", "XCPU",
                                    "PIPE", "IO", "PWR", "SYS", "ABRT", "SEGV", "BUS", "FPE", "ILL", "TRAP",
                                    "STKFLT", "RTMIN", "RTMAX"}) {
        SCOPED_TRACE(signal_name);
        put_old_wav("out.wav");
        const std::set<std::string> before = names_in(dir);
        const std::string script =
            "set -m; ulimit -c 0; mkfifo pipe.tap; $brisktone -r05 pipe.tap out.wav >/dev/null & run=$!\n"
            "exec 3>pipe.tap; head -c 70000 big.tap >&3\n"
            "for i in $(seq 500); do ls out.wav.* >/dev/null 2>&1 && break; sleep 0.01; done\n"
            "ls out.wav.* >/dev/null 2>&1 && echo 'new file beside the old one'\n"
            "cmp -s out.wav old.copy && echo 'old file untouched meanwhile'\n"
            "exec 2>/dev/null; kill -" + std::string(signal_name) + " $run || kill -KILL $run; wait $run\n"
            "[ $? -eq $((128 + $(kill -l " + signal_name + "))) ] && echo 'ended by the signal'; exec 3>&-; rm pipe.tap\n";
        fs::copy_file(dir + "/out.wav", dir + "/old.copy");
        cli_result result = run_script(dir, script);
        fs::remove(dir + "/old.copy");
        const std::string meanwhile = "new file beside the old one\nold file untouched meanwhile\n";
        EXPECT_EQ(result.output.substr(0, meanwhile.size()), meanwhile);
        // In the sanitizer build a fault's signal passes on to the sanitizer's own handler, which
        // reports it and exits with a status of its own; what counts is the files left.
        if (result.output.find("Sanitizer:DEADLYSIGNAL") == std::string::npos) {
            EXPECT_EQ(result.output, meanwhile + "ended by the signal\n");
        }
        EXPECT_EQ(read_file_bytes(dir + "/out.wav"), wav);
        EXPECT_EQ(names_in(dir), before);
    }
}

// The new file's name must not be foreseeable: someone who made it first would make the run fail.
// Runs that share a process id (each the first process of its own process namespace) and a start
// time, each in a folder of its own, must still draw different names.
TEST_F(NothingLost, NewFilesGetNamesNoOneCanForesee) {
    if (run_shell("unshare -pf true 2>&1").status != 0) GTEST_SKIP() << "unshare -pf cannot give the runs one process id";
    write_file_bytes(dir + "/big.tap", tap_file({{0x0600, varied_bytes(60000, 8), "A"}, {0x0600, varied_bytes(60000, 9), "B"}}));
    const std::string script =
        "runs='1 2 3 4 5 6'; for i in $runs; do mkdir r$i; mkfifo r$i/pipe.tap; done\n"
        "for i in $runs; do (cd r$i && exec unshare -pf $brisktone -r05 pipe.tap out.wav >/dev/null 2>&1) & done\n"
        // Each run waits for more of its TAP file, its new file made, until its pipe is closed.
        "fds=(); for i in $runs; do exec {fd}>r$i/pipe.tap; fds+=($fd); head -c 70000 big.tap >&$fd; done\n"
        "for i in $(seq 500); do [ $(ls r*/out.wav.* 2>/dev/null | wc -l) -ge 6 ] && break; sleep 0.01; done\n"
        "ls r*/out.wav.* | sed 's|.*/||' | sort -u | wc -l\n"
        "for fd in ${fds[@]}; do exec {fd}>&-; done; wait\n";
    cli_result result = run_script(dir, script);
    EXPECT_EQ(result.output, "6\n");
}

TEST_F(NothingLost, ASuccessfulRunPutsTheWavInPlaceWithTheModeItShouldHave) {
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    const auto r_all = rw | fs::perms::group_read | fs::perms::others_read;
    // A new file as fopen would create it under the umask; an existing one keeps its mode.
    cli_result result = run_script(dir, "umask 022; $brisktone game.tap new.wav >/dev/null");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(mode_of(dir + "/new.wav"), r_all);
    result = run_script(dir, "umask 077; $brisktone game.tap private.wav >/dev/null");
    EXPECT_EQ(mode_of(dir + "/private.wav"), rw);
    write_file_bytes(dir + "/kept.wav", {1, 2, 3});
    fs::permissions(dir + "/kept.wav", rw | fs::perms::group_read | fs::perms::group_write);
    result = run_script(dir, "umask 077; $brisktone game.tap kept.wav >/dev/null");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(mode_of(dir + "/kept.wav"), rw | fs::perms::group_read | fs::perms::group_write);
    EXPECT_EQ(read_file_bytes(dir + "/kept.wav"), wav);
    // A link stays a link, and the file it names gets the WAV.
    write_file_bytes(dir + "/target.wav", {});
    fs::create_symlink("target.wav", dir + "/link.wav");
    fs::create_symlink("missing.wav", dir + "/dangling.wav");
    for (const char* name : {"link.wav", "dangling.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run_brisktone({"game.tap", name}, dir).status, 0);
        EXPECT_TRUE(fs::is_symlink(dir + "/" + name));
        EXPECT_EQ(read_file_bytes(dir + "/" + name), wav);
    }
    // A device is written where it is.
    EXPECT_EQ(run_brisktone({"game.tap", "/dev/null"}, dir).status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"game.tap", "new.wav", "private.wav", "kept.wav", "target.wav",
                                                    "link.wav", "missing.wav", "dangling.wav"}));
}

}  // namespace
