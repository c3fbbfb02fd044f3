#include "oric/full_bench.h"

#include <algorithm>
#include <cstdio>

#include "oric/rom_facts.h"
#include "oric/typist.h"

namespace oric {

namespace {

constexpr uint64_t BOOT_LIMIT = 10'000'000;
// A machine-code program starts within microseconds of its load; BASIC needs RUN's set-up.
constexpr uint64_t MC_START_LIMIT = 200'000;
constexpr uint64_t BASIC_START_LIMIT = 3'000'000;
// From the end of a block to its handover, with the tape played slow.
constexpr uint64_t LOAD_SLACK = 200'000;

uint16_t word(const OricMachine& m, uint16_t address) {
    return uint16_t(m.ram[address] | (m.ram[uint16_t(address + 1)] << 8));
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", value & 0xFFFF);
    return text;
}

}  // namespace

bool is_loader_stage(const LoadReport& load) {
    const unsigned size = unsigned(load.end - load.start + 1);
    const unsigned low = load.start & 0xFF;
    return load.type == 0x80 && load.autorun && ((low == 0x2E && size == 134) || (low == 0x8C && size == 35));
}

std::string machine_state(OricMachine& m, uint32_t rate, double speed) {
    m.sync();
    char text[200];
    uint64_t position = m.tape() ? m.tape()->position() : 0;
    double sample = double(position) * rate * speed / 1e6;
    std::snprintf(text, sizeof text,
                  "PC=$%04X A=$%02X X=$%02X Y=$%02X S=$%02X P=$%02X, tape at sample %.0f (%.3f s), "
                  "($33)=$%04X, cycle %llu",
                  m.cpu.pc, m.cpu.a, m.cpu.x, m.cpu.y, m.cpu.s, m.cpu.p, sample, double(position) / 1e6,
                  word(m, 0x33), static_cast<unsigned long long>(m.cycle()));
    return text;
}

FullBenchResult run_full_bench(const std::vector<uint8_t>& rom, const TapeAudio& audio,
                               const FullBenchOptions& options) {
    return run_full_bench(rom, comparator_edges(audio, options.analog.hysteresis, options.analog.highpass_hz), options);
}

FullBenchResult run_full_bench(const std::vector<uint8_t>& rom, const TapeEdges& edges,
                               const FullBenchOptions& options) {
    FullBenchResult result;
    const double speed = options.analog.speed;
    const RomFacts& facts = rom_facts(rom_version_of(rom));
    OricMachine m(rom);
    m.relay_gates_tape = options.relay_gates_tape;
    TapeTimeline tape(edges, speed);
    result.wav_seconds = edges.rate ? double(edges.samples) / edges.rate : 0;
    auto fail = [&](const std::string& what) {
        if (!result.failure.empty()) return;
        result.failure = what + " at " + machine_state(m, edges.rate, speed);
        m.sync();
        // A run that gives up after the tape has played out says so at the recording's end.
        result.failure_seconds = m.tape() ? double(std::min(m.tape()->position(), m.tape()->length())) * speed / 1e6 : 0;
    };

    m.cpu.reset();
    while (m.cycle() < BOOT_LIMIT && m.cpu.pc != facts.get_key && !m.cpu.jammed()) m.cpu.step();
    result.booted = m.cpu.pc == facts.get_key;
    if (!result.booted) {
        fail("the ROM did not reach Ready");
        result.cycles = m.cycle();
        return result;
    }

    Typist typist;
    typist.type("CLOAD\"\"\r");
    size_t cload_typed_for = 0;  // loads seen when CLOAD"" was last typed
    bool tape_started = false;
    uint64_t tape_start = 0;

    enum class Await { nothing, machine_code, basic, run_command } await = Await::nothing;
    uint64_t await_deadline = 0;
    const TapProgram* current = nullptr;

    const uint64_t run_limit = m.cycle() + 20'000'000 + tape.length() +
                               uint64_t(options.seconds_after_tape * 1e6);
    const size_t wanted = options.expected.size();

    size_t deadline_for = SIZE_MAX;      // loads seen when load_deadline was set
    uint64_t load_deadline = UINT64_MAX;  // tape position by which the next program must have loaded
    while (m.cycle() < run_limit) {
        m.cpu.step();
        if (m.cpu.jammed()) {
            fail("the processor jammed");
            break;
        }
        typist.poll(m);
        if (!tape_started && typist.last_return_cycle() != 0) {
            tape_started = true;
            tape_start = m.cycle();
            m.insert_tape(&tape);
        }
        const uint16_t pc = m.cpu.pc;

        if (pc == facts.handover) {
            LoadReport load;
            load.start = word(m, facts.header_start);
            load.end = word(m, uint16_t(facts.header_start + 2));
            load.autorun = m.ram[facts.header_start + 4];
            load.type = m.ram[facts.header_start + 5];
            if (is_loader_stage(load)) {
                ++result.loader_stages;
                continue;
            }
            load.seconds = double(m.cycle() - tape_start) / 1e6;
            const size_t index = result.loads.size();
            current = index < wanted ? &options.expected[index] : nullptr;
            if (current) {
                if (current->start != load.start) {
                    load.mismatch = "loaded at " + hex4(load.start) + ", expected " + hex4(current->start);
                } else {
                    load.mismatch = compare_memory(*current, m.ram.data(), m.ram.size());
                }
                if (!load.mismatch.empty()) fail("program " + std::to_string(index + 1) + ": " + load.mismatch);
            }
            if (load.autorun) {
                await = load.type == 0 ? Await::basic : Await::machine_code;
                load.checked_start = true;
            } else if (load.type == 0 && options.run_basic) {
                await = Await::run_command;
                load.checked_start = true;
            } else {
                await = Await::nothing;
            }
            await_deadline = m.cycle() + (await == Await::machine_code ? MC_START_LIMIT : BASIC_START_LIMIT);
            result.loads.push_back(load);
        } else if (await == Await::machine_code) {
            if (pc == result.loads.back().start) {
                result.loads.back().started = true;
                await = Await::nothing;
            } else if (m.cycle() > await_deadline) {
                fail("program " + std::to_string(result.loads.size()) + " did not start");
                await = Await::nothing;
            }
        } else if (await == Await::basic) {
            const LoadReport& load = result.loads.back();
            uint16_t text = word(m, BASIC_TEXT_POINTER);
            if (text >= load.start && text <= load.end) {
                result.loads.back().started = true;
                await = Await::nothing;
            } else if (m.cycle() > await_deadline) {
                fail("BASIC program " + std::to_string(result.loads.size()) + " did not run");
                await = Await::nothing;
            }
        }

        if (pc == facts.get_key && typist.idle()) {
            if (await == Await::run_command) {
                typist.type("RUN\r");
                await = Await::basic;
                await_deadline = m.cycle() + BASIC_START_LIMIT + 10 * (Typist::HOLD + Typist::GAP);
            } else if (options.cload_each && cload_typed_for < result.loads.size() &&
                       (wanted == 0 || result.loads.size() < wanted)) {
                cload_typed_for = result.loads.size();
                typist.type("CLOAD\"\"\r");
            }
        }

        if (wanted && result.loads.size() == wanted && await == Await::nothing) break;
        if (result.loads.size() != deadline_for) {
            deadline_for = result.loads.size();
            load_deadline = deadline_for < options.load_by_sample.size()
                                ? tape.cycle_of_sample(options.load_by_sample[deadline_for]) + LOAD_SLACK
                                : UINT64_MAX;
        }
        if (tape_started && tape.position() > load_deadline) {
            fail("program " + std::to_string(deadline_for + 1) + " not loaded by the end of its block");
            break;
        }
        if (tape_started && tape.finished() &&
            m.cycle() - tape_start > tape.length() + uint64_t(options.seconds_after_tape * 1e6)) {
            break;
        }
    }
    if (wanted && result.loads.size() < wanted) {
        fail(std::to_string(result.loads.size()) + " of " + std::to_string(wanted) + " programs loaded (" +
             std::to_string(result.loader_stages) + " first loader stages loaded by the ROM)");
    }
    if (await != Await::nothing) fail("program " + std::to_string(result.loads.size()) + " did not start");
    result.cycles = m.cycle();
    result.tape_seconds = tape_started ? double(m.cycle() - tape_start) / 1e6 : 0;
    return result;
}

}  // namespace oric
