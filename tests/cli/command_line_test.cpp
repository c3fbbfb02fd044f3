// The executable as a user runs it: arguments in; standard output, exit status and files out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

// Runs the converter in a temporary directory and compares what it prints, its exit status and the
// files it leaves with the texts built from the constants here. The fixture gives each test its
// own directory holding one small TAP file, while the cases inside a test share that directory, so
// a file left by one case is seen by the next. Most refusals are compared with the whole output,
// because nothing else may be printed. Successful conversions are compared by their ending only,
// through converted() and tail_of().
const std::string version = "(v1.2a - 03/2019)\n";

const std::string help =
    "\nUsage: Brisktone [ -opt1 ] [ -opt2 ] [ -opt3 ] [ -opt4 ] <.TAP file> <.WAV file>\n\n"
    "Produces a 44 kHz WAV file that should load very fast on most Orics,\n"
    "ROM 1.0 or ROM 1.1.\n\n"
    "Options: -s  'standard speed': use standard speed instead of F16 speed\n"
    "             for the loader (slower, but some Orics may not like F16?)\n"
    "         -p  'long pause': generates a 5 seconds silence between each part\n"
    "             of multipart programs (ERE Informatique programs, for instance,\n"
    "             require time to draw a loading screen).\n"
    "         -m  'multipart booster': if you know that page 1 is never affected by\n"
    "             the multipart program you're loading, this option allows to reduce\n"
    "             the loader size after part 1 (all following parts load faster!).\n"
    "         -rXX 'relocate': you can specify another memory page to store\n"
    "             Brisktone. Must be in hexadecimal, for instance '-r9F', '-r01'.\n"
    "             Default uses page 1, or another if something is loaded in page 1.\n"
    "Note:    dropped 'no loader' and 'old loader' options, that worked together,\n"
    "         since the old loader became too big to remain compatible.\n\n"
    "WARNING: requires a *perfect* WAV player. DO NOT convert the WAV file.\n";

// Follows a "Bad parameter: ..." line and is itself followed by help and version; the tables below
// put the pieces together in that order.
const std::string bad_parameter_tail =
    "Usage: [ -s|p|m|rxx ] [ -s|p|m|rxx ] [ -s|p|m|rxx ] <.TAP file> <.WAV file>\n"
    "(run the program without parameters for help)\n";

const std::string relocation_example = "Example: -rA5 relocates Brisktone at page $A5. Page $00 not allowed.\n";

// What ends the output of a conversion of the fixture's one program, with the loader in page.
std::string converted(const std::string& page) {
    // The percentages are those expected for small_tap, so a test that converts other data cannot
    // rely on this text. The page must be given as printed, in two upper-case hexadecimal digits:
    // "05", not "5".
    return "Compression stats: 0.00% none - 0.00% RLE - 100.00% dictionary.\n\n"
           "Brisktone v1.2a --- File converted, using page #" + page + ".\n";
}

// The minimum keeps the subtraction from wrapping when the text is shorter than size, in which
// case substr would throw instead of letting the comparison fail. With "abc", size 2 gives "bc"
// and size 5 gives the whole "abc".
std::string tail_of(const std::string& text, size_t size) { return text.substr(text.size() - std::min(text.size(), size)); }

// Three bytes loaded from $0600, which leaves page 1 free; that is why runs without -r are
// expected to report page 01.
const std::vector<unsigned char> small_tap = tap_file({{0x0600, {1, 2, 3}, "GAME"}});

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Holds the arguments after the program name and the complete expected output. The exit status is
// not stored, since each case must end with 1.
struct usage_case {
    std::vector<std::string> args;
    std::string output;
};

