// The checker's findings and its reporters: one structure judged once, told as text or as JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_file.h"
#include "check/checker_cli.h"
#include "check/recording/check_report.h"
#include "check/reports/json_report.h"
#include "check/reports/text_report.h"
#include "support/json_value.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

// Judges generated tapes and hand-filled findings, and holds the text report and the JSON report
// to the same facts. Some tests call the judge or the report writers directly, while others run
// the checker as a command and compare its output and exit status. The fixture gives a test its
// own temporary directory, where the converter leaves its WAV files and where the commands run, so
// plain file names are enough. Findings filled in by hand need no audio, which lets a test fix
// exact figures and predict how they are rounded.
class Report : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Converts programs with the converter's options into dir/name and returns its path.
    std::string convert(const std::vector<tap_program>& programs, std::vector<std::string> options,
                        const std::string& name = "out.wav") {
        // The input has the same name at each call, so a second conversion in one test overwrites
        // the first TAP. Only the output name keeps the results apart.
        write_file_bytes(dir + "/in.tap", tap_file(programs));
        // The options come first, then the input, then the output. The vector is taken by value,
        // so appending to it leaves the caller's list alone.
        options.push_back("in.tap");
        options.push_back(name);
        cli_result r = run_brisktone(options, dir);
        // A failed conversion is recorded here with the converter's output, but the path is still
        // returned and the test goes on.
        EXPECT_EQ(r.status, 0) << r.output;
        return dir + "/" + name;
    }

    std::string dir;
};

const std::vector<tap_program> two_programs = {
    loader_of_next(0x0500, 3000, 7, "FIRST"),  // starts itself and asks for SECOND
    {0x2000, varied_bytes(700, 8), "SECOND", 0x00, 0x80, 0},
};

TEST_F(Report, ProgressIsToldStretchByStretchUpToTheWholeLength) {
    // With -p the two programs lie in two stretches, five seconds of silence apart.
    recording r = read_audio_file(convert(two_programs, {"-p"}));
    // On one thread or on eight, whichever stretch is judged first: told after each, in order.
    for (unsigned jobs : {1u, 8u}) {
        // Options and the list of calls are made anew for each job count, so nothing told on one
        // thread is left over when eight are tried.
        check_options options;
        options.margins = false;
        options.jobs = jobs;
        struct told_at {
            double done, total;
            size_t blocks;
        };
        std::vector<told_at> told;
        // The callback appends to a local vector by reference and without a lock. The test
        // therefore counts on the judge making these calls one at a time and before it returns.
        options.progress = [&](double done, double total, size_t blocks) { told.push_back({done, total, blocks}); };
        findings f = judge_recording("out.wav", r, options);
        EXPECT_TRUE(f.all_load) << "jobs " << jobs;
        // The cast keeps the fraction of a second: 66150 samples at 44100 Hz are 1.5 s, where
        // whole-number division would give 1.
        const double length = static_cast<double>(r.samples.size()) / r.rate;
        // This must stop the test, because front() and back() below need a list that is not empty.
        // Two calls is the least that two stretches can give.
        ASSERT_GE(told.size(), 2u) << "jobs " << jobs;
        for (size_t i = 0; i < told.size(); ++i) {
            EXPECT_DOUBLE_EQ(told[i].total, length) << "jobs " << jobs;
            if (i > 0) {
                // Time has to grow strictly from call to call, while the block count may stay the
                // same, so a stretch that completes no further block is allowed.
                EXPECT_GT(told[i].done, told[i - 1].done) << "jobs " << jobs;
                EXPECT_GE(told[i].blocks, told[i - 1].blocks) << "jobs " << jobs;
            }
        }
        EXPECT_LT(told.front().done, length) << "jobs " << jobs;
        // The first call must come after the first program alone. A count of 2 here would mean
        // that progress was held back until both were judged.
        EXPECT_EQ(told.front().blocks, 1u) << "jobs " << jobs;
        EXPECT_DOUBLE_EQ(told.back().done, length) << "jobs " << jobs;
        EXPECT_EQ(told.back().blocks, 2u) << "jobs " << jobs;
    }
}

