// The corpus's tapes as the Oric reads them, through the built checker, held to the real ROMs'
// bench at every start phase: castool's WAV at 4800 Hz, the same held to 44.1 kHz and resampled
// to 48 kHz, and written in the ROM's slow format, each with and without the ROMs, --save-tap
// giving back the programs; and the converter's own WAV under every option, plain and through
// playback chains. The suite runs a few small tapes; BRISKTONE_CORPUS_SWEEP=1 runs every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "oric/tap_programs.h"
#include "oric/tape_input.h"
#include "support/cassette_damage.h"
#include "support/json_value.h"
#include "support/phase_bench.h"
#include "support/playback_chains.h"
#include "support/rom_tape_writer.h"
#include "support/saved_tap.h"

namespace {

const std::string CORPUS = std::string(BRISKTONE_SHARED_DIR) + "/corpus";

std::string roms_dir() {
    const char* dir = std::getenv("ORIC_ROMS");
    return dir && *dir ? dir : "";
}

bool sweep() {
    const char* s = std::getenv("BRISKTONE_CORPUS_SWEEP");
    return s && *s && std::string(s) != "0";
}

// A small BASIC program, a machine-code one that starts itself with $CF, and the smallest.
std::vector<std::string> corpus_taps() {
    std::vector<std::string> taps = {"cpzerop.tap", "rl.bas.tap", "rl.bin.tap"};
    if (!sweep() || !std::filesystem::exists(CORPUS)) return taps;
    taps.clear();
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS))
        if (entry.path().extension() == ".tap") taps.push_back(entry.path().filename().string());
    std::sort(taps.begin(), taps.end());
    return taps;
}

// A temporary folder per test, and the checker's JSON report with --save-tap out.tap.
class CorpusTape {
protected:
    CorpusTape() : work_(make_temp_dir()) {}
    ~CorpusTape() { std::filesystem::remove_all(work_); }
    std::string path(const std::string& name) const { return work_ + "/" + name; }
    json_value check(std::vector<std::string> args, int& status) const {
        args.insert(args.begin(), {"--json", "--jobs", "6", "--save-tap", "out.tap"});
        const cli_result r = run_checker(args, work_);
        status = r.status;
        return parse_json(r.output.substr(0, r.output.find('\n')));
    }
    const std::string work_;
};

// The ways a ROM-format tape reaches the checker.
enum class rom_form { castool_4800, held_44100, sox_48000, slow };

const char* form_name(rom_form f) {
    switch (f) {
    case rom_form::castool_4800: return "castool_4800";
    case rom_form::held_44100: return "held_44100";
    case rom_form::sox_48000: return "sox_48000";
    case rom_form::slow: return "slow";
    }
    return "";
}

struct rom_case {
    std::string tap;
    rom_form form;
};

void PrintTo(const rom_case& c, std::ostream* out) { *out << c.tap << ", " << form_name(c.form); }