class CommandLine : public testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        write_file_bytes(dir + "/in.tap", small_tap);
    }
    // GoogleTest calls this even when an ASSERT has ended the test body early, so a failed test
    // leaves no directory behind.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(CommandLine, RefusedArgumentsPrintTheirMessagesAndCreateNoFile) {
    // The kind of refusal decides what follows the message: a bad parameter brings the usage line
    // and help, a bad relocation the example, and a file that cannot be opened or created only the
    // version. A bare -r is echoed with a full stop, the other bad relocations without. The value
    // of twenty nines needs 80 bits as hexadecimal, more than a 64-bit integer holds, and must
    // still be refused.
    const std::vector<usage_case> cases = {
        {{}, help + version},
        {{"in.tap"}, help + version},
        {{"-x", "in.tap", "out.wav"}, "Bad parameter: -x\n" + bad_parameter_tail + help + version},
        {{"-", "in.tap", "out.wav"}, "Bad parameter: -\n" + bad_parameter_tail + help + version},
        {{"in.tap", "-o.wav"}, "Bad parameter: -o.wav\n" + bad_parameter_tail + help + version},
        {{"-r", "in.tap", "out.wav"}, "Bad relocation parameter: -r.\n" + relocation_example + version},
        {{"-R", "in.tap", "out.wav"}, "Bad relocation parameter: -R.\n" + relocation_example + version},
        {{"-r0", "in.tap", "out.wav"}, "Bad relocation parameter: -r0\n" + relocation_example + version},
        {{"-r100", "in.tap", "out.wav"}, "Bad relocation parameter: -r100\n" + relocation_example + version},
        {{"-rZZ", "in.tap", "out.wav"}, "Bad relocation parameter: -rZZ\n" + relocation_example + version},
        {{"-r-5", "in.tap", "out.wav"}, "Bad relocation parameter: -r-5\n" + relocation_example + version},
        {{"-r99999999999999999999", "in.tap", "out.wav"},
         "Bad relocation parameter: -r99999999999999999999\n" + relocation_example + version},
        // The first refused option ends the handling: -x is never looked at.
        {{"-r0", "-x", "in.tap", "out.wav"}, "Bad relocation parameter: -r0\n" + relocation_example + version},
        {{"missing.tap", "out.wav"}, "Cannot open missing.tap file (does not exit, or in use)\n\n" + version},
        {{".", "out.wav"}, "Cannot open . file (does not exit, or in use)\n\n" + version},
        {{"in.tap", "no/such/dir/out.wav"}, "Cannot create no/such/dir/out.wav file\n\n" + version},
        // More than two names: the first, which would be dropped, is refused.
        {{"in.tap", "in.tap", "out.wav"}, "Bad parameter: in.tap\n" + bad_parameter_tail + help + version},
        {{"a", "b", "c", "in.tap", "out.wav"}, "Bad parameter: a\n" + bad_parameter_tail + help + version},
        {{"stray", "-r22", "in.tap", "out.wav"}, "Bad parameter: stray\n" + bad_parameter_tail + help + version},
        {{"-s", "-p", "-m", "-r05", "more.tap", "in.tap", "out.wav"},
         "Bad parameter: more.tap\n" + bad_parameter_tail + help + version},
        {{"in.tap", "out.wav", "extra"}, "Bad parameter: in.tap\n" + bad_parameter_tail + help + version},
        // Two names, and an option after the WAV file's name or between the names: the option is refused.
        {{"in.tap", "out.wav", "-s"}, "Bad parameter: -s\n" + bad_parameter_tail + help + version},
        {{"-s", "in.tap", "out.wav", "-p"}, "Bad parameter: -p\n" + bad_parameter_tail + help + version},
        {{"in.tap", "out.wav", "-r9F", "-p"}, "Bad parameter: -r9F\n" + bad_parameter_tail + help + version},
        {{"in.tap", "-m", "out.wav"}, "Bad parameter: -m\n" + bad_parameter_tail + help + version},
    };
    for (const usage_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        cli_result result = run_brisktone(c.args, dir);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, c.output);
        // The listing must be exactly in.tap, so a partial WAV or a temporary file under whatever
        // name fails the case. Directory order does not matter while a single entry is expected.
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"in.tap"});
        // Several cases name in.tap in unusual positions, so its content is checked as well as its
        // presence.
        EXPECT_EQ(read_file_bytes(dir + "/in.tap"), small_tap);
    }
}

