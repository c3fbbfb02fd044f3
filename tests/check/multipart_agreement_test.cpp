// The checker, with the real ROMs and without them, against the full bench on the real ROMs over
// every start phase, with the person at the keyboard as modelled: multipart files of every shape
// (machine code that starts itself and asks for the next part or returns, machine code that does
// not, BASIC loaders that CLOAD their parts, a part over its loader's page), converted with no
// option, -p and -m, through playback chains. The checker may be cautious ("may fail"), but never
// says exit 0 for a file the bench does not load at every phase, nor "will not load" for one it
// loads at every phase. AGREEMENT_CHAINS=all plays every chain of the calibration and prints the
// table for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "check/command_line/check_file.h"
#include "check/playing/parallel_runs.h"
#include "check/playing/start_phases.h"
#include "check/session/person_at_keyboard.h"
#include "oric/full_bench.h"
#include "oric/tap_programs.h"
#include "support/json_value.h"
#include "support/playback_chains.h"
#include "support/run_cli.h"
#include "support/tap_builder.h"

namespace {

// One multipart file: its programs and the conversion's own options.
struct shape {
    const char* name;
    std::vector<tap_program> programs;
    std::vector<std::string> options;
};

std::vector<shape> shapes() {
    std::vector<unsigned char> code = varied_bytes(600, 9);
    code[0] = 0x60;  // RTS: CALL#5000 returns to the BASIC loader
    const tap_program data{0x6000, varied_bytes(900, 8), "DATA", 0x80, 0x00, 0};
    const tap_program more{0x7000, varied_bytes(500, 6), "MORE", 0x80, 0x00, 0};
    const tap_program call{0x5000, code, "CODE", 0x80, 0x00, 0};
    const tap_program returns{0x0400, {0xEA, 0xEA, 0x60}, "RET", 0x80, 0xC7, 0};
    return {
        {"two machine-code parts", {{0x5000, varied_bytes(900, 1), "ONE", 0x80, 0x00, 0}, data}, {}},
        {"a loader asking for two parts", {asking_loader(0x0400, 2), data, more}, {}},
        {"a program that starts itself and returns", {returns, data}, {}},
        {"a BASIC loader of one part", {basic_cloader(1, 0x5000), call}, {}},
        {"a BASIC loader of two parts", {basic_cloader(2, 0x5000), data, call}, {}},
        {"a part over its loader's page", {asking_loader(0x0400), {0x5000, varied_bytes(400, 5), "OVER", 0x80, 0x00, 0}}, {"-r50"}},
    };
}

// What the bench makes of a file on one ROM: the start phases at which every program loaded.
size_t bench_phases(const std::vector<uint8_t>& rom, const oric::TapeEdges& edges, const std::vector<oric::TapProgram>& programs) {
    oric::FullBenchOptions bench;
    bench.expected = programs;
    bench.retype = retyping_of(person_figures{});
    const std::vector<int> loaded = run_parallel<int>(START_PHASES, 0, [&](size_t k) {
        oric::FullBenchOptions at = bench;
        at.tape_delay = phase_delay(k);
        return oric::run_full_bench(rom, edges, at).failure.empty() ? 1 : 0;
    });
    size_t n = 0;
    for (int l : loaded) n += static_cast<size_t>(l);
    return n;
}

// The checker's word on a file for one ROM: 0 loads (exit 0), 1 may fail, 2 will not load.
int checker_word(const std::string& wav, const std::string& rom, const std::string& roms_dir) {
    check_options options;
    options.rom_10 = rom == "1.0";
    options.rom_11 = rom == "1.1";
    options.roms_dir = roms_dir;
    options.margins = false;  // exit 0 without the margins' condition: a stricter test of false loads
    options.json = true;
    std::ostringstream report;
    const check_status status = check_file(wav, options, report);
    if (status == CHECK_LOADS) return 0;
    return parse_json(report.str())["status"].s == "fails" ? 2 : 1;
}

// A mode's tally, as the closing table gives it.
struct tally {
    size_t files = 0, agree = 0, false_loads = 0, false_alarms = 0, cautious = 0;
    std::vector<std::string> wrong;
    void add(int word, size_t loaded, const std::string& what) {
        ++files;
        const bool all = loaded == START_PHASES, none = loaded == 0;
        if ((word == 0 && all) || (word == 2 && none) || (word == 1 && !all && !none)) ++agree;
        else if (word == 0) ++false_loads, wrong.push_back("false load: " + what);
        else if (word == 2 && all) ++false_alarms, wrong.push_back("false alarm: " + what);
        else ++cautious;
    }
};

TEST(MultipartAgreement, CheckerAndStandInAgainstTheBenchWithThePerson) {
    const char* roms_dir = std::getenv("ORIC_ROMS");
    if (!roms_dir || !*roms_dir) GTEST_SKIP() << "ORIC_ROMS is not set: the bench needs the real ROMs";
    const std::map<std::string, std::vector<uint8_t>> roms = {{"1.0", oric::read_rom(std::string(roms_dir) + "/basic10.rom")},
                                                              {"1.1", oric::read_rom(std::string(roms_dir) + "/basic11b.rom")}};
    std::string missing;
    const bool every_chain = std::getenv("AGREEMENT_CHAINS") && std::string(std::getenv("AGREEMENT_CHAINS")) == "all";
    if (every_chain) {
        ASSERT_TRUE(sox_has_chain_formats(missing)) << "missing " << missing;
    }
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    std::vector<playback_chain> chains = {{"plain", "", "", ""}, playback_chain_named("inverted")};
    if (every_chain) chains.insert(chains.end(), playback_chains().begin(), playback_chains().end());

    const std::string dir = make_temp_dir();
    std::map<std::string, tally> modes;  // "real ROMs, -p", "stand-in, -m", ...
    for (const shape& s : shapes()) {
        write_file_bytes(dir + "/in.tap", tap_file(s.programs));
        const std::vector<oric::TapProgram> programs = oric::read_tap(dir + "/in.tap");
        for (const char* mode : {"", "-p", "-m"}) {
            std::vector<std::string> args = s.options;
            if (*mode) args.push_back(mode);
            args.insert(args.end(), {"in.tap", "in.wav"});
            const cli_result converted = run_brisktone(args, dir);
            ASSERT_EQ(converted.status, 0) << converted.output;
            for (const playback_chain& chain : chains) {
                if (every_chain && chain.name == "inverted") continue;  // played once already
                std::string error, played = dir + "/in.wav";
                if (chain.name != "plain") played = apply_chain(chain, dir + "/in.wav", dir, error);
                ASSERT_FALSE(played.empty()) << error;
                oric::TapeAudio audio;
                ASSERT_TRUE(oric::read_tape_wav(played, audio, error)) << error;
                const oric::TapeEdges edges = oric::comparator_edges(audio, 0.10);
                for (const auto& [rom, image] : roms) {
                    const size_t loaded = bench_phases(image, edges, programs);
                    const std::string what = std::string(s.name) + ", " + (*mode ? mode : "no option") + ", " + chain.name +
                                             ", ROM " + rom + ": the bench loads at " + std::to_string(loaded) + " of 40";
                    const std::string option = *mode ? mode : "no option";
                    const int real = checker_word(played, rom, roms_dir);
                    const int stand_in = checker_word(played, rom, "");
                    modes["real ROMs, " + option].add(real, loaded, what + ", the checker says " + std::to_string(real));
                    modes["stand-in, " + option].add(stand_in, loaded, what + ", the stand-in says " + std::to_string(stand_in));
                }
            }
        }
    }
    std::filesystem::remove_all(dir);
    std::printf("%-22s %6s %6s %12s %13s %9s\n", "mode", "files", "agree", "false loads", "false alarms", "cautious");
    for (const auto& [mode, t] : modes) {
        std::printf("%-22s %6zu %6zu %12zu %13zu %9zu\n", mode.c_str(), t.files, t.agree, t.false_loads, t.false_alarms, t.cautious);
        for (const std::string& w : t.wrong) ADD_FAILURE() << mode << ": " << w;
    }
}

}  // namespace
