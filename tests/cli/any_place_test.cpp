// Nothing lost wherever the WAV file is: under a name at the file-name limit, at the end of a path
// at the path limit, in a folder the user cannot write. There, a run that fails, one that fails in
// the middle of the WAV and one ended by SIGTERM leave the old file exactly as it was and no new
// file anywhere, the temporary folder included; a run that succeeds puts the WAV there. Every case
// runs the real executable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

class AnyPlace : public testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        // Open to every user, so that a run as an unprivileged user can reach the files.
        const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(dir, open_to_all);
        fs::create_directory(dir + "/bin");
        fs::copy_file(BRISKTONE_EXE, dir + "/bin/brisktone");
        fs::create_directory(dir + "/tmp");
        fs::permissions(dir + "/tmp", fs::perms::all);
        write_file_bytes(dir + "/game.tap", tap_file({{0x0600, varied_bytes(2000, 21), "GAME"}}));
        // 64 KB at $0000-$FFFF: no page is left for the loader, once the WAV file is open.
        write_file_bytes(dir + "/whole.tap", tap_file({{0x0000, varied_bytes(65536, 3), "ALL"}}));
        // Enough blocks that a limit of 100 KB falls in the middle of the WAV.
        write_file_bytes(dir + "/big.tap",
                         tap_file({{0x0600, varied_bytes(60000, 8), "A"}, {0x0600, varied_bytes(60000, 9), "B"}}));
        ASSERT_EQ(run_script("", "", "$brisktone game.tap made.wav >/dev/null").status, 0);
        wav = read_file_bytes(dir + "/made.wav");
        ASSERT_GT(wav.size(), 44u);
        fs::remove(dir + "/made.wav");
    }
    void TearDown() override {
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir, ignored))
            if (entry.is_directory(ignored)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }

    // Runs a bash script in dir with the shell variables vars, TMPDIR set to dir/tmp and in
    // $brisktone the executable after the prefix `as` (a change of user); its output and status.
    cli_result run_script(const std::string& vars, const std::string& as, const std::string& script) {
        return run_shell("cd " + shell_quote(dir) + " && export TMPDIR=" + shell_quote(dir + "/tmp") +
                         " && brisktone=" + shell_quote(as + " " + dir + "/bin/brisktone") + " " + vars +
                         " bash -c " + shell_quote(script) + " </dev/null 2>&1");
    }

    std::string dir;
    bytes wav;  // what the converter makes of game.tap
};

