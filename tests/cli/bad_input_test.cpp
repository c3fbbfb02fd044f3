// Bad TAP files and failing WAV destinations, through the real executable: the message, the exit
// status and the files left behind. A failed run leaves the TAP file as it was and no WAV file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_cli.h"
#include "support/tap_builder.h"
#include "support/sanitizers.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

const std::string version = "(v1.2a - 03/2019)\n";
const std::string warning0 = "\n*Warning*: program 0 size does not match the addresses difference.\n";

// Runs a copy of the executable that any user may run, after the shell words in prefix
// (a change of user, a file size limit).
cli_result run_with(const std::string& prefix, const std::vector<std::string>& args, const std::string& dir) {
    std::string command = "cd " + shell_quote(dir) + " || exit 99; " + prefix + " " + shell_quote(dir + "/bin/brisktone");
    for (const std::string& arg : args) command += " " + shell_quote(arg);
    return run_shell(command + " </dev/null 2>&1");
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != "bin") names.insert(entry.path().filename().string());
    return names;
}

uint32_t le32(const bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The whole file in one read (WAV files here run to megabytes).
bytes slurp(const std::string& path) {
    bytes content(fs::file_size(path));
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    content.resize(std::fread(content.data(), 1, content.size(), file));
    std::fclose(file);
    return content;
}

// Header sizes that match the samples, and only the three levels among them.
void expect_sound_wav(const std::string& path) {
    bytes wav = slurp(path);
    ASSERT_GE(wav.size(), 44u + 3000u);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    size_t odd = 0;
    for (size_t i = 44; i < wav.size(); ++i) odd += wav[i] != 48 && wav[i] != 128 && wav[i] != 208;
    EXPECT_EQ(odd, 0u);
}

// Junk that holds 0x16 and 0x24, but never 0x16 right before 0x24.
bytes junk_without_sync_pair() {
    bytes junk = {0x24, 0x16, 0x16, 0x41, 0x24, 0x00, 0x16};
    for (unsigned char b : varied_bytes(3000, 11)) {
        if (b == 0x24 && junk.back() == 0x16) b = 0x25;
        junk.push_back(b);
    }
    junk.push_back(0x16);  // and a 0x16 with the end of the file after it
    return junk;
}

bytes cut(bytes whole, size_t keep) {
    whole.resize(keep);
    return whole;
}

class BadInput : public testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        // Open to every user, so that a run as an unprivileged user can reach the files.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        fs::create_directory(dir + "/bin");
        fs::copy_file(BRISKTONE_EXE, dir + "/bin/brisktone");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

const tap_program small{0x0500, {0xA9, 0x41, 0x20, 0xD9, 0xCC, 0x60}, "HELLO"};

TEST_F(BadInput, FailedRunsLeaveTheTapAsItWasAndNoWav) {
    const std::string unprivileged = unprivileged_prefix();
    tap_program whole_memory{0x0000, varied_bytes(65536, 3), "ALL"};
    tap_program medium{0x0600, varied_bytes(3000, 4), "PART"};
    struct failing_case {
        const char* what;
        std::string prefix;
        bool locked;  // the TAP file readable by nobody but root
        bytes tap;
        std::vector<std::string> args;
        std::string output;  // all of it, or what ends it after the listings of the blocks written
    };
    const std::vector<failing_case> cases = {
        {"unreadable TAP file", unprivileged, true, tap_bytes(small), {"in.tap", "out.wav"},
         "Cannot open in.tap file (does not exit, or in use)\n\n" + version},
        {"WAV in a read-only folder", unprivileged, false, tap_bytes(small), {"in.tap", "ro/out.wav"},
         "Cannot create ro/out.wav file\n\n" + version},
        {"device fills up in the middle of the WAV file", "trap '' XFSZ; ulimit -f 100;", false,
         tap_file({medium, medium, medium}), {"in.tap", "out.wav"},
         "Cannot write out.wav file (disk full, or write error)\n\n" + version},
        {"WAV through a link to a full device", "", false, tap_bytes(small), {"in.tap", "full.wav"},
         "Cannot write full.wav file (disk full, or write error)\n\n" + version},
        {"WAV through a link to the TAP file", "", false, tap_bytes(small), {"in.tap", "link.wav"},
         "Cannot use link.wav as the WAV file: it is the TAP file itself\n\n" + version},
        {"64 KB at $0000-$FFFF leaves no page for the loader", "", false, tap_bytes(whole_memory),
         {"in.tap", "out.wav"}, "No memory page is free for the loader in in.tap: choose one with -rXX\n\n" + version},
    };
    const std::set<std::string> fixtures = {"in.tap", "ro", "full.wav", "link.wav"};
    fs::create_directory(dir + "/ro");
    fs::permissions(dir + "/ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::create_symlink("/dev/full", dir + "/full.wav");
    fs::create_symlink("in.tap", dir + "/link.wav");
    bool skipped = false;
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.prefix == "unavailable") {
            skipped = true;
            continue;
        }
        write_file_bytes(dir + "/in.tap", c.tap);
        if (c.locked) fs::permissions(dir + "/in.tap", fs::perms::none);

        cli_result result = run_with(c.prefix, c.args, dir);
        EXPECT_EQ(result.status, 1);
        const size_t tail = result.output.size() - std::min(result.output.size(), c.output.size());
        EXPECT_EQ(result.output.substr(tail), c.output);
        // Before a write failure the listings of the blocks already written may come; nothing else.
        const std::string before = result.output.substr(0, tail);
        EXPECT_TRUE(before.empty() || before.rfind("\n --- Program 1 dictionary", 0) == 0) << before;
        EXPECT_EQ(before.find("Compression stats"), std::string::npos);

        fs::permissions(dir + "/in.tap", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::others_read);
        EXPECT_EQ(read_file_bytes(dir + "/in.tap"), c.tap);
        EXPECT_EQ(names_in(dir), fixtures);
        EXPECT_TRUE(fs::is_empty(dir + "/ro"));
        EXPECT_EQ(fs::read_symlink(dir + "/full.wav"), "/dev/full");
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
    if (skipped) GTEST_SKIP() << "as root, with neither setpriv nor runuser, permissions cannot be tested";
}

// A WAV file is written beside the old one and renamed over it; where the folder takes no new file
// it is built under TMPDIR and copied over the old one, and a file the user may not write stays refused.
TEST_F(BadInput, FilesTheUserMayNotReplaceAreCopiedOverOrRefused) {
    const std::string unprivileged = unprivileged_prefix();
    if (unprivileged == "unavailable") GTEST_SKIP() << "as root, with neither setpriv nor runuser, permissions cannot be tested";
    const auto all_read = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto all_exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const auto all_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const bytes old = {'o', 'l', 'd'};
    write_file_bytes(dir + "/in.tap", tap_bytes(small));
    fs::permissions(dir + "/in.tap", all_read);
    fs::create_directory(dir + "/ro");
    write_file_bytes(dir + "/ro/open.wav", old);
    fs::permissions(dir + "/ro/open.wav", all_read | all_write);
    fs::permissions(dir + "/ro", all_read | all_exec);
    fs::create_directory(dir + "/rw");
    write_file_bytes(dir + "/rw/kept.wav", old);
    fs::permissions(dir + "/rw/kept.wav", all_read);
    fs::permissions(dir + "/rw", all_read | all_exec | all_write);

    cli_result result = run_with(unprivileged, {"in.tap", "ro/open.wav"}, dir);
    EXPECT_EQ(result.status, 0) << result.output;
    expect_sound_wav(dir + "/ro/open.wav");
    EXPECT_EQ(names_in(dir + "/ro"), std::set<std::string>{"open.wav"});

    result = run_with(unprivileged, {"in.tap", "rw/kept.wav"}, dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Cannot create rw/kept.wav file\n\n" + version);
    EXPECT_EQ(read_file_bytes(dir + "/rw/kept.wav"), old);
    EXPECT_EQ(names_in(dir + "/rw"), std::set<std::string>{"kept.wav"});
    fs::permissions(dir + "/ro", fs::perms::owner_all);
}

// A file in which the reader finds no sync pair holds no program: a WAV of silence would look like
// a success, so the run fails and whatever stood at the WAV name stays.
TEST_F(BadInput, AFileWithNoProgramIsRefusedAndTheOldWavKept) {
    const std::string text = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
    struct empty_case {
        const char* what;
        bytes tap;
        std::vector<std::string> args;
        std::string named;  // the TAP file as the message names it
    };
    const std::vector<empty_case> cases = {
        {"empty file", {}, {"in.tap", "out.wav"}, "in.tap"},
        {"text", bytes(text.begin(), text.end()), {"in.tap", "out.wav"}, "in.tap"},
        {"junk with 0x16 and 0x24 but no pair", junk_without_sync_pair(), {"in.tap", "out.wav"}, "in.tap"},
        {"a lone 0x24", {0x24}, {"in.tap", "out.wav"}, "in.tap"},
        {"0x16 and the end of the file", {0x16}, {"in.tap", "out.wav"}, "in.tap"},
        {"a page given, so no page search reads the file first", junk_without_sync_pair(), {"-r9F", "in.tap", "out.wav"},
         "in.tap"},
        {"every option", {}, {"-s", "-p", "-m", "-r05", "in.tap", "out.wav"}, "in.tap"},
        {"/dev/null", {}, {"/dev/null", "out.wav"}, "/dev/null"},
    };
    const bytes old = {'k', 'e', 'p', 't'};
    for (const empty_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file_bytes(dir + "/in.tap", c.tap);
        write_file_bytes(dir + "/out.wav", old);
        cli_result result = run_with("", c.args, dir);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "no Oric program found in " + c.named + "\n\n" + version);
        EXPECT_EQ(read_file_bytes(dir + "/out.wav"), old);
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"in.tap", "out.wav"}));
    }
    // From a pipe to a pipe: the WAV would have gone out at the end, and nothing goes.
    write_file_bytes(dir + "/in.tap", junk_without_sync_pair());
    cli_result result =
        run_shell("cd " + shell_quote(dir) + " && cat in.tap | bin/brisktone /dev/stdin /dev/stdout 2>err.txt | wc -c");
    EXPECT_EQ(result.output, "0\n");
    const bytes err = read_file_bytes(dir + "/err.txt");
    EXPECT_EQ(std::string(err.begin(), err.end()), "no Oric program found in /dev/stdin\n\n" + version);
}

