// What brisktone-check refuses, and that it says why in words that are true: a TAP file or a ROM
// folder it cannot use (in the JSON report too), a stream that is no audio (refused before any of
// it is copied), and files or runs that fail for a reason of their own. Through the real executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "support/json_value.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"
#include "support/sanitizers.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

bool have_sox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// One refusal: the arguments, and what standard error says after "brisktone-check: ".
struct refusal {
    const char* what;
    std::vector<std::string> args;  // before the two recordings
    std::string says;
};

class Refusals : public testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        write_file_bytes(dir + "/game.tap", tap_file({{0x0500, varied_bytes(30000, 5), "GAME", 0x80, 0xC7, 0}}));
        cli_result r = run_brisktone({"game.tap", "game.wav"}, dir);
        ASSERT_EQ(r.status, 0) << r.output;
        const char* roms = std::getenv("ORIC_ROMS");
        real_roms = roms ? roms : "";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a bash script in dir with the checker's path in $check; what it prints, its status last.
    cli_result script(const std::string& text) {
        return run_shell("cd " + shell_quote(dir) + " && check=" + shell_quote(BRISKTONE_CHECK_EXE) + " bash -c " +
                         shell_quote(text + "; echo \"status ${PIPESTATUS[*]}\"") + " </dev/null 2>&1");
    }

    // Each refusal with two recordings: exit status 2 and the message; with --json, one line for
    // each recording that carries it.
    void expect_refused(const std::vector<refusal>& cases) {
        for (const refusal& c : cases) {
            SCOPED_TRACE(c.what);
            std::string words;
            for (const std::string& a : c.args) words += " " + shell_quote(a);
            words += " game.wav game.wav";
            cli_result r = script("timeout 60 $check" + words);
            EXPECT_EQ(r.output, "brisktone-check: " + c.says + "\nstatus 2\n");
            // Standard output holds the JSON alone.
            r = script("timeout 60 $check --json" + words + " 2>/dev/null");
            const std::string status = "status 2\n";
            ASSERT_GE(r.output.size(), status.size());
            EXPECT_EQ(r.output.substr(r.output.size() - status.size()), status);
            r.output.resize(r.output.size() - status.size());
            std::istringstream lines(r.output);
            int count = 0;
            for (std::string line; std::getline(lines, line); ++count) {
                const json_value report = parse_json(line);
                EXPECT_EQ(report["file"].s, "game.wav");
                EXPECT_EQ(report["status"].s, "unreadable");
                EXPECT_EQ(report["exit"].n, 2);
                EXPECT_EQ(report["error"].s, c.says);
            }
            EXPECT_EQ(count, 2) << r.output;
        }
    }

    std::string dir, real_roms;
};

TEST_F(Refusals, ATapFileThatCannotBeUsedIsRefusedSayingWhy) {
    fs::create_directory(dir + "/folder.tap");
    write_file_bytes(dir + "/text.tap", {'n', 'o', ' ', 't', 'a', 'p', '\n'});
    write_file_bytes(dir + "/over.tap", tap_file({{0x0500, {1, 2, 3}, "A"}}));
    fs::resize_file(dir + "/over.tap", (size_t(64) << 20) + 1);
    const std::string over = ": cannot be read as a TAP file: more than 64 MiB, far more than any tape holds";
    expect_refused({
        {"a folder", {"--tap", "folder.tap"}, "folder.tap: cannot be read as a TAP file: a directory"},
        {"a missing file", {"--tap", "none.tap"}, "none.tap: cannot be read as a TAP file: no such file"},
        {"a byte over 64 MiB", {"--tap", "over.tap"}, "over.tap" + over},
        {"a device that never ends", {"--tap", "/dev/zero"}, "/dev/zero" + over},
        {"no program in it", {"--tap", "text.tap"}, "text.tap: cannot be read as a TAP file with a program in it"},
    });
}