TEST_F(CommandLine, TheWavHeaderIsFixedButForItsSizesAndTheLeadIsSilent) {
    cli_result result = run_brisktone({"in.tap", "out.wav"}, dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tail_of(result.output, converted("01").size()), converted("01"));
    std::vector<unsigned char> wav = read_file_bytes(dir + "/out.wav");
    // Stands for the 44 header bytes, 3000 samples of lead and at least one byte more. It must be
    // fatal, because the subtraction, the iterators and the indexing below rely on that length.
    ASSERT_GT(wav.size(), 3044u);
    const uint32_t data = static_cast<uint32_t>(wav.size() - 44);
    std::vector<unsigned char> expected_header = {
        0x52, 0x49, 0x46, 0x46, 0, 0, 0, 0, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
        0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x44, 0xAC,
        0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x64, 0x61, 0x74, 0x61, 0, 0, 0, 0};
    // Fills the two size fields left at zero above, lowest byte first. The first counts what
    // follows it in the file: the data plus the 36 header bytes after offset 8. For 3100 data
    // bytes it holds 3136, stored as 40 0C 00 00, and the second holds 3100, stored as 1C 0C 00
    // 00.
    for (int i = 0; i < 4; ++i) {
        expected_header[4 + i] = static_cast<unsigned char>((data + 36) >> (8 * i));
        expected_header[40 + i] = static_cast<unsigned char>(data >> (8 * i));
    }
    EXPECT_EQ(std::vector<unsigned char>(wav.begin(), wav.begin() + 44), expected_header);
    // In unsigned 8-bit samples 128 is the middle level, hence silence. ASSERT stops at the first
    // wrong sample instead of reporting up to 3000 of them.
    for (size_t i = 44; i < 3044; ++i) ASSERT_EQ(wav[i], 128) << "sample " << i - 44;
}

TEST_F(CommandLine, RelocationValuesAreHexadecimalPages) {
    // Either case of the letter r and of the digits is taken, as are a 0x prefix and a leading
    // space, and reading stops at the first character that is not a digit: "-rA5Q" gives A5. The
    // page is printed in two upper-case digits whatever the spelling, so "-r1" gives 01.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-rA5", "A5"}, {"-ra5", "A5"}, {"-RA5", "A5"}, {"-r0xA5", "A5"}, {"-rA5Q", "A5"},
        {"-r1", "01"},  {"-r01", "01"}, {"-rbf", "BF"}, {"-r 9f", "9F"},
    };
    for (const auto& [option, page] : cases) {
        SCOPED_TRACE(option);
        // From the second case on, out.wav already exists, so these runs also replace an earlier
        // WAV.
        cli_result result = run_brisktone({option, "in.tap", "out.wav"}, dir);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(tail_of(result.output, converted(page).size()), converted(page));
    }
}

TEST_F(CommandLine, RefusesPagesNoOricCanRunTheLoaderIn) {
    const std::string usable = "Usable pages: $01, $04 to $BA, $BC to $BF.\n";
    const std::string rom = "it is ROM, where the loader cannot be written.\n";
    // These values are well-formed page numbers, so they get a reason of their own instead of the
    // "Bad relocation parameter" message that -r0 and -r100 receive. Each reason starts with the
    // page, because it completes the sentence begun in the comparison below.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"-r02", "$02: the ROM keeps its tape header and variables there.\n"},
        {"-r03", "$03: it is the I/O page (the VIA at $0300).\n"},
        {"-rBB", "$BB: the ROM writes its status line over $BB80-$BBA7 while it loads.\n"},
        {"-rbb", "$BB: the ROM writes its status line over $BB80-$BBA7 while it loads.\n"},
        {"-rC0", "$C0: " + rom},
        {"-r0xE4", "$E4: " + rom},
        {"-rFF", "$FF: " + rom},
    };
    for (const auto& [option, why] : refused) {
        SCOPED_TRACE(option);
        cli_result result = run_brisktone({option, "in.tap", "out.wav"}, dir);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "Cannot relocate Brisktone at page " + why + usable + version);
        // Meaningful only while no run in this test has succeeded yet; the accepted pages must
        // stay after this loop.
        EXPECT_FALSE(exists(dir + "/out.wav"));
    }
    // The pages beside them are taken.
    for (const char* page : {"01", "04", "BA", "BC", "BF"}) {
        SCOPED_TRACE(page);
        cli_result result = run_brisktone({std::string("-r") + page, "in.tap", "out.wav"}, dir);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(tail_of(result.output, converted(page).size()), converted(page));
    }
}

TEST_F(CommandLine, OnlyTheFirstFourArgumentsAreOptionsAndTheLastTwoAreTheFiles) {
    // The fifth argument is neither examined nor a file; the last -r taken wins.
    cli_result result = run_brisktone({"-r10", "-p", "-m", "-r05", "-x", "in.tap", "out.wav"}, dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tail_of(result.output, converted("05").size()), converted("05"));
    // With two arguments, "-s" is both the option and the TAP file.
    write_file_bytes(dir + "/-s", small_tap);
    result = run_brisktone({"-s", "out.wav"}, dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tail_of(result.output, converted("01").size()), converted("01"));
    // Shows that -s was handled as an option, while the successful conversion above shows that the
    // file of that name was read.
    EXPECT_NE(result.output.find("Standard speed asked for loader."), std::string::npos);
}

