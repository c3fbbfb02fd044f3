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
// How long the machine is watched after the last program for what it does next.
constexpr uint64_t AFTER_LAST_WATCH = 500'000;

uint16_t word(const OricMachine& m, uint16_t address) {
    return uint16_t(m.ram[address] | (m.ram[uint16_t(address + 1)] << 8));
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", value & 0xFFFF);
    return text;
}

// The text screen: 28 rows of 40 characters; in HIRES its last three rows are the text lines.
constexpr uint16_t TEXT_SCREEN = 0xBB80;
constexpr int TEXT_ROWS = 28, TEXT_COLUMNS = 40;

}  // namespace

bool at_ready(const OricMachine& m, const RomFacts& facts) {
    if (m.cpu.pc != facts.get_key) return false;
    const uint16_t caller = uint16_t(m.ram[0x100 + ((m.cpu.s + 1) & 0xFF)] | m.ram[0x100 + ((m.cpu.s + 2) & 0xFF)] << 8);
    if (caller != facts.editor_return) return false;
    // A running program's INPUT waits in the same editor: only a last line of "Ready" is Ready.
    // The cursor (bit 7) and the attributes (below 32) read as blanks.
    for (int row = TEXT_ROWS - 1; row > 0; --row) {
        std::string line;
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            const uint8_t c = m.ram[TEXT_SCREEN + row * TEXT_COLUMNS + column] & 0x7F;
            line += c > 32 && c < 127 ? char(c) : ' ';
        }
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        return line.substr(first, line.find_last_not_of(' ') - first + 1) == "Ready";
    }
    return false;
}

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
    TapeTimeline tape(edges, speed, options.tape_delay);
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
    auto now = [&]() { return tape_started ? double(m.cycle() - tape_start) / 1e6 : 0.0; };
    auto note = [&](SessionEvent::Kind kind, int program) { result.events.push_back({kind, now(), program}); };
    note(SessionEvent::typed_cload, -1);

    // The session: who asked for each load, and what the machine did after each.
    bool typed_pending = true;  // a CLOAD"" typed that has not reached the tape routine yet
    bool loading = false;       // between the tape routine's entry and the program's handover
    bool asked_by_typing = false;
    int running = -1;           // the load whose program runs now
    bool next_known = true;     // what followed the last load is known
    uint64_t retyped_before = 0;  // the last RETURN before a CLOAD"" queued again; 0: none queued
    uint64_t retype_return = 0;   // the cycle at which that CLOAD""'s RETURN goes down
    uint64_t watch_until = 0;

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
            // Once every program is in, what the last one does is its own affair.
            if (watch_until == 0) fail("the processor jammed");
            break;
        }
        typist.poll(m);
        if (retyped_before && typist.last_return_cycle() > retyped_before) {
            retyped_before = 0;
            note(SessionEvent::typed_cload, -1);
        }
        if (!tape_started && typist.last_return_cycle() != 0) {
            tape_started = true;
            tape_start = m.cycle();
            m.insert_tape(&tape);
        }
        const uint16_t pc = m.cpu.pc;

        if (pc == facts.tape_setup && !loading) {
            // The loader stages call the set-up too, inside a load; a call outside one asks for a file.
            loading = true;
            asked_by_typing = typed_pending;
            typed_pending = false;
            if (!next_known) {
                result.loads.back().next = AfterLoad::asked;
                next_known = true;
            }
            note(SessionEvent::asked, asked_by_typing ? -1 : running);
        }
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
            load.typed = asked_by_typing || !loading;
            load.asked_by = load.typed ? -1 : running;
            loading = false;
            next_known = false;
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
            note(SessionEvent::loaded, int(index));
        } else if (await == Await::machine_code) {
            if (pc == result.loads.back().start) {
                result.loads.back().started = true;
                running = int(result.loads.size() - 1);
                note(SessionEvent::started, running);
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
                running = int(result.loads.size() - 1);
                note(SessionEvent::started, running);
                await = Await::nothing;
            } else if (m.cycle() > await_deadline) {
                fail("BASIC program " + std::to_string(result.loads.size()) + " did not run");
                await = Await::nothing;
            }
        }

        if (pc == facts.get_key && typist.idle() && await != Await::run_command && at_ready(m, facts)) {
            if (!next_known) {
                result.loads.back().next = AfterLoad::ready;
                next_known = true;
                running = -1;
                note(SessionEvent::ready, int(result.loads.size() - 1));
            }
            // A person sees Ready, takes a moment, and types CLOAD"" again; whether the tape still
            // holds the next program's leader when the ROM listens is for the emulation to show.
            if (options.retype.enabled && !typed_pending && cload_typed_for < result.loads.size() &&
                result.loads.size() < wanted && result.failure.empty()) {
                cload_typed_for = result.loads.size();
                typed_pending = true;
                retyped_before = std::max<uint64_t>(typist.last_return_cycle(), 1);
                typist.wait(options.retype.reaction);
                typist.type("CLOAD\"\"\r", options.retype.pace);
                retype_return = m.cycle() + typist.cycles_to_return(m);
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
                typed_pending = true;
                typist.type("CLOAD\"\"\r");
                note(SessionEvent::typed_cload, -1);
            }
        }

        // Once every program is in and started, a moment more shows what the machine does next.
        if (wanted && result.loads.size() == wanted && await == Await::nothing) {
            if (next_known) break;
            if (watch_until == 0) watch_until = m.cycle() + AFTER_LAST_WATCH;
            if (m.cycle() > watch_until) break;
        }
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
    // A run that ends as the person types: when they would have pressed RETURN.
    if (retyped_before) result.events.push_back({SessionEvent::typed_cload, double(retype_return - tape_start) / 1e6, -1});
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