TEST_F(AnyPlace, TheOldWavSurvivesEveryFailureAndSignalWhereverItIs) {
    const std::string unprivileged = unprivileged_prefix();
    // A path of exactly 4095 bytes, the longest the system opens: folders of 250 bytes, then the file.
    std::string deep = dir + "/deep";
    while (deep.size() < 3800) deep += "/" + std::string(250, 'd');
    fs::create_directories(deep);
    const std::string deep_wav = deep + "/" + std::string(4095 - deep.size() - 1 - 4, 'w') + ".wav";
    ASSERT_EQ(deep_wav.size(), 4095u);
    fs::create_directory(dir + "/names");
    fs::create_directory(dir + "/locked");
    struct place {
        const char* what;
        std::string folder;
        std::string wav;  // as given on the command line (run in dir)
        std::string as;   // prefix of the run
    };
    const std::vector<place> places = {
        {"a name of 255 bytes", dir + "/names", "names/" + std::string(251, 'n') + ".wav", ""},
        {"a path of 4095 bytes", deep, deep_wav, ""},
        {"a folder the user cannot write, the file writable", dir + "/locked", "locked/out.wav", unprivileged},
    };
    struct run_case {
        const char* what;
        std::string script;
        std::string output_end;  // status last
    };
    const std::vector<run_case> runs = {
        {"no page free, found once the WAV file is open", "$brisktone whole.tap \"$wav\"; echo \"status $?\"",
         "No memory page is free for the loader in whole.tap: choose one with -rXX\n\n" + version + "status 1\n"},
        {"a file size limit in the middle of the WAV", "ulimit -f 100; $brisktone big.tap \"$wav\"; echo \"status $?\"",
         "Cannot write " + std::string("$WAV") + " file (disk full, or write error)\n\n" + version + "status 1\n"},
        // The TAP file comes through a pipe that the script keeps open: the run waits in the middle
        // of the program loop, its new file made, until the signal comes.
        {"SIGTERM in the middle of the WAV",
         "set -m; mkfifo pipe.tap\n"
         "entries() { echo $(( $(ls -A \"$folder\" | wc -l) + $(ls -A \"$TMPDIR\" | wc -l) )); }\n"
         "before=$(entries); $brisktone -r05 pipe.tap \"$wav\" >/dev/null & run=$!\n"
         "exec 3>pipe.tap; head -c 70000 big.tap >&3\n"
         "for i in $(seq 500); do [ $(entries) -gt $before ] && break; sleep 0.01; done\n"
         "[ $(entries) -gt $before ] && echo 'new file made'\n"
         "cmp -s \"$wav\" old.copy && echo 'old file untouched meanwhile'\n"
         "exec 2>/dev/null; kill -TERM $run; wait $run; echo \"status $?\"; exec 3>&-; rm pipe.tap\n",
         "new file made\nold file untouched meanwhile\nstatus " + std::to_string(128 + SIGTERM) + "\n"},
    };
    const bytes old(5000, 'o');
    const auto old_mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    bool skipped = false;
    for (const place& p : places) {
        SCOPED_TRACE(p.what);
        if (p.as == "unavailable") {
            skipped = true;
            continue;
        }
        const std::string old_path = p.wav[0] == '/' ? p.wav : dir + "/" + p.wav;
        const std::string base = fs::path(old_path).filename().string();
        const std::string vars = "wav=" + shell_quote(p.wav) + " folder=" + shell_quote(p.folder);
        fs::permissions(p.folder, fs::perms::all);
        write_file_bytes(old_path, old);
        fs::permissions(old_path, old_mode);
        if (!p.as.empty()) {
            ASSERT_EQ(chown(old_path.c_str(), 65534, 65534), 0);
        }
        // The folder takes no new file, but the user may write the old one.
        if (p.folder == dir + "/locked")
            fs::permissions(p.folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        for (const run_case& r : runs) {
            SCOPED_TRACE(r.what);
            write_file_bytes(dir + "/old.copy", old);
            cli_result result = run_script(vars, p.as, r.script);
            fs::remove(dir + "/old.copy");
            std::string expected = r.output_end;
            const size_t at = expected.find("$WAV");
            if (at != std::string::npos) expected.replace(at, 4, p.wav);
            ASSERT_GE(result.output.size(), expected.size()) << result.output;
            EXPECT_EQ(result.output.substr(result.output.size() - expected.size()), expected);
            EXPECT_EQ(read_file_bytes(old_path), old);
            EXPECT_EQ(fs::status(old_path).permissions(), old_mode);
            EXPECT_EQ(names_in(p.folder), std::set<std::string>{base});
            EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
        }
        cli_result result = run_script(vars, p.as, "$brisktone game.tap \"$wav\" >/dev/null");
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(read_file_bytes(old_path), wav);
        EXPECT_EQ(fs::status(old_path).permissions(), old_mode);
        EXPECT_EQ(names_in(p.folder), std::set<std::string>{base});
        EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
    }
    if (skipped) GTEST_SKIP() << "as root, with neither setpriv nor runuser, an unwritable folder cannot be tested";
}

// The folder takes no new file, so the WAV made under TMPDIR is copied into the old file in place.
// On a disk too full for it, the old file loses nothing: its new size is reserved first.
TEST_F(AnyPlace, ACopyOverTheOldFileThatCannotFitLeavesItAsItWas) {
    const std::string unprivileged = unprivileged_prefix();
    if (geteuid() != 0 || unprivileged.empty() || unprivileged == "unavailable")
        GTEST_SKIP() << "a small file system of its own (mount) and an ordinary user need root, setpriv or runuser";
    if (run_shell("unshare -m true 2>&1").status != 0) GTEST_SKIP() << "unshare -m cannot make a mount of the test's own";
    const bytes old(300000, 'o');
    write_file_bytes(dir + "/old.wav", old);
    ASSERT_EQ(run_script("", "", "$brisktone big.tap big.wav >/dev/null").status, 0);
    const size_t new_size = fs::file_size(dir + "/big.wav");
    ASSERT_GT(new_size, old.size() + 200000);
    // A file system of 100 KB more than the old file: the new one does not fit. The mount is the
    // script's own, gone with it.
    const std::string script =
        "mkdir -p small && mount -t tmpfs -o size=400k tmpfs small || exit 99\n"
        "cp old.wav small/out.wav && chown 65534:65534 small/out.wav && chmod 644 small/out.wav && chmod 555 small\n"
        "$brisktone big.tap small/out.wav; echo \"status $?\"\n"
        "cmp -s old.wav small/out.wav && echo 'old file as it was'\n"
        "ls -A small; umount small\n";
    cli_result result = run_script("", unprivileged, "exec unshare -m bash -c " + shell_quote(script));
    const std::string expected = "Cannot write small/out.wav file (disk full, or write error)\n\n" + version +
                                 "status 1\nold file as it was\nout.wav\n";
    ASSERT_GE(result.output.size(), expected.size()) << result.output;
    EXPECT_EQ(result.output.substr(result.output.size() - expected.size()), expected);
    EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
}

// Two runs copying over one old file at once take turns: it ends as one WAV or the other, whole.
TEST_F(AnyPlace, TwoRunsCopyingOverOneFileLeaveOneWavOrTheOther) {
    const std::string unprivileged = unprivileged_prefix();
    if (unprivileged == "unavailable") GTEST_SKIP() << "as root, with neither setpriv nor runuser, an unwritable folder cannot be tested";
    write_file_bytes(dir + "/other.tap", tap_file({{0x0600, varied_bytes(50000, 12), "C"}, {0x0600, varied_bytes(50000, 13), "D"},
                                                   {0x0600, varied_bytes(50000, 14), "E"}}));
    ASSERT_EQ(run_script("", "", "$brisktone big.tap first.wav >/dev/null && $brisktone other.tap second.wav >/dev/null").status, 0);
    const bytes first = read_file_bytes(dir + "/first.wav"), second = read_file_bytes(dir + "/second.wav");
    ASSERT_NE(first.size(), second.size());
    fs::create_directory(dir + "/locked");
    write_file_bytes(dir + "/locked/out.wav", wav);
    fs::permissions(dir + "/locked/out.wav", fs::perms::all);
    fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    int firsts = 0, seconds = 0;
    for (int race = 0; race < 20; ++race) {
        SCOPED_TRACE(race);
        cli_result result = run_script("", unprivileged,
                                       "$brisktone big.tap locked/out.wav >/dev/null & a=$!\n"
                                       "$brisktone other.tap locked/out.wav >/dev/null & b=$!\n"
                                       "wait $a; echo \"first $?\"; wait $b; echo \"second $?\"\n");
        EXPECT_EQ(result.output, "first 0\nsecond 0\n");
        const bytes now = read_file_bytes(dir + "/locked/out.wav");
        EXPECT_TRUE(now == first || now == second) << now.size() << " bytes, neither WAV";
        firsts += now == first;
        seconds += now == second;
        EXPECT_EQ(names_in(dir + "/locked"), std::set<std::string>{"out.wav"});
        EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
    }
    std::printf("after 20 races: %d times the first WAV, %d times the second\n", firsts, seconds);
    fs::permissions(dir + "/locked", fs::perms::owner_all);
}

TEST_F(AnyPlace, ANewNameTheFileSystemTakesIsTakenAndALoopOfLinksIsRefused) {
    const std::string e_acute = "\xC3\xA9";
    std::string two_byte_letters;
    for (int i = 0; i < 125; ++i) two_byte_letters += e_acute;
    for (const std::string& name : {std::string(245, 'n') + ".wav", std::string(251, 'n') + ".wav",
                                    "x" + two_byte_letters + ".wav"}) {
        SCOPED_TRACE(name.size());
        fs::create_directory(dir + "/new");
        cli_result result = run_script("", "", "$brisktone game.tap new/" + shell_quote(name));
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(names_in(dir + "/new"), std::set<std::string>{name});
        EXPECT_EQ(read_file_bytes(dir + "/new/" + name), wav);
        fs::remove_all(dir + "/new");
    }
    fs::create_symlink("loop2.wav", dir + "/loop1.wav");
    fs::create_symlink("loop1.wav", dir + "/loop2.wav");
    cli_result result = run_script("", "", "$brisktone game.tap loop1.wav");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Cannot create loop1.wav file\n\n" + version);
    EXPECT_EQ(fs::read_symlink(dir + "/loop1.wav"), "loop2.wav");
    EXPECT_EQ(fs::read_symlink(dir + "/loop2.wav"), "loop1.wav");
}

}  // namespace
