// The retyping rule without the ROMs, held to the real ROMs' bench: a program after one that ends
// at Ready, with the person at the keyboard typing CLOAD"" (or CLOAD"",S) again as the next
// leader plays. Tapes of several shapes, formats, names and sync lengths, the silence stepped so
// that the ROM starts listening near the end of the sync: the stand-in says "loads" only where
// the bench loads at every phase on both ROMs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "check/checker_cli.h"
#include "check/playing/start_phases.h"
#include "check/session/person_at_keyboard.h"
#include "oric/full_bench.h"
#include "oric/oric_machine.h"
#include "oric/tap_programs.h"
#include "oric/tape_input.h"
#include "support/cassette_damage.h"
#include "support/json_value.h"
#include "support/phase_bench.h"
#include "support/rom_tape_writer.h"
#include "support/tap_builder.h"

namespace {

std::string roms_dir() {
    const char* dir = std::getenv("ORIC_ROMS");
    return dir && *dir ? dir : "";
}

// What leads to Ready before the program the person types for.
enum class lead_in {
    machine_code,  // a machine-code program that does not start itself
    basic_loader,  // a BASIC loader CLOADing two parts: ROM 1.0 stops at Ready after the first
};

struct tape_shape {
    const char* what;
    lead_in lead;
    rom_tape_format format;
    std::string name;     // of the program typed for
    int sync_bytes;       // before its $24
    size_t first_size = 80;  // bytes of the first program: where the load ends against the keyboard's scan
};

// The programs of a shape: the last one is typed for at Ready (on ROM 1.0 at least).
std::vector<oric::TapProgram> shape_programs(const tape_shape& s) {
    std::vector<unsigned char> last = varied_bytes(60, 4);
    last[0] = 0x60;  // RTS: where the BASIC loader calls it
    if (s.lead == lead_in::machine_code)
        return oric::parse_tap(
            tap_file({{0x0500, varied_bytes(s.first_size, 3), "FIRST", 0x80, 0x00, 0}, {0x0600, last, s.name, 0x80, 0x00, 0}}));
    return oric::parse_tap(tap_file({basic_cloader(2, 0x0600), {0xA000, varied_bytes(s.first_size + 10, 5), "PART", 0x80, 0x00, 0},
                                     {0x0600, last, s.name, 0x80, 0x00, 0}}));
}

double span_us(std::vector<written_period>::const_iterator from, std::vector<written_period>::const_iterator to) {
    double us = 0;
    for (auto p = from; p != to; ++p) us += p->high_us + p->low_us;
    return us;
}

// The tape of programs: each after half a second of silence, but the last after gap_us, with
// sync_bytes before its $24. Returns where (tape seconds) the last program's $24 begins.
double write_shape_tape(const std::string& wav, const std::vector<oric::TapProgram>& programs, rom_tape_format format,
                        double gap_us, int sync_bytes) {
    const std::vector<oric::TapProgram> before(programs.begin(), programs.end() - 1);
    std::vector<written_period> tape = rom_tape_periods(before, format, 500000);
    tape.back().low_us = gap_us;
    std::vector<written_period> last = rom_tape_periods({programs.back()}, format, 0);
    const long byte_periods = format == rom_tape_format::slow ? 6 * 8 + 7 * 4 : 13;
    last.erase(last.begin() + 1, last.begin() + 1 + (259 - sync_bytes) * byte_periods);
    const double dollar_us = span_us(tape.begin(), tape.end()) + span_us(last.begin(), last.begin() + 1 + sync_bytes * byte_periods);
    tape.insert(tape.end(), last.begin() + 1, last.end());
    write_wav16(wav, periods_samples(tape, 44100), 44100);
    return dollar_us / 1e6;
}

// One tape of a shape, the silence before the last program such that the stand-in's ROM 1.0
// listens slack_ms before its $24: every verdict, and the bench's phases.
struct measured {
    double listen_to_dollar_ms[2] = {-1, -1};  // per ROM, the stand-in's
    double late_ms[2] = {0, 0};                // per ROM, how much later the bench's ROM listens
    std::string alone, with_roms;              // the last program's verdicts
    std::vector<std::vector<size_t>> bench;    // per ROM, per program: phases loaded
};

// Where the stand-in of rom (0: ROM 1.0, 1: ROM 1.1) has the ROM listen for the last program of
// report j: RETURN going down, then the ROM's set-up; -1 where it is not typed for.
double stand_in_listens(const json_value& j, size_t rom) {
    if (j["reached"].kind != json_value::array || j["reached"].items.size() <= rom) return -1;
    const json_value& p = j["reached"][rom]["programs"].items.back();
    const double after = j["blocks"].items.back()["tape_format"].s == "slow" ? LISTENS_AFTER_SLOW_RETURN_SECONDS
                                                                           : LISTENS_AFTER_RETURN_SECONDS;
    return p["typed_again_at"].kind == json_value::number ? p["typed_again_at"].n + after : -1;
}

// When the real ROM (0: 1.0, 1: 1.1) began to listen for the last of programs, on the bench at
// the first phase, with this person at the keyboard; -1 when it never did.
double bench_listens(const std::string& wav, const std::vector<oric::TapProgram>& programs, bool slow, size_t rom,
                     const person_figures& person) {
    oric::TapeAudio audio;
    std::string error;
    const std::vector<uint8_t> image = oric::read_rom(roms_dir() + (rom == 0 ? "/basic10.rom" : "/basic11b.rom"));
    if (!oric::read_tape_wav(wav, audio, error) || image.empty()) return -1;
    oric::FullBenchOptions bench;
    bench.expected = programs;
    bench.slow.assign(programs.size(), slow);
    bench.retype = retyping_of(person);
    const oric::FullBenchResult r = oric::run_full_bench(image, audio, bench);
    double last = -1;
    for (const oric::SessionEvent& e : r.events)
        if (e.kind == oric::SessionEvent::asked) last = e.seconds;
    return last;
}

}  // namespace