std::string test_name(const std::string& tap) {
    std::string name = tap.substr(0, tap.size() - 4);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::vector<rom_case> rom_cases() {
    std::vector<rom_case> cases;
    for (const std::string& tap : corpus_taps())
        for (rom_form f : {rom_form::castool_4800, rom_form::held_44100, rom_form::sox_48000, rom_form::slow}) cases.push_back({tap, f});
    return cases;
}

class CorpusRomTape : public CorpusTape, public testing::TestWithParam<rom_case> {
protected:
    // The tape's WAV in the form asked for; empty, with the reason, when a tool failed.
    std::string write_wav(const std::string& tap, rom_form form, std::string& error) const {
        if (form == rom_form::slow) {
            write_wav16(path("t.wav"), periods_samples(rom_tape_periods(oric::read_tap(tap), rom_tape_format::slow), 44100), 44100);
            return path("t.wav");
        }
        if (!castool_wav(tap, path("c.wav"), error)) return "";
        if (form == rom_form::castool_4800) return path("c.wav");
        if (form == rom_form::sox_48000) {
            const cli_result r = run_shell("sox " + shell_quote(path("c.wav")) + " -r 48000 " + shell_quote(path("t.wav")) + " 2>&1");
            error = r.output;
            return r.status == 0 ? path("t.wav") : "";
        }
        oric::TapeAudio audio;
        if (!oric::read_tape_wav(path("c.wav"), audio, error)) return "";
        write_wav16(path("t.wav"), held_samples(audio.samples, audio.rate, 44100), 44100);
        return path("t.wav");
    }
};

// The block a report gives a program of the tape: the one at its address, else the one at its place.
const json_value* block_of(const json_value& blocks, const oric::TapProgram& p, size_t i) {
    for (const json_value& b : blocks.items)
        if (b["program"].kind == json_value::object && static_cast<int>(b["program"]["start"].n) == p.start) return &b;
    return i < blocks.items.size() && blocks[i]["program"].kind != json_value::object ? &blocks[i] : nullptr;
}

// With the ROMs, a block their session loaded at every phase of both is never "will not load".
void expect_loaded_never_told_lost(const json_value& blocks, const std::string& what) {
    for (const json_value& b : blocks.items) {
        bool every = b["phases"].kind == json_value::array && !b["phases"].items.empty();
        for (const json_value& p : b["phases"].items) every = every && p["loaded"].n == p["tried"].n;
        if (every) {
            EXPECT_NE(b["verdict"].s, "will not load") << what << ", block " << b["number"].n << ": loaded at every phase";
        }
    }
}

TEST_P(CorpusRomTape, IsJudgedAsTheBenchLoadsItAndGivesBackItsPrograms) {
    const rom_case& c = GetParam();
    const std::string tap = CORPUS + "/" + c.tap, roms = roms_dir();
    if (!std::filesystem::exists(tap)) GTEST_SKIP() << "no corpus TAP " << tap;
    if (roms.empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    std::string error;
    const std::string wav = write_wav(tap, c.form, error);
    ASSERT_FALSE(wav.empty()) << error;
    const std::vector<oric::TapProgram> want = oric::read_tap(tap);
    const std::vector<bool> bench = bench_loads_at_every_phase(wav, want, c.form == rom_form::slow, roms);
    ASSERT_EQ(bench.size(), want.size());
    bool all = true;
    size_t loading = 0;
    for (bool b : bench) all = all && b, loading += b;
    std::string row = c.tap + ", " + form_name(c.form) + ": bench loads " + std::to_string(loading) + " of " +
                      std::to_string(want.size()) + " programs at every phase";
    for (bool with_roms : {false, true}) {
        const std::string what = c.tap + std::string(", ") + form_name(c.form) + (with_roms ? ", with the ROMs" : ", alone");
        int status = 0;
        const json_value j = check(with_roms ? std::vector<std::string>{"--roms", roms, wav} : std::vector<std::string>{wav}, status);
        for (size_t i = 0; i < want.size(); ++i) {
            const json_value* b = block_of(j["blocks"], want[i], i);
            const std::string verdict = b ? (*b)["verdict"].s : "no block";
            // Without the ROMs, whether a BASIC program asks for those after it (and with which
            // command) is the file's to say, not their blocks': it says it is seen only with them.
            const bool qualified = !with_roms && j["basic_asks_unseen"].b && i >= 1;
            if (verdict == "loads" && !qualified) {
                EXPECT_TRUE(bench[i]) << what << ", program " << i + 1 << ": loads where the bench does not at every phase";
            }
            // Without the ROMs, CLOAD"" typed again as a leader plays, with less of its sync left
            // than the ROMs need and a margin, is left to them: only a running ROM shows whether it
            // still finds the leader.
            const bool left_to_roms = !with_roms && verdict == "may fail" && (*b)["cause"].kind == json_value::object &&
                                      (*b)["cause"]["kind"].s == "typed too late";
            if (bench[i] && !left_to_roms) {
                EXPECT_EQ(verdict, "loads") << what << ", program " << i + 1 << ": the bench loads it at every phase";
            }
        }
        if (with_roms) expect_loaded_never_told_lost(j["blocks"], what);
        EXPECT_EQ(status, all && !j["rom_10_may_stop"].b ? 0 : 1) << what;
        const std::vector<oric::TapProgram> saved = oric::read_tap(path("out.tap"));
        if (all) expect_same_programs(saved, want, what);
        EXPECT_EQ(unlisted_wrong_bytes(saved, want, j["blocks"]), 0u) << what;
        row += std::string(with_roms ? "; with the ROMs" : "; alone") + " exit " + std::to_string(status) + ", " +
               std::to_string(saved.size()) + " programs saved" + (saved.size() == want.size() && unlisted_wrong_bytes(saved, want, j["blocks"]) == 0 &&
                                                                         listed_addresses(j["blocks"]).empty() ? " byte for byte" : "");
    }
    std::printf("%s\n", row.c_str());
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRomTape, testing::ValuesIn(rom_cases()), [](const testing::TestParamInfo<rom_case>& i) {
    return test_name(i.param.tap) + "_" + form_name(i.param.form);
});

struct own_case {
    std::string tap;
    std::string option;  // "" for none
};

void PrintTo(const own_case& c, std::ostream* out) { *out << c.tap << ", " << (c.option.empty() ? "no option" : c.option); }

std::vector<own_case> own_cases() {
    std::vector<own_case> cases;
    for (const std::string& tap : corpus_taps())
        for (const char* option : {"", "-s", "-p", "-m"}) cases.push_back({tap, option});
    return cases;
}

class CorpusOwnTape : public CorpusTape, public testing::TestWithParam<own_case> {};

// Whether saved holds want's programs, addresses and bytes, in order: for the printed rows.
bool byte_for_byte(const std::vector<oric::TapProgram>& saved, const std::vector<oric::TapProgram>& want) {
    if (saved.size() != want.size()) return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (saved[i].start != want[i].start || saved[i].end != want[i].end || saved[i].data != want[i].data) return false;
    return true;
}

// The chains the suite plays through: a resampler, a lossy codec and a player the wrong way up;
// the sweep plays every one.
std::vector<playback_chain> chains_played() {
    if (sweep()) return playback_chains();
    return {playback_chain_named("rate_48k_v"), playback_chain_named("mp3_128"), playback_chain_named("inverted")};
}

TEST_P(CorpusOwnTape, GivesBackTheTapsProgramsPlainAndThroughTheChainsThatLoad) {
    const own_case& c = GetParam();
    const std::string tap = CORPUS + "/" + c.tap;
    if (!std::filesystem::exists(tap)) GTEST_SKIP() << "no corpus TAP " << tap;
    std::vector<std::string> args;
    if (!c.option.empty()) args.push_back(c.option);
    args.insert(args.end(), {tap, path("own.wav")});
    const cli_result converted = run_brisktone(args, work_);
    ASSERT_EQ(converted.status, 0) << converted.output;
    const std::vector<oric::TapProgram> want = oric::read_tap(tap);
    const bool cut = c.tap == "fich-G.tap";  // its last byte is missing in the TAP itself
    std::string missing;
    const bool chains = sox_has_chain_formats(missing);
    std::vector<std::pair<std::string, std::vector<std::string>>> runs = {{"plain", {"own.wav"}}};
    if (!roms_dir().empty()) runs.push_back({"plain, with the ROMs", {"--roms", roms_dir(), "own.wav"}});
    for (const playback_chain& chain : chains ? chains_played() : std::vector<playback_chain>()) {
        std::string error;
        const std::string played = apply_chain(chain, path("own.wav"), work_, error);
        ASSERT_FALSE(played.empty()) << chain.name << ": " << error;
        runs.push_back({chain.name, {played}});
    }
    for (const auto& [name, run] : runs) {
        const std::string what = c.tap + " " + (c.option.empty() ? "(no option)" : c.option) + ", " + name;
        int status = 0;
        const json_value j = check(run, status);
        const std::vector<oric::TapProgram> saved = oric::read_tap(path("out.tap"));
        // Without -p, a multipart BASIC game leaves the person at ROM 1.0's keyboard no time to
        // type CLOAD"" again (OricKong): the one failure the plain WAV may have, its programs
        // given back all the same.
        bool late = true, failed = false;
        for (const json_value& b : j["blocks"].items)
            if (b["verdict"].s != "loads")
                failed = true, late = late && b["cause"].kind == json_value::object && b["cause"]["kind"].s == "typed too late";
        late = late && failed;
        if (name.rfind("plain", 0) == 0 && !cut) {
            EXPECT_TRUE(status == 0 || (status == 1 && late)) << what << ": exit " << status;
        }
        if (status == 0 || late) expect_same_programs(saved, want, what);
        EXPECT_EQ(unlisted_wrong_bytes(saved, want, j["blocks"]), 0u) << what;
        if (name == "plain, with the ROMs") expect_loaded_never_told_lost(j["blocks"], what);
        std::printf("%s: exit %d, %zu of %zu programs saved%s%s\n", what.c_str(), status, saved.size(), want.size(),
                    byte_for_byte(saved, want) ? " byte for byte" : "", late ? " (ROM 1.0: CLOAD\"\" typed again too late)" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusOwnTape, testing::ValuesIn(own_cases()), [](const testing::TestParamInfo<own_case>& i) {
    return test_name(i.param.tap) + (i.param.option.empty() ? "_none" : "_" + i.param.option.substr(1));
});

}  // namespace
