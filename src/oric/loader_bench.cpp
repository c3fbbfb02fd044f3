#include "oric/loader_bench.h"

#include <cstdio>

#include "oric/full_bench.h"
#include "oric/rom_facts.h"

namespace oric {

namespace {

constexpr uint8_t KIL = 0x02;
// The stack pointer a stage starts with. The handover must find it there again unless the program
// is machine code that starts itself: the ROM's return from the load pops what lies above it.
constexpr uint8_t STAGE_ENTRY_STACK = 0xF0;

// The ROM bytes the loader reads: $C076, $FD40, $C002, $E3CC.
struct RomBytes {
    uint8_t c076, fd40, c002, e3cc;
};
RomBytes rom_bytes(RomVersion version) {
    return version == RomVersion::v10 ? RomBytes{0x00, 0x00, 0xEA, 0x03} : RomBytes{0xB9, 0x1C, 0xEC, 0x22};
}

// The stages of a block, in the order the loader enters them, with the address (in the page)
// at which each one begins.
constexpr struct {
    const char* name;
    uint8_t entry;
} STAGES[] = {{"descriptor stage", 0x00}, {"dictionary stage", 0x83}, {"data start", 0x11},
              {"data phase", 0x16},       {"end handler", 0x25},      {"closing stage", 0x83}};

std::string hex(unsigned value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "$%0*X", digits, value);
    return text;
}

}  // namespace

std::vector<uint8_t> stand_in_rom(RomVersion version) {
    std::vector<uint8_t> rom(0x4000, KIL);
    auto at = [&](uint16_t address) -> uint8_t& { return rom[address - 0xC000]; };
    const RomBytes bytes = rom_bytes(version);
    at(0xC076) = bytes.c076;
    at(0xFD40) = bytes.fd40;
    at(0xC002) = bytes.c002;
    at(0xE3CC) = bytes.e3cc;

    const RomFacts& facts = rom_facts(version);
    // The tape set-up: interrupts off, then the ROM's VIA writes in its order, relay on.
    static const uint8_t writes[][2] = {{0x0E, 0x7F}, {0x08, 0xF4}, {0x0C, 0x10}, {0x02, 0xFF},
                                        {0x0B, 0xC0}, {0x04, 0xD0}, {0x05, 0x00}, {0x00, 0x40}};
    uint16_t pc = facts.tape_setup;
    at(pc++) = 0x78;  // SEI
    for (const auto& w : writes) {
        at(pc++) = 0xA9;  // LDA #
        at(pc++) = w[1];
        at(pc++) = 0x8D;  // STA abs
        at(pc++) = w[0];
        at(pc++) = 0x03;
    }
    at(pc) = 0x60;  // RTS
    for (uint16_t call : facts.other_calls) at(call) = 0x60;

    for (uint16_t vector : {0xFFFA, 0xFFFE}) {
        at(vector) = uint8_t(facts.irq_ram_vector);
        at(uint16_t(vector + 1)) = uint8_t(facts.irq_ram_vector >> 8);
    }
    return rom;
}

LoaderBenchResult run_loader_bench(const TapeAudio& audio, RomVersion version, const std::vector<LoaderStage>& stages,
                                   const std::vector<TapProgram>& expected, const AnalogModel& analog) {
    return run_loader_bench(comparator_edges(audio, analog.hysteresis, analog.highpass_hz), version, stages, expected,
                            analog.speed);
}