class RetypingRule : public testing::Test {
protected:
    void SetUp() override { work = make_temp_dir(); }
    void TearDown() override { std::filesystem::remove_all(work); }
    std::string path(const std::string& name) const { return work + "/" + name; }
    json_value check(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--json", "--jobs", "3"};
        if (!person_text.empty()) all.insert(all.end(), {"--person", person_text});
        all.insert(all.end(), args.begin(), args.end());
        const cli_result r = run_checker(all, work);
        return parse_json(r.output.substr(0, r.output.find('\n')));
    }
    // The tape of shape s with the stand-in's ROM 1.0 listening slack_ms before the last $24,
    // judged three ways; with_roms: also by the checker with the real ROMs.
    measured measure(const tape_shape& s, double slack_ms, bool with_roms) {
        const std::vector<oric::TapProgram> programs = shape_programs(s);
        const bool slow = s.format == rom_tape_format::slow;
        // The listening does not move with the silence before the last program: find it once.
        const double gap0_us = slow ? 1e6 : 5e6;
        const double dollar0 = write_shape_tape(path("t.wav"), programs, s.format, gap0_us, s.sync_bytes);
        const double listens0 = stand_in_listens(check({path("t.wav")}), 0);
        measured m;
        if (listens0 < 0) return m;
        const double gap_us = gap0_us + (listens0 - dollar0) * 1e6 + slack_ms * 1000;
        if (gap_us < 0) return m;
        const double dollar = write_shape_tape(path("t.wav"), programs, s.format, gap_us, s.sync_bytes);
        const json_value j = check({path("t.wav")});
        for (size_t rom = 0; rom < 2; ++rom) {
            const double l = stand_in_listens(j, rom);
            m.listen_to_dollar_ms[rom] = l < 0 ? -1 : (dollar - l) * 1000;
            if (l >= 0) m.late_ms[rom] = (bench_listens(path("t.wav"), programs, slow, rom, person) - l) * 1000;
        }
        m.alone = j["blocks"].items.size() == programs.size() ? j["blocks"].items.back()["verdict"].s : "blocks?";
        if (with_roms) {
            const json_value r = check({"--roms", roms_dir(), path("t.wav")});
            m.with_roms = r["blocks"].items.size() == programs.size() ? r["blocks"].items.back()["verdict"].s : "blocks?";
        }
        m.bench = bench_phases_loaded(path("t.wav"), programs, slow, roms_dir(), 1.0, person);
        return m;
    }
    // The person at the keyboard, for the checker (--person) and the bench alike.
    void set_person(const std::string& text) {
        check_options o;
        std::string error;
        ASSERT_TRUE(parse_person(text, o, error)) << error;
        person = person_of(o), person_text = text;
    }
    std::string work;
    person_figures person;
    std::string person_text;
};

