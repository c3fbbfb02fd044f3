// oric_limits: where the ROMs' tape routine and the loader stop reading a converter WAV right,
// measured on the emulated Oric at many tape start phases.
//   oric_limits rom    --roms DIR --tap T.tap --role start|first|zero|one --from US --to US --step US WAV
//       every ROM-format period of that role set to each length: at how many phases each ROM loads
//       (a start bit after a 1, one after a shorter period, any 0, any 1)
//   oric_limits loader --tap T.tap --class C --from US --to US --step US [--roms DIR] [--stretch] WAV
//       every fast period written as C samples set to each length (with --stretch, each made
//       longer by that many percent, keeping their spread): at how many phases the loader loads
//       on the stand-in ROMs (and on the real ROMs with --roms)
//   oric_limits band   --roms DIR --tap T.tap [--step F] WAV
//       the speeds, out from nominal, at which each ROM loads at every phase
//   oric_limits format --roms DIR --tap T.tap --format fast|slow --role one|zero|start --from US --to US --step US
//       the TAP's programs written as the ROM's CSAVE (fast) or CSAVE ,S (slow) writes them, every
//       period of a 1, of a 0, or of a start bit set to each length: at how many phases each ROM
//       loads them (CLOAD"" or CLOAD"",S typed); with band instead of format and no WAV, the speeds
//       at which each ROM loads that tape at every phase
//   oric_limits listen --roms DIR --tap T.tap --format fast|slow --from N --to N [--step N]
//       the TAP's first program written as the ROM writes it, its sync cut so that only N sync
//       bytes' time (fractions too) lies between the moment the ROM starts listening after the
//       CLOAD typed at the start and its $24: at how many phases each ROM loads it, the phases
//       spread over one sync byte and a fraction of a cycle each
//   oric_limits written --roms DIR [--format slow]
//       what each ROM's CSAVE (CSAVE ,S) writes for 18 bytes at #600: the lengths of the output's
//       half-periods (PB7, timer 1), and the bytes its fast-format frames carry
// --phases N (default 40) starts the tape 0 to N-1 cycles later (with --phase-step F, F cycles
// apart: near a limit a period misreads at windows of the phase as narrow as 0.02 cycles, which
// whole cycles pass over); --jobs N runs that many at once.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "loader_stages.h"
#include "oric/full_bench.h"
#include "oric/loader_bench.h"
#include "oric/oric_machine.h"
#include "oric/tap_programs.h"
#include "oric/tape_input.h"
#include "support/reshaped_tape.h"
#include "support/rom_tape_writer.h"
#include "oric/rom_facts.h"
#include "oric/typist.h"
#include <map>

namespace {

int usage() {
    std::printf(
        "usage: oric_limits rom --roms DIR --tap T.tap --role start|first|zero|one --from US --to US --step US WAV\n"
        "       oric_limits loader --tap T.tap --class C --from US --to US --step US [--roms DIR] WAV\n"
        "       oric_limits band --roms DIR --tap T.tap [--step F] WAV|--format fast|slow\n"
        "       oric_limits format --roms DIR --tap T.tap --format fast|slow --role one|zero|start --from US --to US --step US\n"
        "       oric_limits listen --roms DIR --tap T.tap --format fast|slow --from N --to N [--step N]\n"
        "       each with [--phases N] [--phase-step CYCLES] [--jobs N]\n");
    return 2;
}

// Runs count(i) for i in [0, n) on jobs threads; the number that returned true.
template <class Run>
int count_true(int n, int jobs, Run run) {
    std::atomic<int> next{0}, hits{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, jobs); ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < n;)
                if (run(i)) ++hits;
        });
    for (std::thread& t : pool) t.join();
    return hits;
}

struct Setup {
    std::string mode, roms, tap, wav, role, format;
    int cls = 0, phases = 40, jobs = 8;
    bool stretch = false;
    double from = 0, to = 0, step = 0, phase_step = 1;
};

}  // namespace