TEST_F(Refusals, ARomFolderThatCannotBeUsedIsRefusedSayingWhy) {
    write_file_bytes(dir + "/not-a-folder", {});
    fs::create_directory(dir + "/small");
    write_file_bytes(dir + "/small/basic10.rom", bytes(8192, 0xEA));
    std::vector<refusal> cases = {
        {"a missing folder", {"--roms", "nowhere"}, "cannot use the ROMs: nowhere: no such folder"},
        {"a file, not a folder", {"--roms", "not-a-folder"}, "cannot use the ROMs: not-a-folder is not a folder"},
        {"an 8 KB image", {"--roms", "small"},
         "cannot use the ROMs: small/basic10.rom is an unknown ROM image (8192 bytes): neither ROM 1.0 nor ROM 1.1"},
    };
    // With a real image beside it, the other is what is refused.
    if (!real_roms.empty()) {
        for (const char* folder : {"zeros", "twice"}) {
            fs::create_directory(dir + "/" + folder);
            fs::copy_file(real_roms + "/basic11b.rom", dir + "/" + folder + "/basic11b.rom");
        }
        write_file_bytes(dir + "/zeros/basic10.rom", bytes(16384, 0));
        fs::copy_file(real_roms + "/basic11b.rom", dir + "/twice/basic10.rom");
        cases.push_back({"16 KB of zeros", {"--roms", "zeros"},
                         "cannot use the ROMs: zeros/basic10.rom is an unknown ROM image (16384 bytes): "
                         "neither ROM 1.0 nor ROM 1.1"});
        cases.push_back({"ROM 1.1 under both names", {"--roms", "twice"},
                         "cannot use the ROMs: twice holds no ROM 1.0 image: basic10.rom and basic11b.rom both hold ROM 1.1"});
    }
    expect_refused(cases);
    if (real_roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: an unknown image beside a real one is not tried";
}

// A stream is looked at before any of it is held or copied: what is no audio is refused at once,
// and the program writing it is cut off; an MP3 whose tag hides its format for 200 KB still reads.
TEST_F(Refusals, AStreamThatIsNoAudioIsRefusedBeforeItIsCopied) {
    const std::string not_audio = ": cannot be read: not an audio file (no WAV, AIFF, FLAC, Ogg, MP3 or other known audio format)\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"timeout 60 $check /dev/zero", "/dev/zero" + not_audio + "status 2\n"},
        // The writer meets a closed pipe: it was not read to its end, nor copied to a temporary file.
        {"head -c 100M /dev/zero | tr '\\0' x | $check /dev/stdin", "/dev/stdin" + not_audio + "status 141 141 2\n"},
        {"head -c 40M /dev/zero | $check /dev/stdin", "/dev/stdin" + not_audio + "status 141 2\n"},
    };
    for (const auto& [text, output] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(script(text).output, output);
    }
    if (!have_sox()) GTEST_SKIP() << "sox is not installed: an MP3 behind a large tag is not tried";
    ASSERT_EQ(script("sox -V1 game.wav -C 320 game.mp3").output, "status 0\n");
    // An ID3v2.3 tag of 200,000 bytes of padding, its size in four bytes of seven bits.
    const bytes mp3 = read_file_bytes(dir + "/game.mp3");
    bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 12, 26, 64};
    tagged.resize(10 + 200000, 0);
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    write_file_bytes(dir + "/tagged.mp3", tagged);
    const cli_result by_name = script("$check tagged.mp3 | tail -1");
    EXPECT_TRUE(has(by_name.output, "Result: ")) << by_name.output;
    const std::string result = by_name.output.substr(0, by_name.output.find("status"));
    EXPECT_EQ(script("cat tagged.mp3 | $check /dev/stdin | tail -1").output, result + "status 0 0 0\n");
}

TEST_F(Refusals, FilesAndRunsThatFailSayWhatIsTrue) {
    // A WAV file with its samples in two data chunks, each 0.1 s of a 1 kHz square wave.
    bytes samples;
    for (int i = 0; i < 4410; ++i) samples.push_back((i / 22) % 2 ? 208 : 48);
    auto put = [](bytes& b, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    bytes body = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put(body, 16, 4), put(body, 1, 2), put(body, 1, 2), put(body, 44100, 4), put(body, 44100, 4), put(body, 1, 2), put(body, 8, 2);
    for (int chunk = 0; chunk < 2; ++chunk) {
        body.insert(body.end(), {'d', 'a', 't', 'a'});
        put(body, static_cast<uint32_t>(samples.size()), 4);
        body.insert(body.end(), samples.begin(), samples.end());
    }
    bytes wav = {'R', 'I', 'F', 'F'};
    put(wav, static_cast<uint32_t>(body.size()), 4);
    wav.insert(wav.end(), body.begin(), body.end());
    write_file_bytes(dir + "/two.wav", wav);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"$check two.wav",
         "two.wav: cannot be read: a WAV file of 44100 Hz, 1 channel, but with 2 data chunks where a WAV file has one: "
         "it is not read\nstatus 2\n"},
    };
    if (have_sox()) {
        ASSERT_EQ(script("sox -V1 game.wav -C 64 game.mp3 && head -c 47 game.mp3 > cut.mp3").output, "status 0\n");
        cases.push_back({"$check cut.mp3 2>/dev/null",
                         "cut.mp3: cannot be read: its audio cannot be decoded from its 47 bytes: the file is cut "
                         "short, or damaged, before its first whole frame\nstatus 2\n"});
    }
    // Judging on 16 threads at once takes more memory than 80 MB of address space; on one it fits.
    if (!UNDER_ASAN) {
        cases.push_back({"(ulimit -v 80000; exec $check --jobs 16 game.wav)",
                         "game.wav: cannot be judged: not enough memory to judge it on 16 threads at once; fewer "
                         "threads need less (--jobs 1 the least)\nstatus 2\n"});
        cases.push_back({"(ulimit -v 80000; exec $check --jobs 1 game.wav) | tail -1",
                         "  Result: every block loads on ROM 1.0 and ROM 1.1 (the stand-ins for both).\nstatus 0 0\n"});
    }
    for (const auto& [text, output] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(script(text).output, output);
    }
    if (!have_sox() || UNDER_ASAN) GTEST_SKIP() << "without sox no MP3 is cut; under the sanitizers no memory limit is set";
}

}  // namespace