TEST_F(CommandLine, RefusesToWriteTheWavOverTheTapFile) {
    const std::vector<unsigned char> tap = tap_file({{0x0500, {1, 2, 3}, "GAME"}});
    write_file_bytes(dir + "/game.tap", tap);
    // A hard link is the same file under an unrelated name, so comparing paths, even resolved
    // ones, would not reveal it.
    ASSERT_EQ(link((dir + "/game.tap").c_str(), (dir + "/hard.tap").c_str()), 0);
    for (const std::string& wav : std::vector<std::string>{"game.tap", "./game.tap", dir + "/game.tap", "hard.tap"}) {
        SCOPED_TRACE(wav);
        cli_result result = run_brisktone({"game.tap", wav}, dir);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "Cannot use " + wav + " as the WAV file: it is the TAP file itself\n\n" + version);
        EXPECT_EQ(read_file_bytes(dir + "/game.tap"), tap);
    }
}

TEST_F(CommandLine, WriteFailureIsReportedAndNotCalledConverted) {
    write_file_bytes(dir + "/game.tap", tap_file({{0x0500, varied_bytes(3000, 7), "GAME"}}));
    for (const char* tap : {"in.tap", "game.tap"}) {
        SCOPED_TRACE(tap);
        // On Linux /dev/full opens normally and then fails writes as if the disk were full. The
        // error can therefore surface after the opening has succeeded, with buffered output
        // perhaps only at a flush or close.
        cli_result result = run_brisktone({tap, "/dev/full"}, dir);
        EXPECT_EQ(result.status, 1);
        // Searched for, not compared whole, so that progress text printed before the failure is
        // allowed.
        EXPECT_NE(result.output.find("Cannot write /dev/full file (disk full, or write error)\n\n" + version),
                  std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("File converted"), std::string::npos);
        // Cleaning up after a failed run must not remove a device that was given as the output.
        EXPECT_TRUE(exists("/dev/full"));
    }
}

TEST_F(CommandLine, ReadErrorOnTheTapEndsTheRunAndRemovesTheWav) {
    // Reading this process's own memory file from offset 0 fails with an I/O error.
    cli_result result = run_brisktone({"/proc/self/mem", "out.wav"}, dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Cannot read /proc/self/mem file (read error)\n\n" + version);
    EXPECT_FALSE(exists(dir + "/out.wav"));
}

TEST_F(CommandLine, ManPagesCarryTheVersionOfTheVersionLineAndOneDate) {
    const std::string printed = run_brisktone({}, dir).output;
    // "(v1.2a - 03/2019)" gives 1.2a.
    const size_t v = printed.rfind("(v");
    ASSERT_NE(v, std::string::npos);
    // Skips the two characters "(v" and stops before the next space. With the bracket at v the
    // space is at v + 6, so the length is 4 and the result "1.2a".
    const std::string number = printed.substr(v + 2, printed.find(' ', v) - v - 2);
    ASSERT_FALSE(number.empty()) << printed;
    std::vector<std::string> dates;
    for (const char* name : {"brisktone.1", "brisktone-check.1"}) {
        const std::vector<unsigned char> page = read_file_bytes(std::string(BRISKTONE_SOURCE_DIR) + "/man/" + name);
        const std::string text(page.begin(), page.end());
        const std::string first_line = text.substr(0, text.find('\n'));
        // The quotes are part of the search, so a page carrying a longer or shorter version number
        // does not match.
        EXPECT_NE(first_line.find("\"brisktone " + number + "\""), std::string::npos) << name << ": " << first_line;
        // .TH NAME SECTION "date" ...: the first quoted field.
        const size_t open = first_line.find('"');
        // The length takes in both quotes: an opening one at 10 and a closing one at 17 give 8
        // characters. A line with no quote gives an empty string.
        dates.push_back(open == std::string::npos ? "" : first_line.substr(open, first_line.find('"', open + 1) - open + 1));
    }
    EXPECT_EQ(dates[0], dates[1]);
    // Two pages that both lack a quoted field would compare equal above, so the empty result is
    // ruled out separately.
    EXPECT_NE(dates[0], "");
}

}  // namespace