const std::vector<tape_shape>& shapes() {
    static const std::vector<tape_shape> all = {
        {"machine code, then B, 259 sync bytes", lead_in::machine_code, rom_tape_format::fast, "B", 259},
        {"machine code, then a 16-letter name, 259 sync bytes", lead_in::machine_code, rom_tape_format::fast, "ABCDEFGHIJKLMNOP", 259},
        {"machine code, then B, 20 sync bytes", lead_in::machine_code, rom_tape_format::fast, "B", 20},
        {"BASIC loader of two parts, then C, 259 sync bytes", lead_in::basic_loader, rom_tape_format::fast, "C", 259},
        {"BASIC loader of two parts, then C, 24 sync bytes", lead_in::basic_loader, rom_tape_format::fast, "C", 24},
        {"slow machine code, then B, 100 sync bytes", lead_in::machine_code, rom_tape_format::slow, "B", 100},
        {"slow machine code, then a 16-letter name, 40 sync bytes", lead_in::machine_code, rom_tape_format::slow, "ABCDEFGHIJKLMNOP", 40},
    };
    return all;
}

// Each shape on both sides of the rule's edge (the time from the stand-in's ROM 1.0 listening to
// the $24): "loads" with the sync and the margin to spare, where the bench loads at every phase
// on both ROMs; short of the sync, where the bench misses it, never "loads".
TEST_F(RetypingRule, SaysLoadsOnlyWhereTheBenchLoadsAtEveryPhase) {
    if (roms_dir().empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    struct point {
        size_t shape;
        double slack_ms;
        bool loads;
    };
    for (const point& p : {point{0, 20, false}, point{0, 48, true}, point{1, 48, true}, point{2, 48, true}, point{3, 20, false},
                           point{3, 48, true}, point{6, 215, false}, point{6, 290, true}}) {
        const tape_shape& s = shapes()[p.shape];
        const std::string what = std::string(s.what) + ", " + std::to_string(static_cast<int>(p.slack_ms)) + " ms";
        const measured m = measure(s, p.slack_ms, false);
        ASSERT_EQ(m.bench.size(), 2u) << what;
        const size_t last = m.bench[0].size() - 1;
        const bool every = m.bench[0][last] == START_PHASES && m.bench[1][last] == START_PHASES;
        EXPECT_NEAR(m.listen_to_dollar_ms[0], p.slack_ms, 0.5) << what;
        EXPECT_EQ(m.alone, p.loads ? "loads" : "may fail") << what;
        // The bench: every phase where the stand-in says it loads; the short syncs a real edge,
        // which the ROMs miss at some phase, or the case holds nothing.
        EXPECT_EQ(every, p.loads) << what << ": ROM 1.0 " << m.bench[0][last] << ", ROM 1.1 " << m.bench[1][last];
    }
}

// The sweep behind the rule's margin: each shape with the stand-in's listening stepped across
// the edge, one line per tape, each "loads" held to the bench. Long; run with
// BRISKTONE_RETYPING_SWEEP=1 (SWEEP_FROM, SWEEP_TO, SWEEP_STEP in ms, SWEEP_SHAPE, SWEEP_SIZES,
// SWEEP_NO_ROMS to leave the checker with the ROMs out).
TEST_F(RetypingRule, SweepAcrossTheEdge) {
    if (roms_dir().empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    if (!std::getenv("BRISKTONE_RETYPING_SWEEP")) GTEST_SKIP() << "set BRISKTONE_RETYPING_SWEEP=1 for the sweep";
    const char* from = std::getenv("SWEEP_FROM");
    const char* to = std::getenv("SWEEP_TO");
    const char* step = std::getenv("SWEEP_STEP");
    const char* only = std::getenv("SWEEP_SHAPE");
    if (const char* p = std::getenv("SWEEP_PERSON")) set_person(p);
    const char* sizes = std::getenv("SWEEP_SIZES");  // first programs of 80 bytes and this many more
    for (size_t k = 0; k < shapes().size() * (sizes ? std::atoi(sizes) + 1 : 1); ++k) {
        if (only && std::atoi(only) != static_cast<int>(k % shapes().size())) continue;
        tape_shape s = shapes()[k % shapes().size()];
        s.first_size += k / shapes().size();
        const bool slow = s.format == rom_tape_format::slow;
        const double a = from ? std::atof(from) : slow ? 200 : 0, b = to ? std::atof(to) : slow ? 420 : 80;
        for (double slack = a; slack <= b; slack += step ? std::atof(step) : slow ? 10 : 2) {
            const measured m = measure(s, slack, !std::getenv("SWEEP_NO_ROMS"));
            const size_t last = m.bench.empty() ? 0 : m.bench[0].size() - 1;
            std::printf("%s, first %zu bytes | %.1f / %.1f ms (bench %+.2f / %+.2f ms) | %s | %s | %zu | %zu\n", s.what, s.first_size,
                        m.listen_to_dollar_ms[0], m.listen_to_dollar_ms[1], m.late_ms[0], m.late_ms[1],
                        m.alone.c_str(), m.with_roms.c_str(), m.bench.empty() ? 0 : m.bench[0][last],
                        m.bench.empty() ? 0 : m.bench[1][last]);
            std::fflush(stdout);
            // The invariant the margin keeps: "loads" only where the bench loads at every phase.
            if (m.alone == "loads") {
                ASSERT_FALSE(m.bench.empty()) << s.what;
                EXPECT_EQ(m.bench[0][last], START_PHASES) << s.what << ", " << slack << " ms, ROM 1.0";
                EXPECT_EQ(m.bench[1][last], START_PHASES) << s.what << ", " << slack << " ms, ROM 1.1";
            }
        }
    }
}

// A BASIC loader's CLOAD"" never finds a part in the slow format (the bench: at no phase, on
// either ROM), and the stand-in says so, naming the command it needs; its CLOAD"",S finds it.
TEST_F(RetypingRule, ASlowPartIsFoundByCloadSAndNeverByCload) {
    if (roms_dir().empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    std::vector<unsigned char> part = varied_bytes(40, 6);
    part[0] = 0x60;  // RTS: where the loader calls it
    for (bool slow_cload : {false, true}) {
        const std::string what = slow_cload ? "CLOAD\"\",S" : "CLOAD\"\"";
        const std::vector<oric::TapProgram> want =
            oric::parse_tap(tap_file({basic_cloader(1, 0x0600, "LOADER", slow_cload), {0x0600, part, "PART", 0x80, 0x00, 0}}));
        write_wav16(path("s.wav"), periods_samples(rom_tape_periods(want, rom_tape_format::slow), 44100), 44100);
        const std::vector<std::vector<size_t>> bench = bench_phases_loaded(path("s.wav"), want, true, roms_dir());
        ASSERT_EQ(bench.size(), 2u) << what;
        for (size_t rom = 0; rom < 2; ++rom) {
            EXPECT_EQ(bench[rom][0], START_PHASES) << what << ", ROM " << rom;
            EXPECT_EQ(bench[rom][1], slow_cload ? START_PHASES : 0) << what << ", ROM " << rom;
        }
        const json_value j = check({path("s.wav")});
        ASSERT_EQ(j["blocks"].items.size(), 2u) << what;
        EXPECT_EQ(j["blocks"][0]["verdict"].s, "loads") << what;
        EXPECT_EQ(j["blocks"][1]["command"].s, "CLOAD\"\",S") << what;
        const json_value& second = j["blocks"][1];
        if (slow_cload) {
            EXPECT_EQ(second["verdict"].s, "loads") << what;
            continue;
        }
        EXPECT_EQ(second["verdict"].s, "will not load") << what;
        EXPECT_EQ(second["cause"]["kind"].s, "never asked for") << what;
        for (const json_value& r : j["reached"].items) EXPECT_EQ(r["programs"][1]["how"].s, "never found") << r["rom"].s;
        const cli_result text = run_checker({path("s.wav")}, work);
        EXPECT_EQ(text.status, 1);
        EXPECT_NE(text.output.find("a slow program is never found by CLOAD\"\"; it needs CLOAD\"\",S typed"), std::string::npos)
            << text.output;
        EXPECT_NE(text.output.find("Result: this file will not load: program 2 PART: a slow program, asked for with CLOAD\"\""),
                  std::string::npos)
            << text.output;
        // The real ROMs' session agrees.
        const json_value r = check({"--roms", roms_dir(), path("s.wav")});
        ASSERT_EQ(r["blocks"].items.size(), 2u) << what;
        EXPECT_NE(r["blocks"][1]["verdict"].s, "loads") << what;
    }
}

// castool's standard tapes of several parts, the person typing CLOAD"" again as the next leader
// plays: castool writes its own leader before each part, whatever the TAP's sync, so the time
// from the ROM listening to the $24 is castool's. Every exit 0, with or without the ROMs, is one
// the bench loads at every phase on both ROMs, and with the ROMs no part it loads so is lost.
TEST_F(RetypingRule, CastoolsMultipartTapesAreJudgedAsTheBenchLoadsThem) {
    if (roms_dir().empty()) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    std::vector<unsigned char> code = varied_bytes(120, 7);
    code[0] = 0x60;
    struct tape {
        const char* what;
        std::vector<tap_program> programs;
    };
    const std::vector<tape> tapes = {
        {"two machine-code parts", {{0x0500, varied_bytes(100, 3), "A", 0x80, 0x00, 0}, {0x0600, code, "B", 0x80, 0x00, 0}}},
        {"a 16-letter name, then a part", {{0x0500, varied_bytes(333, 3), "ABCDEFGHIJKLMNOP", 0x80, 0x00, 0}, {0x0600, code, "", 0x80, 0x00, 0}}},
        {"three machine-code parts",
         {{0x0500, varied_bytes(50, 3), "ONE", 0x80, 0x00, 0}, {0x0700, varied_bytes(71, 4), "TWO", 0x80, 0x00, 0}, {0x0600, code, "THREE", 0x80, 0x00, 0}}},
        {"a BASIC loader of two parts", {basic_cloader(2, 0x0600), {0xA000, varied_bytes(500, 5), "PART", 0x80, 0x00, 0}, {0x0600, code, "MAIN", 0x80, 0x00, 0}}},
    };
    for (const tape& t : tapes) {
        write_file_bytes(path("in.tap"), tap_file(t.programs));
        std::string error;
        ASSERT_TRUE(castool_wav(path("in.tap"), path("c.wav"), error)) << error;
        const std::vector<oric::TapProgram> want = oric::read_tap(path("in.tap"));
        const std::vector<std::vector<size_t>> bench = bench_phases_loaded(path("c.wav"), want, false, roms_dir());
        ASSERT_EQ(bench.size(), 2u) << t.what;
        const bool every = bench[0].back() == START_PHASES && bench[1].back() == START_PHASES;
        const cli_result alone = run_checker({"--json", "--jobs", "3", "c.wav"}, work);
        const cli_result with = run_checker({"--json", "--jobs", "3", "--roms", roms_dir(), "c.wav"}, work);
        const json_value a = parse_json(alone.output.substr(0, alone.output.find('\n')));
        const json_value w = parse_json(with.output.substr(0, with.output.find('\n')));
        std::string listen;
        for (const json_value& r : a["reached"].items) {
            const json_value& p = r["programs"].items.back();
            listen += (listen.empty() ? "" : " / ") +
                      (p["sync_end_at"].kind == json_value::number
                           ? std::to_string(static_cast<int>((p["sync_end_at"].n - p["typed_again_at"].n - LISTENS_AFTER_RETURN_SECONDS) * 1000)) + " ms"
                           : std::string(r["programs"].items.back()["how"].s));
        }
        std::printf("castool, %s | %s | exit %d, %s | exit %d, %s | %zu / %zu\n", t.what, listen.c_str(), alone.status,
                    a["blocks"].items.back()["verdict"].s.c_str(), with.status, w["blocks"].items.back()["verdict"].s.c_str(),
                    bench[0].back(), bench[1].back());
        if (alone.status == 0) {
            EXPECT_TRUE(every) << t.what << ": exit 0 without the ROMs, the bench " << bench[0].back() << " / " << bench[1].back();
        }
        if (with.status == 0) {
            EXPECT_TRUE(every) << t.what << ": exit 0 with the ROMs, the bench " << bench[0].back() << " / " << bench[1].back();
        }
        if (every) {
            EXPECT_NE(w["blocks"].items.back()["verdict"].s, "will not load") << t.what;
        }
    }
}