LoaderBenchResult run_loader_bench(const TapeEdges& edges, RomVersion version, const std::vector<LoaderStage>& stages,
                                   const std::vector<TapProgram>& expected, double speed, double delay) {
    LoaderBenchResult result;
    if (stages.size() < expected.size()) {
        result.failure = std::to_string(stages.size()) + " loader stages for " + std::to_string(expected.size()) + " programs";
        return result;
    }
    result.wav_seconds = edges.rate ? double(edges.samples) / edges.rate : 0;

    const RomFacts& facts = rom_facts(version);
    const RomFacts& other = rom_facts(version == RomVersion::v10 ? RomVersion::v11 : RomVersion::v10);
    OricMachine m(stand_in_rom(version));
    // Between steps the bench reads the tape's position, which moves only at events.
    m.run_quiet_loops = true;
    m.ram[facts.irq_ram_vector] = 0x4C;  // JMP abs, through the vector the loader writes
    TapeTimeline tape(edges, speed, delay);
    m.insert_tape(&tape);

    for (size_t i = 0; i < expected.size(); ++i) {
        const LoaderStage& block = stages[i];
        const TapProgram& program = expected[i];
        const std::string which = "block " + std::to_string(i + 1);
        auto fail = [&](const std::string& stage, const std::string& what) {
            result.failure = which + ", " + stage + ": " + what + " at " + machine_state(m, edges.rate, speed);
            result.failed_stage = stage;
            result.failure_seconds = double(tape.position()) * speed / 1e6;
            result.cycles = m.cycle();
            return result;
        };

        const bool full = !block.booster;
        const uint16_t page = uint16_t(block.load_address & 0xFF00);
        const uint16_t entry = block.load_address;
        for (size_t k = 0; k < block.image.size() && entry + k < m.ram.size(); ++k) m.ram[entry + k] = block.image[k];
        // A byte just past the program must survive: the loader writes only what was sent.
        const size_t past = size_t(program.start) + program.data.size();
        const bool guard = past < 0xC000 && (past >> 8) != size_t(page >> 8) && (past >> 8) != 2 && (past >> 8) != 3;
        if (guard) m.ram[past] = uint8_t(~m.ram[past]);
        const uint8_t guard_value = guard ? m.ram[past] : 0;

        m.cpu.pc = entry;
        m.cpu.s = STAGE_ENTRY_STACK;
        m.cpu.p = Cpu6502::FLAG_I | Cpu6502::FLAG_U;
        tape.seek_sample(block.fast_start_sample);
        m.insert_tape(&tape);
        const uint64_t limit = tape.cycle_of_sample(block.end_sample) + 200'000;

        size_t stage = 0;  // stages entered so far
        const char* stage_name = full ? "first loader stage" : "booster stage";
        for (;;) {
            if (m.cpu.pc == facts.handover) break;
            if (m.cpu.pc == other.handover) return fail(stage_name, "handed over to the other ROM's address");
            if (m.cpu.jammed()) return fail(stage_name, "the processor jammed (a call or jump the ROM does not have)");
            if (tape.position() > limit) return fail(stage_name, "no handover by the end of the block");
            m.cpu.step();
            if (stage < std::size(STAGES) && m.cpu.pc == page + STAGES[stage].entry) {
                stage_name = STAGES[stage++].name;
            }
        }
        if (stage != std::size(STAGES)) return fail(stage_name, "handover before the closing stage");
        const bool jumped_into = (program.type & 0x80) && program.autorun;
        result.stack_astray = m.cpu.s != STAGE_ENTRY_STACK && !jumped_into;
        if (result.stack_astray)
            return fail("handover", "the stack pointer is " + hex(m.cpu.s, 2) + ", the stage started at " +
                                        hex(STAGE_ENTRY_STACK, 2) + ": the ROM's return from the load goes astray");

        std::string wrong = compare_memory(program, m.ram.data(), m.ram.size());
        if (!wrong.empty()) return fail("handover", "program " + wrong);
        if (guard && m.ram[past] != guard_value) return fail("handover", "the byte after the program, " + hex(unsigned(past), 4) + ", was written");
        for (int k = 1; block.descriptor && k <= 32; ++k) {
            const uint8_t sent = (*block.descriptor)[size_t(k - 1)];
            if (m.ram[0x02B2 - k] != sent) {
                return fail("handover", "descriptor byte " + std::to_string(k) + " at " + hex(unsigned(0x02B2 - k), 4) +
                                            " is " + hex(m.ram[0x02B2 - k], 2) + ", sent " + hex(sent, 2));
            }
        }
        const unsigned start = m.ram[0x02A9] | m.ram[0x02AA] << 8, end = m.ram[0x02AB] | m.ram[0x02AC] << 8;
        if (start != program.start || end != program.end) {
            return fail("handover", "page 2 declares " + hex(start, 4) + "-" + hex(end, 4) + ", the TAP " +
                                        hex(program.start, 4) + "-" + hex(program.end, 4));
        }
        const RomBytes bytes = rom_bytes(version);
        if (m.ram[0x0229 + bytes.fd40] != bytes.e3cc || m.ram[0x022A + bytes.fd40] != uint8_t(bytes.c002 + 2)) {
            return fail("handover", "interrupt vector not restored");
        }
        if (version == RomVersion::v10) {
            for (int k = 0; k < 6; ++k) {
                if (m.ram[0x5F + k] != m.ram[0x02A9 + k]) return fail("handover", "header not copied to $005F-$0064");
            }
        }
        ++result.blocks;
    }
    result.cycles = m.cycle();
    return result;
}

}  // namespace oric
