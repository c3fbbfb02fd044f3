// oric_bench: plays a WAV file into an emulated Oric and reports every program it loads.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/session/person_at_keyboard.h"
#include "oric/full_bench.h"
#include "oric/rom_facts.h"

namespace {

// Turns the command line into bench options, reads the ROM, the WAV and an optional TAP, runs the
// emulation once and prints what was loaded. main works strictly in that order: options are
// gathered first, checked together, and only then are files opened. The exit status is what
// callers rely on: 2 for a bad command line or unreadable input, 1 for a run that failed or loaded
// nothing, 0 otherwise. usage returns that 2 itself, so main can pass it straight on.
int usage() {
    std::printf(
        "usage: oric_bench --roms DIR [--rom 1.0|1.1] [--speed-percent P] [--hysteresis P]\n"
        "                  [--highpass HZ] [--cload-each | --person REACT,KEY] [--relay] [--phase CYCLES]\n"
        "                  [--tap FILE.tap] FILE.wav\n"
        "  --roms DIR          folder holding basic10.rom and basic11b.rom\n"
        "  --rom V             ROM to boot (default 1.1)\n"
        "  --speed-percent P   play the tape at P%% of its nominal speed (default 100)\n"
        "  --hysteresis P      the input goes high above P%% of the peak, low below -P%% (default 10)\n"
        "  --highpass HZ       a first-order high-pass with this corner ahead of the input (default none)\n"
        "  --cload-each        type CLOAD\"\" again each time the ROM is back at Ready\n"
        "  --person REACT,KEY  a person types CLOAD\"\" again at Ready while a program of --tap is to\n"
        "                      come: seconds to react, seconds a keystroke (as brisktone-check's --person)\n"
        "  --relay             let the tape relay start and stop the tape\n"
        "  --phase CYCLES      the signal comes this many cycles later (fractions too)\n"
        "  --tap FILE          check every program against this TAP file\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string roms, version = "1.1", tap, wav;
    oric::FullBenchOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Advances i as it takes the next argument, so the loop does not see the value as an
        // option. After the last argument it gives an empty string.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--roms") roms = value();
        else if (arg == "--rom") version = value();
        else if (arg == "--speed-percent") options.analog.speed = std::atof(value().c_str()) / 100.0;
        else if (arg == "--hysteresis") options.analog.hysteresis = std::atof(value().c_str()) / 100.0;
        else if (arg == "--highpass") options.analog.highpass_hz = std::atof(value().c_str());
        else if (arg == "--cload-each") options.cload_each = true;
        else if (arg == "--person") {
            check_options asked;
            std::string error;
            // parse_person's error text is not printed; the usage text stands in for it.
            if (!parse_person(value(), asked, error)) return usage();
            options.retype = retyping_of(person_of(asked));
        }
        else if (arg == "--relay") options.relay_gates_tape = true;
        else if (arg == "--phase") options.tape_delay = std::atof(value().c_str());
        else if (arg == "--tap") tap = value();
        else if (!arg.empty() && arg[0] != '-' && wav.empty()) wav = arg;
        else return usage();
    }
    // Checked after the loop because options may come in any order. Percentages are fractions by
    // now: --hysteresis 100 became 1.0 and is refused, while 99 gives 0.99 and passes. A speed
    // that is not a number reads as 0 and is refused too. --cload-each and --person both retype
    // CLOAD at Ready, so only one may be given.
    if (roms.empty() || wav.empty() || (version != "1.0" && version != "1.1") || options.analog.speed <= 0 ||
        options.analog.hysteresis < 0 || options.analog.hysteresis >= 1 || options.analog.highpass_hz < 0 ||
        options.tape_delay < 0 || (options.cload_each && options.retype.enabled)) {
        return usage();
    }

    // Relies on the check above: any version but 1.0 would pick basic11b.rom here.
    std::string rom_path = roms + (version == "1.0" ? "/basic10.rom" : "/basic11b.rom");
    std::vector<uint8_t> rom = oric::read_rom(rom_path);
    if (rom.empty()) {
        std::printf("cannot read the 16K ROM image %s\n", rom_path.c_str());
        return 2;
    }
    oric::TapeAudio audio;
    std::string error;
    if (!oric::read_tape_wav(wav, audio, error)) {
        std::printf("%s: %s\n", wav.c_str(), error.c_str());
        return 2;
    }
    if (!tap.empty()) {
        options.expected = oric::read_tap(tap);
        // An empty list would look the same as no --tap, and the programs would go unchecked, so
        // stop here.
        if (options.expected.empty()) {
            std::printf("%s: no program found\n", tap.c_str());
            return 2;
        }
    }

    // Only the emulation is timed; the files are already in memory.
    auto began = std::chrono::steady_clock::now();
    oric::FullBenchResult result = oric::run_full_bench(rom, audio, options);
    double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    std::printf("ROM %s, tape at %.1f%%, hysteresis %.1f%%", version.c_str(), options.analog.speed * 100,
                options.analog.hysteresis * 100);
    if (options.analog.highpass_hz > 0) std::printf(", high-pass at %g Hz", options.analog.highpass_hz);
    std::printf(", WAV %.2f s\n", result.wav_seconds);
    for (size_t i = 0; i < result.loads.size(); ++i) {
        const oric::LoadReport& load = result.loads[i];
        std::printf("program %zu: $%04X-$%04X %s%s, loaded at %.2f s", i + 1, load.start, load.end,
                    load.type == 0 ? "BASIC" : "machine code", load.autorun ? " auto-run" : "", load.seconds);
        // Programs pair with TAP entries by position. One loaded beyond the end of the TAP gets no
        // verdict here.
        if (i < options.expected.size()) std::printf(", %s", load.mismatch.empty() ? "matches the TAP" : load.mismatch.c_str());
        if (load.checked_start) std::printf(", %s", load.started ? "started" : "did not start");
        // asked_by counts from 0 and the report from 1, so 0 prints as program 1.
        if (load.typed) std::printf(", CLOAD typed");
        else std::printf(", asked for by program %d", load.asked_by + 1);
        // Indexed by the numeric value of load.next, so the texts must stay in the order of its
        // enumerators.
        static const char* const next[] = {"then ran", "then asked for the next part", "then returned to Ready"};
        std::printf(", %s\n", next[int(load.next)]);
    }
    for (const oric::SessionEvent& e : result.events)
        if (e.kind == oric::SessionEvent::typed_cload) std::printf("CLOAD\"\" typed at %.2f s\n", e.seconds);
    if (result.loader_stages) std::printf("first loader stages loaded by the ROM: %d\n", result.loader_stages);
    // The ratio takes a million cycles as one emulated second: 60,000,000 cycles in 0.5 s of host
    // time print as 120x. A host time of 0 prints 0x instead of dividing by it.
    std::printf("emulated %.2f s of tape in %.2f s (%.0fx real time)\n", result.tape_seconds, host,
                host > 0 ? double(result.cycles) / 1e6 / host : 0.0);
    // Tested after the report, so programs loaded before the failure are still listed.
    if (!result.failure.empty()) {
        std::printf("FAILED: %s\n", result.failure.c_str());
        return 1;
    }
    // A run can end without a failure text and still have loaded nothing; that must not exit with
    // 0.
    if (result.loads.empty()) {
        std::printf("FAILED: nothing loaded\n");
        return 1;
    }
    std::printf("OK\n");
    return 0;
}