// Stretches judged on one thread or on eight, a booster block joining the stretch before it: the
// same report, word for word, for the converter's file and for a 16-bit recording of it.
TEST_F(Report, TheSameReportWhateverTheThreads) {
    const std::vector<tap_program> parts = {
        loader_of_next(0x0500, 900, 1, "ONE"),  // each starts itself and asks for the next
        loader_of_next(0x2000, 700, 2, "TWO"),
        loader_of_next(0x3000, 500, 3, "THREE"),
        {0x4000, varied_bytes(600, 4), "FOUR", 0x80, 0xC7, 0},
    };
    convert(parts, {"-m"});
    std::vector<std::string> files{"out.wav"};
    // Without sox the test still compares the converter's own file and only leaves out the 16-bit
    // recording.
    if (std::system("sox --version >/dev/null 2>&1") == 0) {
        // The speed effect makes the copy 0.4% fast, so the threads are also compared on a tape
        // that is slightly off its nominal timing. The error stream is joined to the output so
        // that a failure shows sox's message.
        cli_result r = run_shell("cd " + shell_quote(dir) + " && sox -V1 out.wav -b 16 rec.wav speed 1.004 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        files.push_back("rec.wav");
    }
    for (const std::string& file : files) {
        // Both runs get the same file name, since the reports are compared whole and the name is
        // part of them.
        cli_result one = run_checker({"--jobs", "1", file}, dir);
        cli_result eight = run_checker({"--jobs", "8", file}, dir);
        EXPECT_EQ(one.status, eight.status) << file;
        EXPECT_EQ(one.output, eight.output) << file;
        // Two equal outputs could both be the same error message. Finding the last block of the
        // chain shows that a real report was compared.
        EXPECT_NE(one.output.find("Block 4: \"FOUR\""), std::string::npos) << one.output;
    }
}

// A number as the text report writes it.
template <class Number>
std::string printed(const char* f, Number v) {
    // snprintf cuts a longer text off at 63 characters instead of writing past the array. The
    // format must match the type of v, which is why callers cast a JSON number to unsigned before
    // using %X.
    char text[64];
    std::snprintf(text, sizeof text, f, v);
    return text;
}

std::string json_of(const findings& f) {
    std::ostringstream out;
    write_json_report(f, out);
    return out.str();
}

std::string text_of(const findings& f) {
    std::ostringstream out;
    write_text_report(f, out);
    return out.str();
}

// Three blocks: one loads, one fails on the emulated Oric, the last is never reached.
findings three_blocks() {
    findings f;
    f.name = "tape \"1\".wav";
    f.from_file = true;
    f.format = "WAV (Microsoft), Signed 16 bit PCM";
    f.channels = 2;
    // Channels are counted from 0 here and from 1 in the reports, so this 1 is expected as channel
    // 2 in both.
    f.channel = 1;
    f.rate = 48000;
    // This counts samples per channel: 480000 / 48000 Hz gives the 10 s both reports must state,
    // although there are two channels.
    f.samples = 480000;
    f.roms = {"ROM 1.1"};
    block_finding loads;
    // The end address is the last byte, not the one after it: 0x5FF - 0x500 + 1 = 256, the size
    // declared below.
    loads.number = 1, loads.named = true, loads.name = "FIRST", loads.header = true, loads.start = 0x500, loads.end = 0x5FF;
    loads.declared = 256, loads.whole = true, loads.decoded = 256, loads.page = 1, loads.load_seconds = 1.5, loads.from_seconds = 0.25;
    // Copied once the loading block is filled in, so the sizes, page and load time carry over and
    // only what differs is set below.
    block_finding fails = loads;
    fails.number = 2, fails.name = "SECOND", fails.start = 0x2000, fails.end = 0x20FF, fails.machine_code = true;
    fails.from_seconds = 2.5, fails.verdict = verdict_kind::fails, fails.cause = cause_kind::loader_misread;
    // The fourth decimal tells the reports apart: the text rounds to 3.123 s, while the JSON must
    // keep 3.1234.
    fails.at_seconds = 3.1234, fails.program = "program 2 SECOND", fails.what = "the loader read a 4 where a 5 was sent";
    fails.emulated_on = "ROM 1.1", fails.emulated_failure = "checksum differs";
    block_finding unreached;
    // Name, addresses and cause keep their defaults, which is how the reports are made to say that
    // the name was not read.
    unreached.number = 3, unreached.verdict = verdict_kind::not_reached;
    f.blocks = {loads, fails, unreached};
    f.level.peak_dbfs = -6.04, f.level.clipped_runs = 2, f.level.longest_run = 9;
    f.timing.measurable = true, f.timing.shifted = true, f.timing.stretch = -0.02, f.timing.speed = 0.0204;
    // The expected table row shows the bounds 99.4 and 125.9 as 100 to 125, the whole microseconds
    // that lie inside them. The other times go to the nearest one, such as 113.9 to 114.
    f.timing.rows = {{5, 113.4, 99.4, 125.9, 108.2, 111.1, 113.9, 4200, 3}};
    f.timing.offsets = {{-2, 4100}, {-1, 100}};
    // The same figure as timing.speed, but a separate field: the JSON gives them as player_off and
    // timing.player_speed, and both are checked.
    f.player_off = 0.0204;
    return f;
}

// A file that loaded at every phase may still fail on its doubtful bytes: the result says so.
TEST_F(Report, AResultThatMayFailSaysWhy) {
    findings f = three_blocks();
    f.blocks.resize(1);
    f.real_roms = true;
    // One bit stands for one start phase, so 40 low bits set mean that all 40 loaded. The shift
    // needs the 64-bit type, because it would overflow a 32-bit int.
    f.phases = {{"ROM 1.1", 40, (uint64_t(1) << 40) - 1}};
    f.blocks[0].phases = f.phases;
    f.blocks[0].verdict = verdict_kind::may_fail;
    // With no phase lost, the result line has no count to give and must take its reason from this
    // text.
    f.blocks[0].what = "1 bytes are doubtful, though it loaded at every phase";
    f.blocks[0].doubtful = {{0x0510, "the ROM's load and the reading differ"}};
    EXPECT_NE(text_of(f).find("  Result: this file may fail: 1 bytes are doubtful, though it loaded at every phase; judged on ROM 1.1 (real ROM).\n"),
              std::string::npos) << text_of(f);
    // Now 30 of the 40 bits are set, and the phase count must replace the doubtful bytes as the
    // reason. Only the file's phases change; the block's own are not touched.
    f.phases[0].loaded = (uint64_t(1) << 30) - 1;
    EXPECT_NE(text_of(f).find("  Result: this file may fail: loads at 30 of 40 start phases on ROM 1.1; judged on"), std::string::npos)
        << text_of(f);
}

TEST_F(Report, TextAndJsonTellTheSameFindings) {
    findings f = three_blocks();
    std::string text = text_of(f);
    json_value j = parse_json(json_of(f));
    EXPECT_NE(text.find("tape \"1\".wav: WAV (Microsoft), Signed 16 bit PCM, 2 channels (channel 2, right, which reads best, is used) at 48000 Hz, 10.000 s\n"), std::string::npos) << text;
    EXPECT_EQ(j["file"].s, "tape \"1\".wav");
    EXPECT_EQ(j["channels"].n, 2);
    EXPECT_EQ(j["channel"].n, 2);
    EXPECT_EQ(j["seconds"].n, 10);
    // The file's status and a block's verdict use different words for a failure: "fails" here,
    // "will not load" for the block.
    EXPECT_EQ(j["status"].s, "fails");
    EXPECT_EQ(j["exit"].n, 1);
    ASSERT_EQ(j["roms"]["judged"].items.size(), 1u);
    EXPECT_EQ(j["roms"]["judged"][0].s, "ROM 1.1");

    EXPECT_NE(text.find("  Block 1: \"FIRST\"\n    addresses $0500 to $05FF, 256 bytes, BASIC\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    loads in 1.50 s (from 0.250 s)\n    verdict: loads\n"), std::string::npos) << text;
    ASSERT_EQ(j["blocks"].items.size(), 3u);
    // This refers into j, as does second below. Neither may be used once j is assigned again
    // further down.
    const json_value& first = j["blocks"][0];
    EXPECT_EQ(first["name"].s, "FIRST");
    EXPECT_EQ(first["program"]["start"].n, 0x500);
    EXPECT_EQ(first["program"]["kind"].s, "BASIC");
    EXPECT_EQ(first["verdict"].s, "loads");
    EXPECT_EQ(first["cause"].kind, json_value::null);

    EXPECT_NE(text.find("    verdict: WILL NOT LOAD. At 3.123 s, in program 2 SECOND, the loader read a 4 where a 5 was sent.\n"
                        "    the emulated Oric (ROM 1.1): checksum differs\n"),
              std::string::npos)
        << text;
    const json_value& second = j["blocks"][1];
    EXPECT_EQ(second["verdict"].s, "will not load");
    EXPECT_EQ(second["program"]["kind"].s, "machine code");
    EXPECT_EQ(second["cause"]["kind"].s, "loader misreads");
    EXPECT_DOUBLE_EQ(second["cause"]["at_seconds"].n, 3.1234);
    EXPECT_EQ(second["cause"]["text"].s, "the loader read a 4 where a 5 was sent");
    EXPECT_EQ(second["cause"]["emulated"]["failure"].s, "checksum differs");

    EXPECT_NE(text.find("  Block 3: (its name was not read)\n    verdict: not reached\n"), std::string::npos) << text;
    EXPECT_EQ(j["blocks"][2]["name"].kind, json_value::null);
    EXPECT_EQ(j["blocks"][2]["verdict"].s, "not reached");

    EXPECT_NE(text.find("  Level: peak -6.0 dBFS, clipped: 2 runs of samples at full scale, the longest 9 samples.\n"), std::string::npos);
    EXPECT_DOUBLE_EQ(j["level"]["peak_dbfs"].n, -6.04);
    EXPECT_EQ(j["level"]["clipped_runs"].n, 2);
    EXPECT_NE(text.find("  The player is too fast by about 2.0%.\n  Result: this file will not load; judged on ROM 1.1 (the stand-in for ROM 1.1).\n"), std::string::npos) << text;
    EXPECT_DOUBLE_EQ(j["player_off"].n, 0.0204);
    EXPECT_NE(text.find("  The player runs 2.0% fast.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    5 (113 us)  100 to 125 us                 108      111      114     4200  3\n"), std::string::npos) << text;
    EXPECT_EQ(j["timing"]["classes"][0]["in_another_class"].n, 3);
    // The offsets keep the order in which they were filled in, so index 1 is the pair {-1, 100}.
    EXPECT_EQ(j["timing"]["offsets"][1]["count"].n, 100);
    EXPECT_DOUBLE_EQ(j["timing"]["player_speed"].n, 0.0204);

    // One change to the findings shows in both reports.
    f.blocks[1].verdict = verdict_kind::loads;
    f.blocks[2].verdict = verdict_kind::loads;
    // The overall answer is a field of its own, so it is set together with the verdicts to keep
    // the findings consistent.
    f.all_load = true;
    f.player_off = 0;
    f.margins.state = margin_finding::found;
    // Margins are fractions and the text shows percentages: 0.012 becomes 1.2% slow, and 0.6
    // becomes 60% of the peak.
    f.margins.slow = 0.012, f.margins.fast = 0.034, f.margins.bottom = 0.05, f.margins.top = 0.6;
    text = text_of(f);
    j = parse_json(json_of(f));
    // The second block still holds its old cause, time and explanation. The verdict alone must
    // decide whether the failure is told.
    EXPECT_EQ(text.find("WILL NOT LOAD"), std::string::npos) << text;
    EXPECT_NE(text.find("  Margins: every block loads, whatever the processor's phase, from 1.2% slow to 3.4% fast, and with a "
                        "hysteresis from 5% up to 60% of the peak.\n  Result: every block loads on ROM 1.1 (the stand-in for ROM 1.1).\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(j["blocks"][1]["verdict"].s, "loads");
    EXPECT_EQ(j["status"].s, "loads");
    EXPECT_EQ(j["exit"].n, 0);
    EXPECT_EQ(j["margins"]["state"].s, "found");
    EXPECT_DOUBLE_EQ(j["margins"]["fast"].n, 0.034);
    EXPECT_DOUBLE_EQ(j["margins"]["hysteresis_to"].n, 0.6);

    // The ROMs judged, named in the result line and listed in the JSON.
    f.roms = {"ROM 1.0", "ROM 1.1"};
    // Two names are joined with "and", and the note in brackets turns plural.
    f.real_roms = true;
    EXPECT_NE(text_of(f).find("  Result: every block loads on ROM 1.0 and ROM 1.1 (real ROMs).\n"), std::string::npos) << text_of(f);
    j = parse_json(json_of(f));
    EXPECT_EQ(j["roms"]["judged"][1].s, "ROM 1.1");
    EXPECT_TRUE(j["roms"]["real"].b);
}

// The facts of the JSON report each as the text report words them.
void expect_same_report(const std::string& text, const json_value& j, int text_status, int json_status) {
    EXPECT_EQ(text_status, json_status);
    EXPECT_EQ(j["exit"].n, json_status);
    // Position 0 is required, so nothing may be printed ahead of the file's name.
    EXPECT_EQ(text.find(j["file"].s + ": "), 0u) << text;
    // An unreadable file has only its error to compare, so the checks on blocks, level and result
    // are skipped.
    if (j["status"].s == "unreadable") {
        EXPECT_NE(text.find(": cannot be read: " + j["error"].s), std::string::npos) << text;
        return;
    }
    size_t blocks = 0;
    for (size_t at = text.find("  Block "); at != std::string::npos; at = text.find("  Block ", at + 1)) ++blocks;
    // A failed ASSERT leaves only this function, which must return void for that. The caller then
    // carries on with its next file.
    ASSERT_EQ(blocks, j["blocks"].items.size()) << text;
    size_t from = 0;
    for (const json_value& b : j["blocks"].items) {
        // JSON numbers are held as floating point, and without the cast to int block 1 would be
        // looked for as "1.000000".
        std::string head = "  Block " + std::to_string(static_cast<int>(b["number"].n)) + ": " +
                           (b["name"].kind == json_value::null ? "(its name was not read)" : "\"" + b["name"].s + "\"");
        size_t at = text.find(head + "\n", from);
        ASSERT_NE(at, std::string::npos) << head << "\n" << text;
        size_t next = text.find("  Block ", at + 1);
        // The block's own part of the text ends where the next heading starts, so a verdict
        // belonging to a neighbour cannot satisfy the checks. The last block's part runs on to the
        // end of the report.
        std::string own = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        const std::string& verdict = b["verdict"].s;
        if (verdict == "will not load") {
            std::string told = "    verdict: WILL NOT LOAD. At " + printed("%.3f s", b["cause"]["at_seconds"].n) + ", in " +
                               b["cause"]["program"].s + ", " + b["cause"]["text"].s + ".\n";
            EXPECT_NE(own.find(told), std::string::npos) << told << own;
        } else {
            // Only "loads only just" is worded differently in the text; other verdicts are looked
            // for as the JSON spells them. Whatever follows on the line is not compared.
            EXPECT_NE(own.find("    verdict: " + (verdict == "loads only just" ? std::string("loads, but only just") : verdict)),
                      std::string::npos)
                << verdict << "\n" << own;
        }
        if (b["program"].kind != json_value::null) {
            EXPECT_NE(own.find("    addresses " + printed("$%04X", static_cast<unsigned>(b["program"]["start"].n))), std::string::npos) << own;
        }
        // Searching on from just past this heading also holds the blocks of the text to the order
        // of the JSON.
        from = at + 1;
    }
    EXPECT_NE(text.find("  Level: peak " + printed("%.1f dBFS", j["level"]["peak_dbfs"].n)), std::string::npos) << text;
    const json_value& m = j["margins"];
    if (m["state"].s == "found") {
        EXPECT_NE(text.find("  Margins: every block loads, whatever the processor's phase, from " + printed("%.1f%%", m["slow"].n * 100) +
                            " slow to " + printed("%.1f%%", m["fast"].n * 100) + " fast"),
                  std::string::npos)
            << text;
    } else {
        // When no margins were found, the text must not claim any.
        EXPECT_EQ(text.find("  Margins: every block loads"), std::string::npos) << text;
    }
    // Just two results are accepted, so this helper suits files that plainly load or plainly do
    // not. A result of "may fail" matches neither.
    EXPECT_NE(text.find(j["all_load"].b ? "  Result: every block loads" : "  Result: this file will not load"), std::string::npos)
        << text;
}

TEST_F(Report, JsonOfTheExecutableTellsWhatItsTextTells) {
    convert(two_programs, {}, "clean.wav");
    convert(two_programs, {"-p", "-s"}, "paused.wav");
    // Nothing creates missing.wav, which makes it the case for the unreadable branch.
    std::vector<std::string> files = {"clean.wav", "paused.wav", "missing.wav"};
    // What players and tools make of it: MP3, a fast player, a file cut short.
    if (std::system("lame --version >/dev/null 2>&1") == 0 && std::system("sox --version >/dev/null 2>&1") == 0) {
        std::string in = "'" + dir + "/clean.wav' ";
        ASSERT_EQ(std::system(("lame --quiet -b 64 " + in + "'" + dir + "/clean.mp3'").c_str()), 0);
        ASSERT_EQ(std::system(("sox -V1 " + in + "-b 16 '" + dir + "/fast.wav' speed 1.02").c_str()), 0);
        // Keeps only the first 0.8 s, so the recording stops early.
        ASSERT_EQ(std::system(("sox -V1 " + in + "'" + dir + "/cut.wav' trim 0 0.8").c_str()), 0);
        files.insert(files.end(), {"clean.mp3", "fast.wav", "cut.wav"});
    } else {
        // Unlike the thread test, this one counts missing tools as a failure, yet it still goes on
        // to compare the three files it has.
        ADD_FAILURE() << "lame and sox are needed (scripts/install-deps.sh test installs them)";
    }
    for (const std::string& file : files) {
        // Adds the file's name to failures reported from inside the shared helper, which would
        // otherwise not say which file was being compared.
        SCOPED_TRACE(file);
        cli_result text = run_checker({file}, dir);
        cli_result json = run_checker({"--json", file}, dir);
        json_value j;
        // j is declared outside the macro so that it outlives the macro's own block. Output that
        // is not JSON ends the test here and is printed.
        ASSERT_NO_THROW(j = parse_json(json.output)) << json.output;
        expect_same_report(text.output, j, text.status, json.status);
    }
    // Several files: one line of JSON each, in order.
    cli_result both = run_checker({"--json", "clean.wav", "missing.wav"}, dir);
    size_t line = both.output.find('\n');
    // Without a newline, line + 1 would wrap round to 0 and the second parse would read the first
    // report again.
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(parse_json(both.output.substr(0, line))["file"].s, "clean.wav");
    EXPECT_EQ(parse_json(both.output.substr(line + 1))["status"].s, "unreadable");
    // One unreadable file makes the whole run exit with 2, although the other file was judged.
    EXPECT_EQ(both.status, 2);
}

}  // namespace