// Boots rom, has it CSAVE 18 bytes and prints what it wrote: the half-periods' lengths in cycles,
// and for the fast format the bytes of its frames (a period of 520 cycles or more a 0).
void print_written(const std::vector<uint8_t>& rom, bool slow) {
    oric::OricMachine m(rom);
    const oric::RomFacts& facts = oric::rom_facts(oric::rom_version_of(rom));
    m.cpu.reset();
    while (m.cycle() < 10'000'000 && m.cpu.pc != facts.get_key) m.cpu.step();
    oric::Typist typist;
    typist.type(std::string("CSAVE\"AB\",A1536,E1553") + (slow ? ",S" : "") + "\r");
    std::vector<uint64_t> changes;
    bool level = true;
    const uint64_t limit = m.cycle() + (slow ? 60'000'000 : 15'000'000);
    while (m.cycle() < limit) {
        m.cpu.step();
        typist.poll(m);
        m.sync();
        const bool now = m.via.port_b_pins() & 0x80;
        if (now != level) changes.push_back(m.cycle()), level = now;
        if (typist.idle() && !changes.empty() && m.cycle() - changes.back() > 200'000) break;
    }
    std::map<uint64_t, size_t> halves;
    for (size_t i = 1; i < changes.size(); ++i) ++halves[changes[i] - changes[i - 1]];
    std::printf("%zu level changes; half-periods (cycles: count):", changes.size());
    for (auto [length, count] : halves) std::printf(" %llu: %zu", static_cast<unsigned long long>(length), count);
    std::printf("\n");
    if (slow) return;
    // Periods from one rising edge (a change to high) to the next, then the frames they make.
    std::vector<int> bits;
    for (size_t i = 0; i + 2 < changes.size(); i += 2) bits.push_back(changes[i + 2] - changes[i] < 520);
    std::printf("bytes:");
    int syncs = 0;
    for (size_t i = 0; i + 12 < bits.size();) {
        if (bits[i]) { ++i; continue; }
        int value = 0;
        for (int b = 0; b < 8; ++b) value |= bits[i + 1 + b] << b;
        if (value == 0x16) ++syncs;
        else std::printf(" %02X", value);
        i += 10;
    }
    std::printf(" (and %d sync bytes $16 first)\n", syncs);
}

// The written periods of one program with its sync cut and a silence put first, so that its $24
// starts at_us into the tape, sync bytes playing from the tape's start (the bench starts it as
// CLOAD is typed) or, with room for more, from 0.1 s before the ROM listens at listen_us.
std::vector<written_period> cut_sync(const std::vector<written_period>& periods, double listen_us, double at_us) {
    // The $24 is the 260th start bit.
    size_t dollar = 0;
    int starts = 0;
    for (size_t i = 0; i < periods.size() && starts < 260; ++i)
        if (periods[i].start_bit && (i == 0 || !periods[i - 1].start_bit) && ++starts == 260) dollar = i;
    double before = 0;  // the sync kept, back from the $24
    size_t from = dollar;
    const double room = std::min(at_us, at_us - listen_us + 100000);
    while (from > 1 && periods[from - 1].role != written_role::silence &&
           before + periods[from - 1].high_us + periods[from - 1].low_us <= room)
        before += periods[from - 1].high_us + periods[from - 1].low_us, --from;
    std::vector<written_period> out{{0, std::max(0.0, at_us - before), written_role::silence, false}};
    out.insert(out.end(), periods.begin() + static_cast<long>(from), periods.end());
    return out;
}

// When, in tape microseconds, rom starts listening after the CLOAD typed at the start (CLOAD"",S
// when slow).
double listening_us(const std::vector<uint8_t>& rom, const oric::TapeEdges& silence, bool slow) {
    oric::FullBenchOptions options;
    options.seconds_after_tape = 0;
    options.expected.resize(1);
    options.slow.assign(1, slow);
    for (const oric::SessionEvent& e : oric::run_full_bench(rom, silence, options).events)
        if (e.kind == oric::SessionEvent::asked) return e.seconds * 1e6;
    return -1;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::string(argv[1]) == "written" && argc >= 4 && std::string(argv[2]) == "--roms") {
        const bool slow = argc >= 6 && std::string(argv[4]) == "--format" && std::string(argv[5]) == "slow";
        for (const char* file : {"/basic10.rom", "/basic11b.rom"}) {
            std::printf("%s: ", file + 1);
            print_written(oric::read_rom(argv[3] + std::string(file)), slow);
        }
        return 0;
    }
    Setup s;
    s.mode = argv[1];
    s.step = s.mode == "band" ? 0.0005 : 0.25;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--roms") s.roms = value();
        else if (arg == "--tap") s.tap = value();
        else if (arg == "--role") s.role = value();
        else if (arg == "--format") s.format = value();
        else if (arg == "--class") s.cls = std::atoi(value().c_str());
        else if (arg == "--from") s.from = std::atof(value().c_str());
        else if (arg == "--to") s.to = std::atof(value().c_str());
        else if (arg == "--step") s.step = std::atof(value().c_str());
        else if (arg == "--phases") s.phases = std::atoi(value().c_str());
        else if (arg == "--phase-step") s.phase_step = std::atof(value().c_str());
        else if (arg == "--jobs") s.jobs = std::atoi(value().c_str());
        else if (arg == "--stretch") s.stretch = true;
        else if (!arg.empty() && arg[0] != '-' && s.wav.empty()) s.wav = arg;
        else return usage();
    }
    const bool written = !s.format.empty();
    if (written && s.format != "fast" && s.format != "slow") return usage();
    if (s.tap.empty() || s.wav.empty() == !written || s.phases < 1 || !(s.step > 0) || !(s.phase_step > 0)) return usage();
    const std::vector<oric::TapProgram> programs = oric::read_tap(s.tap);
    oric::TapeAudio audio;
    std::string error;
    if (programs.empty() || (!written && !oric::read_tape_wav(s.wav, audio, error))) {
        std::printf("cannot read %s or %s %s\n", s.tap.c_str(), s.wav.c_str(), error.c_str());
        return 2;
    }
    const bool slow = s.format == "slow";
    // A tape written as the ROM writes it, its times in microseconds.
    const std::vector<written_period> periods =
        rom_tape_periods(programs, slow ? rom_tape_format::slow : rom_tape_format::fast, 200000);
    const oric::TapeEdges edges = written ? periods_edges(periods, 1000000) : oric::comparator_edges(audio, 0.10);
    std::vector<std::pair<const char*, std::vector<uint8_t>>> roms;
    if (!s.roms.empty())
        for (auto [name, file] : {std::pair{"ROM 1.0", "/basic10.rom"}, std::pair{"ROM 1.1", "/basic11b.rom"}}) {
            roms.emplace_back(name, oric::read_rom(s.roms + file));
            if (roms.back().second.empty()) {
                std::printf("cannot read %s%s\n", s.roms.c_str(), file);
                return 2;
            }
        }
    // A full-bench run on rom of the tape at speed, started phase cycles late.
    auto full = [&](const std::vector<uint8_t>& rom, const oric::TapeEdges& tape, double speed, int phase) {
        oric::FullBenchOptions options;
        options.analog.speed = speed;
        options.expected = programs;
        // A run bound to fail stops soon after the tape has played.
        options.load_by_sample.assign(programs.size(), tape.samples);
        options.seconds_after_tape = 0.5;
        options.slow.assign(programs.size(), slow);
        return oric::run_full_bench(rom, delayed(tape, phase * s.phase_step), options).failure.empty();
    };
    // At how many phases each real ROM loads tape, on one line.
    auto print_rom_counts = [&](const oric::TapeEdges& tape) {
        for (const auto& [name, rom] : roms) {
            int n = count_true(s.phases, s.jobs, [&](int phase) { return full(rom, tape, 1.0, phase); });
            std::printf("  %s %2d", name, n);
        }
        std::printf("\n");
        std::fflush(stdout);
    };

    if (s.mode == "rom" || s.mode == "loader") {
        if (s.mode == "rom" && (roms.empty() || (s.role != "start" && s.role != "first" && s.role != "zero" && s.role != "one"))) return usage();
        if (s.mode == "loader" && (s.cls < 3 || s.cls > 9)) return usage();
        std::vector<oric::LoaderStage> stages;
        if (s.mode == "loader") {
            stages = oric::loader_stages(oric::read_bytes(s.wav), error);
            if (stages.size() < programs.size()) {
                std::printf("cannot read the loader stages: %s\n", error.c_str());
                return 2;
            }
        }
        std::printf("%s", s.mode == "rom" ? ("every " + s.role + " bit of the ROM-format stage at").c_str()
                                          : ("every fast period of " + std::to_string(s.cls) + " samples at").c_str());
        std::printf(": phases of %d at which it loads\n", s.phases);
        for (double us = s.from; us <= s.to + 1e-9; us += s.step) {
            const oric::TapeEdges tape = reshaped(edges, [&](const tape_period& p) {
                bool hit = s.mode == "loader" ? p.role == period_role::fast && p.written == s.cls
                         : s.role == "start"  ? p.role == period_role::start_bit && p.before_us > 100
                         : s.role == "first"  ? p.role == period_role::start_bit && p.before_us <= 100
                         : s.role == "zero"   ? p.role == period_role::start_bit || p.role == period_role::data_zero
                                              : p.role == period_role::one;
                return !hit ? p.us : s.stretch ? p.us * (1 + us / 100) : us;
            });
            std::printf(s.stretch ? "  %+6.2f%%:" : "  %7.2f us:", us);
            if (s.mode == "loader")
                for (auto [name, version] : {std::pair{"stand-in 1.0", oric::RomVersion::v10},
                                             std::pair{"stand-in 1.1", oric::RomVersion::v11}}) {
                    int n = count_true(s.phases, s.jobs, [&](int phase) {
                        return oric::run_loader_bench(delayed(tape, phase * s.phase_step), version, stages, programs).failure.empty();
                    });
                    std::printf("  %s %2d", name, n);
                }
            print_rom_counts(tape);
        }
        return 0;
    }

    if (s.mode == "format") {
        if (roms.empty() || (s.role != "one" && s.role != "zero" && s.role != "start")) return usage();
        std::printf("every %s period of the ROM's %s format at: phases of %d at which it loads\n", s.role.c_str(),
                    s.format.c_str(), s.phases);
        for (double us = s.from; us <= s.to + 1e-9; us += s.step) {
            const oric::TapeEdges tape = periods_edges(reshaped_periods(periods, [&](const written_period& p) {
                bool hit = s.role == "one" ? p.role == written_role::one
                         : s.role == "zero" ? p.role == written_role::zero
                                            : p.start_bit;
                return hit ? us : p.high_us + p.low_us;
            }), 1000000);
            std::printf("  %7.2f us:", us);
            print_rom_counts(tape);
        }
        return 0;
    }

    if (s.mode == "listen") {
        if (roms.empty()) return usage();
        const std::vector<oric::TapProgram> first(programs.begin(), programs.begin() + 1);
        const std::vector<written_period> one = rom_tape_periods(first, slow ? rom_tape_format::slow : rom_tape_format::fast, 200000);
        double byte_us = 0;  // a sync byte's time: the 13 bits of the first
        for (size_t i = 1, starts = 0; i < one.size() && starts < 2; ++i) {
            if (one[i].start_bit && !one[i - 1].start_bit) ++starts;
            if (starts == 1) byte_us += one[i].high_us + one[i].low_us;
        }
        std::printf("sync byte %.1f us; phases of %d (over one sync byte) at which each ROM loads with N sync bytes' "
                    "time from listening to the $24\n", byte_us, s.phases);
        for (const auto& [name, rom] : roms) {
            const double listen = listening_us(rom, periods_edges({{0, 5e6, written_role::silence, false}}, 1000000), slow);
            std::printf("%s listens at %.6f s\n", name, listen / 1e6);
            for (double n = s.from; n <= s.to + 1e-9; n += s.step) {
                const int loaded = count_true(s.phases, s.jobs, [&, rom = &rom](int phase) {
                    const double at = listen + (n + static_cast<double>(phase) / s.phases) * byte_us;
                    oric::FullBenchOptions options;
                    options.expected = first;
                    options.seconds_after_tape = 0.5;
                    options.slow.assign(1, slow);
                    options.tape_delay = std::fmod(phase * 0.37, 1.0);  // a fraction of a cycle too
                    const oric::TapeEdges tape = periods_edges(cut_sync(one, listen, at), 1000000);
                    options.load_by_sample.assign(1, tape.samples);
                    return oric::run_full_bench(*rom, tape, options).failure.empty();
                });
                std::printf("  %s  %5.2f to %5.2f sync bytes (%6.1f to %6.1f ms): %2d\n", name, n, n + 1, n * byte_us / 1000,
                            (n + 1) * byte_us / 1000, loaded);
                std::fflush(stdout);
            }
        }
        return 0;
    }

    if (s.mode == "band" && !roms.empty()) {
        // Out from nominal in coarse steps until some phase fails, then back in fine steps.
        for (const auto& [name, rom] : roms) {
            auto every_phase = [&](double speed) {
                return count_true(s.phases, s.jobs, [&](int phase) { return full(rom, edges, speed, phase); }) == s.phases;
            };
            double reach[2];
            for (int side = 0; side < 2; ++side) {
                const double sign = side == 0 ? 1 : -1, coarse = s.step * 4;
                double good = 0;
                while (good < 0.2 && every_phase(1 + sign * (good + coarse))) good += coarse;
                while (good < 0.2 && every_phase(1 + sign * (good + s.step))) good += s.step;
                reach[side] = good;
            }
            std::printf("%s: loads at every one of %d phases from %.2f%% slow to %.2f%% fast\n", name, s.phases,
                        reach[1] * 100, reach[0] * 100);
            std::fflush(stdout);
        }
        return 0;
    }
    return usage();
}