// No tape comes near 64 MiB: past that the reading stops with a message, from a file, a device
// that never ends or a pipe, which is then held in memory no further.
TEST_F(BadInput, ATapFileOverTheLimitIsRefusedAndReadNoFurther) {
    const size_t limit = size_t(64) << 20;
    const bytes program = tap_bytes(small);
    write_file_bytes(dir + "/at-limit.tap", program);
    fs::resize_file(dir + "/at-limit.tap", limit);  // the program, then zeros (sparse)
    write_file_bytes(dir + "/over.tap", program);
    fs::resize_file(dir + "/over.tap", limit + 1);
    const std::string refused = " file: more than 64 MiB, far more than any tape holds\n\n" + version;
    struct large_case {
        const char* what;
        std::string script;
        std::string output;  // what ends it
        std::string status;  // of each command of the pipeline
    };
    std::vector<large_case> cases = {
        {"exactly the limit converts", "bin/brisktone at-limit.tap out.wav", "using page #01.\n", "0"},
        {"a byte more", "bin/brisktone over.tap out.wav", "Cannot read over.tap" + refused, "1"},
        {"a byte more, a page given", "bin/brisktone -r9F over.tap out.wav", "Cannot read over.tap" + refused, "1"},
        {"a device that never ends", "timeout 60 bin/brisktone /dev/zero out.wav", "Cannot read /dev/zero" + refused, "1"},
        // The reader stops: the writer meets a closed pipe.
        {"a pipe of 200 MB", "head -c 200M /dev/zero | bin/brisktone /dev/stdin out.wav", "Cannot read /dev/stdin" + refused,
         "141 1"},
    };
    if (!UNDER_ASAN)
        cases.push_back({"a pipe of 300 MB within 200 MB of address space",
                         "head -c 300M /dev/zero | (ulimit -v 200000; exec bin/brisktone /dev/stdin out.wav)",
                         "Cannot read /dev/stdin" + refused, "141 1"});
    for (const large_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir + "/out.wav");
        cli_result result = run_shell("cd " + shell_quote(dir) + " && bash -c " +
                                      shell_quote(c.script + " 2>&1; echo \"status ${PIPESTATUS[*]}\"") + " </dev/null");
        const std::string status = "status " + c.status + "\n";
        ASSERT_GE(result.output.size(), status.size());
        EXPECT_EQ(result.output.substr(result.output.size() - status.size()), status) << result.output;
        const std::string output = result.output.substr(0, result.output.size() - status.size());
        EXPECT_EQ(output.substr(output.size() - std::min(output.size(), c.output.size())), c.output);
        EXPECT_EQ(fs::exists(dir + "/out.wav"), c.status == "0");
    }
}

TEST_F(BadInput, DamagedOrOddTapFilesStillConvertWithTheirWarnings) {
    tap_program long_name{0x0500, {1, 2, 3, 4}, std::string(45, 'N')};
    tap_program second{0x0600, {5, 6}, "B"};
    tap_program below{0x0800, {}, "BELOW"};
    below.end_adjust = -4;  // end $07FB, below the start
    tap_program whole_memory{0x0000, varied_bytes(65536, 5), "ALL"};
    std::vector<tap_program> many;
    for (int i = 0; i < 100; ++i)
        many.push_back({static_cast<uint16_t>(0x0500 + 0x100 * (i % 64)), varied_bytes(20000, 100 + i),
                        "PART" + std::to_string(i)});
    const std::string closing01 = "Brisktone v1.2a --- File converted, using page #01.\n";
    struct odd_case {
        const char* what;
        bytes tap;
        std::vector<std::string> options;
        std::vector<std::string> output;  // each in this order, the last one ending the output
        bool warns;
    };
    const std::vector<odd_case> cases = {
        {"header cut short", cut(tap_bytes(small), 9), {},
         {warning0, " --- Program 1 dictionary (0 bytes, #FFFF-#05FF) ---", closing01}, true},
        {"name without its 0", cut(tap_bytes(small), 15), {},
         {warning0, " --- Program 1 dictionary (0 bytes, #0500-#0505) ---", closing01}, true},
        {"45-byte name: the data and the next program are found", tap_file({long_name, second}), {},
         {" --- Program 1 dictionary (4 bytes, #0500-#0503) ---",
          " --- Program 2 dictionary (2 bytes, #0600-#0601) ---", closing01},
         false},
        {"end below start", tap_file({below, small}), {},
         {warning0, " --- Program 1 dictionary (0 bytes, #0800-#07FB) ---",
          " --- Program 2 dictionary (6 bytes, #0500-#0505) ---", closing01},
         true},
        {"64 KB at $0000-$FFFF with a page given", tap_bytes(whole_memory), {"-r05"},
         {" --- Program 1 dictionary (65536 bytes, #0000-#FFFF) ---",
          "Brisktone v1.2a --- File converted, using page #05.\n"},
         false},
        {"100 programs of 20 KB", tap_file(many), {},
         {" --- Program 1 dictionary (20000 bytes, #0500-#531F) ---",
          " --- Program 100 dictionary (20000 bytes, #2800-#761F) ---", closing01},
         false},
    };
    for (const odd_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir + "/out.wav");
        write_file_bytes(dir + "/in.tap", c.tap);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"in.tap", "out.wav"});
        cli_result result = run_with("", args, dir);
        EXPECT_EQ(result.status, 0);
        size_t at = 0;
        for (const std::string& part : c.output) {
            size_t found = result.output.find(part, at);
            ASSERT_NE(found, std::string::npos) << "missing in order: " << part << "\nin:\n" << result.output;
            at = found + part.size();
        }
        EXPECT_EQ(at, result.output.size()) << "the output goes on after the closing line";
        EXPECT_EQ(result.output.find("*Warning*") != std::string::npos, c.warns);
        EXPECT_EQ(read_file_bytes(dir + "/in.tap"), c.tap);
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"in.tap", "out.wav"}));
        expect_sound_wav(dir + "/out.wav");
    }
}

}  // namespace
