#include "oric/cpu6502.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using oric::Cpu6502;

// Flat 64 KB of RAM that records every access with its cycle number, and raises IRQ or NMI
// from inside a chosen bus cycle, as a peripheral would.
class TestBus : public oric::Bus {
public:
    struct Access {
        uint64_t cycle;
        uint16_t address;
        uint8_t value;
        bool write;
    };

    uint8_t read(uint16_t address) override {
        tick();
        log.push_back({cycle, address, mem[address], false});
        if (address == irq_ack_address) cpu->set_irq(false);
        return mem[address];
    }
    void write(uint16_t address, uint8_t value) override {
        tick();
        log.push_back({cycle, address, value, true});
        mem[address] = value;
    }

    // The log as "R0200 W01FF=02 ...": reads by address, writes with their value.
    std::string trace() const {
        std::string out;
        for (const Access& access : log) {
            char item[16];
            if (access.write)
                std::snprintf(item, sizeof item, "W%04X=%02X", access.address, access.value);
            else
                std::snprintf(item, sizeof item, "R%04X", access.address);
            if (!out.empty()) out += ' ';
            out += item;
        }
        return out;
    }

    // Cycle of the first access to address, 0 if none.
    uint64_t first_access(uint16_t address, bool write) const {
        for (const Access& access : log)
            if (access.address == address && access.write == write) return access.cycle;
        return 0;
    }

    std::array<uint8_t, 65536> mem{};
    std::vector<Access> log;
    uint64_t cycle = 0;                   // bus cycles so far
    Cpu6502* cpu = nullptr;               // receives the lines below
    uint64_t irq_cycle = 0;               // IRQ raised during this bus cycle (0: never)
    uint64_t nmi_cycle = 0;               // NMI edge during this bus cycle (0: never)
    uint32_t irq_ack_address = 0x10000;   // a read here lowers IRQ, like a VIA flag read

private:
    void tick() {
        ++cycle;
        if (cycle == irq_cycle) cpu->set_irq(true);
        if (cycle == nmi_cycle) cpu->nmi();
    }
};

// A processor on a test bus, reset to run at org, with the log cleared after the reset.
struct Machine {
    explicit Machine(uint16_t org = 0x0200) {
        bus.cpu = &cpu;
        poke16(0xFFFC, org);
        cpu.reset();
        bus.log.clear();
    }
    void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t byte : bytes) bus.mem[address++] = byte;
    }
    void poke16(uint16_t address, uint16_t value) {
        bus.mem[address] = uint8_t(value);
        bus.mem[uint16_t(address + 1)] = uint8_t(value >> 8);
    }
    uint16_t peek16(uint16_t address) const {
        return uint16_t(bus.mem[address] | bus.mem[uint16_t(address + 1)] << 8);
    }
    // Steps until the processor jams (test programs end on a KIL opcode); returns the cycles.
    uint64_t run_to_jam(int max_steps = 1000000) {
        const uint64_t start = cpu.cycles();
        for (int i = 0; i < max_steps && !cpu.jammed(); ++i) cpu.step();
        EXPECT_TRUE(cpu.jammed());
        return cpu.cycles() - start;
    }

    TestBus bus;
    Cpu6502 cpu{bus};
};

constexpr uint8_t C = Cpu6502::FLAG_C, Z = Cpu6502::FLAG_Z, I = Cpu6502::FLAG_I,
                  D = Cpu6502::FLAG_D, B = Cpu6502::FLAG_B, U = Cpu6502::FLAG_U,
                  V = Cpu6502::FLAG_V, N = Cpu6502::FLAG_N;
constexpr uint8_t NVZC = N | V | Z | C;
constexpr uint8_t KIL = 0x02;

// The documented opcodes from the 6502 tables, branches apart (see Branches):
// opcode, length (0 for a transfer of control), cycles, +1 when indexing crosses a page.
struct OpTiming {
    uint8_t opcode, length, cycles, page_penalty;
};
constexpr OpTiming DOCUMENTED[] = {
    {0x00, 0, 7, 0},  // BRK impl
    {0x01, 2, 6, 0},  // ORA indx
    {0x05, 2, 3, 0},  // ORA zp
    {0x06, 2, 5, 0},  // ASL zp
    {0x08, 1, 3, 0},  // PHP impl
    {0x09, 2, 2, 0},  // ORA imm
    {0x0A, 1, 2, 0},  // ASL acc
    {0x0D, 3, 4, 0},  // ORA abs
    {0x0E, 3, 6, 0},  // ASL abs
    {0x11, 2, 5, 1},  // ORA indy
    {0x15, 2, 4, 0},  // ORA zpx
    {0x16, 2, 6, 0},  // ASL zpx
    {0x18, 1, 2, 0},  // CLC impl
    {0x19, 3, 4, 1},  // ORA absy
    {0x1D, 3, 4, 1},  // ORA absx
    {0x1E, 3, 7, 0},  // ASL absx
    {0x20, 0, 6, 0},  // JSR abs
    {0x21, 2, 6, 0},  // AND indx
    {0x24, 2, 3, 0},  // BIT zp
    {0x25, 2, 3, 0},  // AND zp
    {0x26, 2, 5, 0},  // ROL zp
    {0x28, 1, 4, 0},  // PLP impl
    {0x29, 2, 2, 0},  // AND imm
    {0x2A, 1, 2, 0},  // ROL acc
    {0x2C, 3, 4, 0},  // BIT abs
    {0x2D, 3, 4, 0},  // AND abs
    {0x2E, 3, 6, 0},  // ROL abs
    {0x31, 2, 5, 1},  // AND indy
    {0x35, 2, 4, 0},  // AND zpx
    {0x36, 2, 6, 0},  // ROL zpx
    {0x38, 1, 2, 0},  // SEC impl
    {0x39, 3, 4, 1},  // AND absy
    {0x3D, 3, 4, 1},  // AND absx
    {0x3E, 3, 7, 0},  // ROL absx
    {0x40, 0, 6, 0},  // RTI impl
    {0x41, 2, 6, 0},  // EOR indx
    {0x45, 2, 3, 0},  // EOR zp
    {0x46, 2, 5, 0},  // LSR zp
    {0x48, 1, 3, 0},  // PHA impl
    {0x49, 2, 2, 0},  // EOR imm
    {0x4A, 1, 2, 0},  // LSR acc
    {0x4C, 0, 3, 0},  // JMP abs
    {0x4D, 3, 4, 0},  // EOR abs
    {0x4E, 3, 6, 0},  // LSR abs
    {0x51, 2, 5, 1},  // EOR indy
    {0x55, 2, 4, 0},  // EOR zpx
    {0x56, 2, 6, 0},  // LSR zpx
    {0x58, 1, 2, 0},  // CLI impl
    {0x59, 3, 4, 1},  // EOR absy
    {0x5D, 3, 4, 1},  // EOR absx
    {0x5E, 3, 7, 0},  // LSR absx
    {0x60, 0, 6, 0},  // RTS impl
    {0x61, 2, 6, 0},  // ADC indx
    {0x65, 2, 3, 0},  // ADC zp
    {0x66, 2, 5, 0},  // ROR zp
    {0x68, 1, 4, 0},  // PLA impl
    {0x69, 2, 2, 0},  // ADC imm
    {0x6A, 1, 2, 0},  // ROR acc
    {0x6C, 0, 5, 0},  // JMP ind
    {0x6D, 3, 4, 0},  // ADC abs
    {0x6E, 3, 6, 0},  // ROR abs
    {0x71, 2, 5, 1},  // ADC indy
    {0x75, 2, 4, 0},  // ADC zpx
    {0x76, 2, 6, 0},  // ROR zpx
    {0x78, 1, 2, 0},  // SEI impl
    {0x79, 3, 4, 1},  // ADC absy
    {0x7D, 3, 4, 1},  // ADC absx
    {0x7E, 3, 7, 0},  // ROR absx
    {0x81, 2, 6, 0},  // STA indx
    {0x84, 2, 3, 0},  // STY zp
    {0x85, 2, 3, 0},  // STA zp
    {0x86, 2, 3, 0},  // STX zp
    {0x88, 1, 2, 0},  // DEY impl
    {0x8A, 1, 2, 0},  // TXA impl
    {0x8C, 3, 4, 0},  // STY abs
    {0x8D, 3, 4, 0},  // STA abs
    {0x8E, 3, 4, 0},  // STX abs
    {0x91, 2, 6, 0},  // STA indy
    {0x94, 2, 4, 0},  // STY zpx
    {0x95, 2, 4, 0},  // STA zpx
    {0x96, 2, 4, 0},  // STX zpy
    {0x98, 1, 2, 0},  // TYA impl
    {0x99, 3, 5, 0},  // STA absy
    {0x9A, 1, 2, 0},  // TXS impl
    {0x9D, 3, 5, 0},  // STA absx
    {0xA0, 2, 2, 0},  // LDY imm
    {0xA1, 2, 6, 0},  // LDA indx
    {0xA2, 2, 2, 0},  // LDX imm
    {0xA4, 2, 3, 0},  // LDY zp
    {0xA5, 2, 3, 0},  // LDA zp
    {0xA6, 2, 3, 0},  // LDX zp
    {0xA8, 1, 2, 0},  // TAY impl
    {0xA9, 2, 2, 0},  // LDA imm
    {0xAA, 1, 2, 0},  // TAX impl
    {0xAC, 3, 4, 0},  // LDY abs
    {0xAD, 3, 4, 0},  // LDA abs
    {0xAE, 3, 4, 0},  // LDX abs
    {0xB1, 2, 5, 1},  // LDA indy
    {0xB4, 2, 4, 0},  // LDY zpx
    {0xB5, 2, 4, 0},  // LDA zpx
    {0xB6, 2, 4, 0},  // LDX zpy
    {0xB8, 1, 2, 0},  // CLV impl
    {0xB9, 3, 4, 1},  // LDA absy
    {0xBA, 1, 2, 0},  // TSX impl
    {0xBC, 3, 4, 1},  // LDY absx
    {0xBD, 3, 4, 1},  // LDA absx
    {0xBE, 3, 4, 1},  // LDX absy
    {0xC0, 2, 2, 0},  // CPY imm
    {0xC1, 2, 6, 0},  // CMP indx
    {0xC4, 2, 3, 0},  // CPY zp
    {0xC5, 2, 3, 0},  // CMP zp
    {0xC6, 2, 5, 0},  // DEC zp
    {0xC8, 1, 2, 0},  // INY impl
    {0xC9, 2, 2, 0},  // CMP imm
    {0xCA, 1, 2, 0},  // DEX impl
    {0xCC, 3, 4, 0},  // CPY abs
    {0xCD, 3, 4, 0},  // CMP abs
    {0xCE, 3, 6, 0},  // DEC abs
    {0xD1, 2, 5, 1},  // CMP indy
    {0xD5, 2, 4, 0},  // CMP zpx
    {0xD6, 2, 6, 0},  // DEC zpx
    {0xD8, 1, 2, 0},  // CLD impl
    {0xD9, 3, 4, 1},  // CMP absy
    {0xDD, 3, 4, 1},  // CMP absx
    {0xDE, 3, 7, 0},  // DEC absx
    {0xE0, 2, 2, 0},  // CPX imm
    {0xE1, 2, 6, 0},  // SBC indx
    {0xE4, 2, 3, 0},  // CPX zp
    {0xE5, 2, 3, 0},  // SBC zp
    {0xE6, 2, 5, 0},  // INC zp
    {0xE8, 1, 2, 0},  // INX impl
    {0xE9, 2, 2, 0},  // SBC imm
    {0xEA, 1, 2, 0},  // NOP impl
    {0xEC, 3, 4, 0},  // CPX abs
    {0xED, 3, 4, 0},  // SBC abs
    {0xEE, 3, 6, 0},  // INC abs
    {0xF1, 2, 5, 1},  // SBC indy
    {0xF5, 2, 4, 0},  // SBC zpx
    {0xF6, 2, 6, 0},  // INC zpx
    {0xF8, 1, 2, 0},  // SED impl
    {0xF9, 3, 4, 1},  // SBC absy
    {0xFD, 3, 4, 1},  // SBC absx
    {0xFE, 3, 7, 0},  // INC absx
};
constexpr uint8_t BRANCHES[] = {0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0};

// The undocumented opcodes that the NMOS chip runs as NOPs.
constexpr OpTiming NOPS[] = {
    {0x1A, 1, 2, 0}, {0x3A, 1, 2, 0}, {0x5A, 1, 2, 0}, {0x7A, 1, 2, 0}, {0xDA, 1, 2, 0},
    {0xFA, 1, 2, 0}, {0x80, 2, 2, 0}, {0x82, 2, 2, 0}, {0x89, 2, 2, 0}, {0xC2, 2, 2, 0},
    {0xE2, 2, 2, 0}, {0x04, 2, 3, 0}, {0x44, 2, 3, 0}, {0x64, 2, 3, 0}, {0x14, 2, 4, 0},
    {0x34, 2, 4, 0}, {0x54, 2, 4, 0}, {0x74, 2, 4, 0}, {0xD4, 2, 4, 0}, {0xF4, 2, 4, 0},
    {0x0C, 3, 4, 0}, {0x1C, 3, 4, 1}, {0x3C, 3, 4, 1}, {0x5C, 3, 4, 1}, {0x7C, 3, 4, 1},
    {0xDC, 3, 4, 1}, {0xFC, 3, 4, 1},
};

// Runs "opcode $81 $12" at $0200 with X = Y = index; $81/$82 point to $10F0, so that an
// index of $FF crosses a page in every indexed mode and an index of 0 in none.
struct OneStep {
    int cycles;
    size_t accesses;
    uint16_t pc;
    bool jammed;
};
OneStep run_opcode(uint8_t opcode, uint8_t index) {
    Machine m;
    m.load(0x0200, {opcode, 0x81, 0x12});
    m.load(0x0081, {0xF0, 0x10});
    m.cpu.x = m.cpu.y = index;
    m.cpu.s = 0xF0;
    const int cycles = m.cpu.step();
    return {cycles, m.bus.log.size(), m.cpu.pc, m.cpu.jammed()};
}

TEST(Cpu6502Timing, EveryDocumentedOpcodeMatchesTheTables) {
    for (const OpTiming& op : DOCUMENTED) {
        for (uint8_t index : {uint8_t(0x00), uint8_t(0xFF)}) {
            SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << int(op.opcode)
                                            << " index $" << int(index));
            const OneStep r = run_opcode(op.opcode, index);
            EXPECT_EQ(r.cycles, op.cycles + (index ? op.page_penalty : 0));
            EXPECT_EQ(r.accesses, size_t(r.cycles));  // one bus call per cycle
            EXPECT_FALSE(r.jammed);
            if (op.length) {
                EXPECT_EQ(r.pc, 0x0200 + op.length);
            }
        }
    }
}

TEST(Cpu6502Timing, UndocumentedOpcodesAreNopsOrJam) {
    std::set<uint8_t> known(std::begin(BRANCHES), std::end(BRANCHES));
    for (const OpTiming& op : DOCUMENTED) known.insert(op.opcode);
    ASSERT_EQ(known.size(), 151u);
    for (const OpTiming& op : NOPS) {
        known.insert(op.opcode);
        for (uint8_t index : {uint8_t(0x00), uint8_t(0xFF)}) {
            SCOPED_TRACE(testing::Message() << "NOP $" << std::hex << int(op.opcode));
            const OneStep r = run_opcode(op.opcode, index);
            EXPECT_EQ(r.cycles, op.cycles + (index ? op.page_penalty : 0));
            EXPECT_EQ(r.accesses, size_t(r.cycles));
            EXPECT_EQ(r.pc, 0x0200 + op.length);
            EXPECT_FALSE(r.jammed);
        }
    }
    int jams = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        if (known.count(uint8_t(opcode))) continue;
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << opcode);
        const OneStep r = run_opcode(uint8_t(opcode), 0);
        EXPECT_TRUE(r.jammed);
        EXPECT_EQ(r.cycles, 1);
        ++jams;
    }
    EXPECT_EQ(jams, 256 - 151 - 27);
}

TEST(Cpu6502Timing, JamKeepsTheBusTickingUntilReset) {
    Machine m;
    m.load(0x0200, {KIL});
    m.poke16(0xFFFE, 0x0400);
    m.cpu.p = U;
    m.cpu.set_irq(true);  // taken before the KIL opcode...
    EXPECT_EQ(m.cpu.step(), 7);
    m.cpu.p = U;          // ...and, from the handler, ignored once jammed
    m.load(0x0400, {KIL});
    EXPECT_EQ(m.cpu.step(), 1);
    ASSERT_TRUE(m.cpu.jammed());
    m.bus.log.clear();
    EXPECT_EQ(m.cpu.step(), 1);
    EXPECT_EQ(m.cpu.step(), 1);
    EXPECT_EQ(m.bus.trace(), "RFFFF RFFFF");
    m.cpu.reset();
    EXPECT_FALSE(m.cpu.jammed());
    EXPECT_EQ(m.cpu.pc, 0x0200);
}

TEST(Cpu6502Timing, ResetSequence) {
    TestBus bus;
    Cpu6502 cpu(bus);
    bus.mem[0xFFFC] = 0x34;
    bus.mem[0xFFFD] = 0x12;
    cpu.pc = 0x0300;
    cpu.s = 0x00;
    cpu.reset();
    EXPECT_EQ(bus.trace(), "R0300 R0300 R0100 R01FF R01FE RFFFC RFFFD");
    EXPECT_EQ(cpu.cycles(), 7u);
    EXPECT_EQ(cpu.pc, 0x1234);
    EXPECT_EQ(cpu.s, 0xFD);
    EXPECT_TRUE(cpu.p & I);
}

TEST(Cpu6502Timing, Branches) {
    // opcode, the flag it tests, and the flag value that takes it
    struct Condition {
        uint8_t opcode, flag;
        bool when_set;
    };
    const Condition conditions[] = {{0x10, N, false}, {0x30, N, true}, {0x50, V, false},
                                    {0x70, V, true},  {0x90, C, false}, {0xB0, C, true},
                                    {0xD0, Z, false}, {0xF0, Z, true}};
    for (const Condition& c : conditions) {
        for (bool set : {false, true}) {
            SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << int(c.opcode) << " set "
                                            << set);
            Machine m;
            m.load(0x0200, {c.opcode, 0x10});
            m.cpu.p = uint8_t(U | (set ? c.flag : 0));
            const bool taken = set == c.when_set;
            EXPECT_EQ(m.cpu.step(), taken ? 3 : 2);
            EXPECT_EQ(m.cpu.pc, taken ? 0x0212 : 0x0202);
        }
    }

    // Page crossing: the extra cycle reads the target's low byte in the old page.
    struct Jump {
        uint16_t org;
        uint8_t offset;
        int cycles;
        uint16_t target;
        const char* trace;
    };
    const Jump jumps[] = {
        {0x0200, 0x10, 3, 0x0212, "R0200 R0201 R0202"},
        {0x0200, 0xFE, 3, 0x0200, "R0200 R0201 R0202"},  // a branch to itself
        {0x02F0, 0x20, 4, 0x0312, "R02F0 R02F1 R02F2 R0212"},
        {0x0200, 0xF0, 4, 0x01F2, "R0200 R0201 R0202 R02F2"},
        {0x02FD, 0x01, 4, 0x0300, "R02FD R02FE R02FF R0200"},
    };
    for (const Jump& j : jumps) {
        SCOPED_TRACE(j.trace);
        Machine m(j.org);
        m.load(j.org, {0xD0, j.offset});
        m.cpu.p = U;
        EXPECT_EQ(m.cpu.step(), j.cycles);
        EXPECT_EQ(m.cpu.pc, j.target);
        EXPECT_EQ(m.bus.trace(), j.trace);
    }
}

TEST(Cpu6502Timing, AccessSequences) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> code;  // at $0200
        void (*setup)(Machine&);
        uint16_t pc;
        const char* trace;
    };
    const Case cases[] = {
        {"LDA abs,X across a page", {0xBD, 0xF0, 0x12}, [](Machine& m) { m.cpu.x = 0x20; },
         0x0203, "R0200 R0201 R0202 R1210 R1310"},
        {"LDA abs,X in the page", {0xBD, 0x00, 0x12}, [](Machine& m) { m.cpu.x = 0x05; },
         0x0203, "R0200 R0201 R0202 R1205"},
        {"STA abs,Y in the page", {0x99, 0x00, 0x12},
         [](Machine& m) { m.cpu.y = 0x05; m.cpu.a = 0x77; },
         0x0203, "R0200 R0201 R0202 R1205 W1205=77"},
        {"LDA (zp),Y across a page", {0xB1, 0x80},
         [](Machine& m) { m.load(0x80, {0xF0, 0x10}); m.cpu.y = 0x20; },
         0x0202, "R0200 R0201 R0080 R0081 R1010 R1110"},
        {"STA (zp),Y in the page", {0x91, 0x80},
         [](Machine& m) { m.load(0x80, {0x00, 0x10}); m.cpu.y = 0x20; m.cpu.a = 0x66; },
         0x0202, "R0200 R0201 R0080 R0081 R1020 W1020=66"},
        {"(zp,X) wraps in page 0", {0x81, 0xFE},
         [](Machine& m) { m.load(0xFF, {0x34}); m.load(0x00, {0x12}); m.cpu.x = 0x01; m.cpu.a = 0x55; },
         0x0202, "R0200 R0201 R00FE R00FF R0000 W1234=55"},
        {"LDA zp,X wraps in page 0", {0xB5, 0xF0}, [](Machine& m) { m.cpu.x = 0x20; },
         0x0202, "R0200 R0201 R00F0 R0010"},
        {"INC abs", {0xEE, 0x34, 0x12}, [](Machine& m) { m.load(0x1234, {0x41}); },
         0x0203, "R0200 R0201 R0202 R1234 W1234=41 W1234=42"},
        {"ASL abs,X across a page", {0x1E, 0xF0, 0x12},
         [](Machine& m) { m.cpu.x = 0x20; m.load(0x1310, {0x81}); },
         0x0203, "R0200 R0201 R0202 R1210 R1310 W1310=81 W1310=02"},
        {"DEC zp,X", {0xD6, 0x10}, [](Machine& m) { m.cpu.x = 0x01; },
         0x0202, "R0200 R0201 R0010 R0011 W0011=00 W0011=FF"},
        {"ASL A", {0x0A}, [](Machine&) {}, 0x0201, "R0200 R0201"},
        {"JSR", {0x20, 0x34, 0x12}, [](Machine& m) { m.cpu.s = 0xFF; },
         0x1234, "R0200 R0201 R01FF W01FF=02 W01FE=02 R0202"},
        {"RTS", {0x60}, [](Machine& m) { m.cpu.s = 0xFD; m.load(0x01FE, {0x33, 0x12}); },
         0x1234, "R0200 R0201 R01FD R01FE R01FF R1233"},
        {"RTI", {0x40}, [](Machine& m) { m.cpu.s = 0xFC; m.load(0x01FD, {U, 0x34, 0x12}); },
         0x1234, "R0200 R0201 R01FC R01FD R01FE R01FF"},
        {"BRK", {0x00}, [](Machine& m) { m.cpu.s = 0xFF; m.cpu.p = U | C; m.poke16(0xFFFE, 0x1234); },
         0x1234, "R0200 R0201 W01FF=02 W01FE=02 W01FD=31 RFFFE RFFFF"},
        {"PHA", {0x48}, [](Machine& m) { m.cpu.s = 0xFF; m.cpu.a = 0xAB; },
         0x0201, "R0200 R0201 W01FF=AB"},
        {"PHP pushes B", {0x08}, [](Machine& m) { m.cpu.s = 0xFF; m.cpu.p = U | N; },
         0x0201, "R0200 R0201 W01FF=B0"},
        {"PLA", {0x68}, [](Machine& m) { m.cpu.s = 0xFE; },
         0x0201, "R0200 R0201 R01FE R01FF"},
        {"JMP (ind) keeps the pointer's page", {0x6C, 0xFF, 0x10},
         [](Machine& m) { m.load(0x10FF, {0x34}); m.load(0x1000, {0x12}); },
         0x1234, "R0200 R0201 R0202 R10FF R1000"},
        {"NOP abs,X across a page", {0x1C, 0xF0, 0x12}, [](Machine& m) { m.cpu.x = 0x20; },
         0x0203, "R0200 R0201 R0202 R1210 R1310"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.load(0x0200, c.code);
        c.setup(m);
        m.cpu.step();
        EXPECT_EQ(m.bus.trace(), c.trace);
        EXPECT_EQ(m.cpu.pc, c.pc);
    }
}

TEST(Cpu6502Stack, WrapsInPageOne) {
    Machine m;
    m.load(0x0200, {0x48, 0x68, 0x20, 0x34, 0x12});
    m.load(0x1234, {0x60});
    m.cpu.s = 0x00;
    m.cpu.a = 0xAB;
    m.cpu.step();  // PHA at S = $00
    EXPECT_EQ(m.cpu.s, 0xFF);
    m.cpu.a = 0;
    m.cpu.step();  // PLA back from $0100
    EXPECT_EQ(m.cpu.a, 0xAB);
    EXPECT_EQ(m.cpu.s, 0x00);
    m.cpu.step();  // JSR: high byte at $0100, low byte at $01FF
    EXPECT_EQ(m.cpu.s, 0xFE);
    m.cpu.step();  // RTS
    EXPECT_EQ(m.cpu.pc, 0x0205);
    EXPECT_EQ(m.cpu.s, 0x00);
    EXPECT_EQ(m.bus.trace(),
              "R0200 R0201 W0100=AB "
              "R0201 R0202 R01FF R0100 "
              "R0202 R0203 R0100 W0100=02 W01FF=04 R0204 "
              "R1234 R1235 R01FE R01FF R0100 R0204");
}

TEST(Cpu6502Flags, AddAndSubtract) {
    struct Case {
        uint8_t opcode;  // ADC # or SBC #
        bool decimal, carry;
        uint8_t a, operand, result, flags;  // flags: N, V, Z, C after
    };
    const uint8_t ADC = 0x69, SBC = 0xE9;
    const Case cases[] = {
        {ADC, false, false, 0x50, 0x50, 0xA0, N | V},
        {ADC, false, false, 0xFF, 0x01, 0x00, Z | C},
        {ADC, false, true, 0x7F, 0x00, 0x80, N | V},
        {ADC, false, false, 0xD0, 0x90, 0x60, V | C},
        {ADC, false, true, 0x01, 0x01, 0x03, 0},
        {SBC, false, true, 0x50, 0xF0, 0x60, 0},
        {SBC, false, true, 0x50, 0xB0, 0xA0, N | V},
        {SBC, false, true, 0x00, 0x01, 0xFF, N},
        {SBC, false, true, 0x05, 0x05, 0x00, Z | C},
        {SBC, false, false, 0x05, 0x04, 0x00, Z | C},
        {SBC, false, true, 0x80, 0x01, 0x7F, V | C},
        // Decimal: on the NMOS chip Z follows the binary sum, N and V the sum before the
        // high digit's adjustment; SBC's flags are all binary.
        {ADC, true, false, 0x12, 0x34, 0x46, 0},
        {ADC, true, true, 0x58, 0x46, 0x05, N | V | C},
        {ADC, true, false, 0x99, 0x01, 0x00, N | C},
        {ADC, true, false, 0x81, 0x92, 0x73, V | C},
        {ADC, true, false, 0x09, 0x01, 0x10, 0},
        {ADC, true, false, 0x50, 0x50, 0x00, N | V | C},
        {SBC, true, true, 0x00, 0x01, 0x99, N},
        {SBC, true, true, 0x46, 0x12, 0x34, C},
        {SBC, true, true, 0x40, 0x13, 0x27, C},
        {SBC, true, false, 0x32, 0x02, 0x29, C},
        {SBC, true, true, 0x21, 0x34, 0x87, N},
        {SBC, true, true, 0x10, 0x10, 0x00, Z | C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.opcode == ADC ? "ADC" : "SBC")
                                        << (c.decimal ? " decimal " : " binary ") << std::hex
                                        << int(c.a) << ", " << int(c.operand) << " carry "
                                        << c.carry);
        Machine m;
        m.load(0x0200, {c.opcode, c.operand});
        m.cpu.a = c.a;
        m.cpu.p = uint8_t(U | (c.decimal ? D : 0) | (c.carry ? C : 0));
        EXPECT_EQ(m.cpu.step(), 2);  // no extra cycle in decimal mode on the NMOS chip
        EXPECT_EQ(m.cpu.a, c.result);
        EXPECT_EQ(m.cpu.p & NVZC, c.flags);
        EXPECT_EQ(m.cpu.p & ~NVZC, U | (c.decimal ? D : 0));
    }
}

TEST(Cpu6502Flags, CompareBitShiftsAndTransfers) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> code;
        uint8_t a, x, y, s, p;      // before
        uint8_t a2, x2, y2, s2, p2;  // after
    };
    const uint8_t P0 = U;
    const Case cases[] = {
        {"CMP equal", {0xC9, 0x40}, 0x40, 0, 0, 0xFF, P0, 0x40, 0, 0, 0xFF, P0 | Z | C},
        {"CMP below", {0xC9, 0x41}, 0x40, 0, 0, 0xFF, P0, 0x40, 0, 0, 0xFF, P0 | N},
        {"CMP above", {0xC9, 0x40}, 0x41, 0, 0, 0xFF, P0, 0x41, 0, 0, 0xFF, P0 | C},
        {"CMP unsigned", {0xC9, 0x01}, 0x80, 0, 0, 0xFF, P0, 0x80, 0, 0, 0xFF, P0 | C},
        {"CPX", {0xE0, 0x80}, 0, 0x00, 0, 0xFF, P0 | C, 0, 0x00, 0, 0xFF, P0 | N},
        {"CPY keeps V", {0xC0, 0x10}, 0, 0, 0x10, 0xFF, P0 | V, 0, 0, 0x10, 0xFF, P0 | V | Z | C},
        {"BIT zero, N and V from memory", {0x24, 0x10}, 0x01, 0, 0, 0xFF, P0, 0x01, 0, 0, 0xFF,
         P0 | N | V | Z},
        {"BIT non-zero clears V", {0x24, 0x11}, 0xC0, 0, 0, 0xFF, P0 | V, 0xC0, 0, 0, 0xFF, P0 | N},
        {"ASL A", {0x0A}, 0x81, 0, 0, 0xFF, P0, 0x02, 0, 0, 0xFF, P0 | C},
        {"LSR A", {0x4A}, 0x01, 0, 0, 0xFF, P0 | N, 0x00, 0, 0, 0xFF, P0 | Z | C},
        {"ROL A", {0x2A}, 0x80, 0, 0, 0xFF, P0 | C, 0x01, 0, 0, 0xFF, P0 | C},
        {"ROR A", {0x6A}, 0x01, 0, 0, 0xFF, P0 | C, 0x80, 0, 0, 0xFF, P0 | N | C},
        {"TAX", {0xAA}, 0x80, 0, 0, 0xFF, P0, 0x80, 0x80, 0, 0xFF, P0 | N},
        {"TYA", {0x98}, 0x80, 0, 0x00, 0xFF, P0, 0x00, 0, 0x00, 0xFF, P0 | Z},
        {"TXS sets no flags", {0x9A}, 0, 0x00, 0, 0xFF, P0, 0, 0x00, 0, 0x00, P0},
        {"TSX sets flags", {0xBA}, 0, 0, 0, 0x80, P0, 0, 0x80, 0, 0x80, P0 | N},
        {"DEX wraps", {0xCA}, 0, 0x00, 0, 0xFF, P0, 0, 0xFF, 0, 0xFF, P0 | N},
        {"INY wraps", {0xC8}, 0, 0, 0xFF, 0xFF, P0, 0, 0, 0x00, 0xFF, P0 | Z},
        {"CLV", {0xB8}, 0, 0, 0, 0xFF, P0 | V | C, 0, 0, 0, 0xFF, P0 | C},
        {"SED", {0xF8}, 0, 0, 0, 0xFF, P0, 0, 0, 0, 0xFF, P0 | D},
        {"PLP drops B", {0x28}, 0, 0, 0, 0xFE, P0, 0, 0, 0, 0xFF, P0 | N | D | C},
        {"LDX zp,Y", {0xB6, 0x10}, 0, 0, 0x01, 0xFF, P0, 0, 0x9C, 0x01, 0xFF, P0 | N},
        {"LDY abs,X", {0xBC, 0x10, 0x00}, 0, 0x01, 0, 0xFF, P0, 0, 0x01, 0x9C, 0xFF, P0 | N},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.load(0x0200, c.code);
        m.load(0x0010, {0xC0, 0x9C});
        m.load(0x01FF, {N | B | D | C});
        m.cpu.a = c.a;
        m.cpu.x = c.x;
        m.cpu.y = c.y;
        m.cpu.s = c.s;
        m.cpu.p = c.p;
        m.cpu.step();
        EXPECT_EQ(m.cpu.a, c.a2);
        EXPECT_EQ(m.cpu.x, c.x2);
        EXPECT_EQ(m.cpu.y, c.y2);
        EXPECT_EQ(m.cpu.s, c.s2);
        EXPECT_EQ(m.cpu.p, c.p2);
    }
}

TEST(Cpu6502Programs, ShiftAndAddMultiply) {
    // $10 * $11 -> A:$10 (high:low), the classic 8-bit shift-and-add loop.
    const std::initializer_list<uint8_t> code = {
        0xA9, 0x00,        // LDA #0
        0xA2, 0x08,        // LDX #8
        0x46, 0x10,        // LSR $10
        0x90, 0x03,        // loop: BCC skip
        0x18,              // CLC
        0x65, 0x11,        // ADC $11
        0x6A,              // skip: ROR A
        0x66, 0x10,        // ROR $10
        0xCA,              // DEX
        0xD0, 0xF5,        // BNE loop
        KIL,
    };
    for (int i = 0; i < 40; ++i) {
        const uint8_t f1 = uint8_t(i * 37 + 3), f2 = uint8_t(i * 91 + 250);
        Machine m;
        m.load(0x0200, code);
        m.load(0x0010, {f1, f2});
        m.run_to_jam();
        EXPECT_EQ(m.cpu.a << 8 | m.bus.mem[0x10], f1 * f2) << int(f1) << " * " << int(f2);
    }
}

TEST(Cpu6502Programs, TwoPageCopy) {
    Machine m;
    m.load(0x0200, {
                       0xA0, 0x00,  // LDY #0
                       0xA2, 0x02,  // LDX #2
                       0xB1, 0xF0,  // loop: LDA ($F0),Y
                       0x91, 0xF2,  // STA ($F2),Y
                       0xC8,        // INY
                       0xD0, 0xF9,  // BNE loop
                       0xE6, 0xF1,  // INC $F1
                       0xE6, 0xF3,  // INC $F3
                       0xCA,        // DEX
                       0xD0, 0xF2,  // BNE loop
                       KIL,
                   });
    m.load(0x00F0, {0x00, 0x10, 0x00, 0x20});
    for (int i = 0; i < 512; ++i) m.bus.mem[0x1000 + i] = uint8_t(i * 7 + 1);
    // 4 + per page (256 * 16 - 1 + 15) - 1, and the KIL's opcode fetch.
    EXPECT_EQ(m.run_to_jam(), 8224u);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(m.bus.mem[0x2000 + i], uint8_t(i * 7 + 1)) << i;
    EXPECT_EQ(m.bus.mem[0x2200], 0);
}

TEST(Cpu6502Interrupts, BrkAndRtiRoundTrip) {
    Machine m;
    m.load(0x0200, {0x00, 0xEA, 0xE8, KIL});
    m.load(0x0400, {0x40});  // RTI
    m.poke16(0xFFFE, 0x0400);
    m.cpu.s = 0xFF;
    m.cpu.p = U | C | N;
    EXPECT_EQ(m.cpu.step(), 7);
    EXPECT_EQ(m.cpu.pc, 0x0400);
    EXPECT_EQ(m.cpu.p, U | C | N | I);
    EXPECT_EQ(m.peek16(0x01FE), 0x0202);  // past the padding byte
    EXPECT_EQ(m.bus.mem[0x01FD], U | B | C | N);
    EXPECT_EQ(m.cpu.step(), 6);
    EXPECT_EQ(m.cpu.pc, 0x0202);
    EXPECT_EQ(m.cpu.p, U | C | N);
    EXPECT_EQ(m.cpu.s, 0xFF);
    m.run_to_jam();
    EXPECT_EQ(m.cpu.x, 1);  // the padding byte was skipped, INX ran
}

TEST(Cpu6502Interrupts, IrqAndNmiEntry) {
    Machine m;
    m.load(0x0200, {0xEA, 0xEA, 0xEA});
    m.load(0x0400, {0xE8, 0x40});  // INX, RTI
    m.load(0x0500, {0xC8, 0x40});  // INY, RTI
    m.poke16(0xFFFE, 0x0400);
    m.poke16(0xFFFA, 0x0500);
    m.cpu.s = 0xFF;
    m.cpu.p = U | C | I;

    m.cpu.set_irq(true);  // masked: not taken
    EXPECT_EQ(m.cpu.step(), 2);
    EXPECT_EQ(m.cpu.pc, 0x0201);

    m.cpu.p = U | C;
    m.cpu.set_irq(true);
    m.bus.log.clear();
    EXPECT_EQ(m.cpu.step(), 7);
    EXPECT_EQ(m.bus.trace(), "R0201 R0201 W01FF=02 W01FE=01 W01FD=21 RFFFE RFFFF");
    EXPECT_EQ(m.cpu.pc, 0x0400);
    EXPECT_EQ(m.cpu.p, U | C | I);
    m.cpu.set_irq(false);
    EXPECT_EQ(m.cpu.step(), 2);  // the handler runs
    EXPECT_EQ(m.cpu.step(), 6);  // RTI
    EXPECT_EQ(m.cpu.pc, 0x0201);
    EXPECT_EQ(m.cpu.x, 1);

    // NMI ignores I and is served once per edge.
    m.cpu.p = U | I;
    m.cpu.nmi();
    m.bus.log.clear();
    EXPECT_EQ(m.cpu.step(), 7);
    EXPECT_EQ(m.bus.trace(), "R0201 R0201 W01FF=02 W01FE=01 W01FD=24 RFFFA RFFFB");
    EXPECT_EQ(m.cpu.step(), 2);
    EXPECT_EQ(m.cpu.step(), 6);
    EXPECT_EQ(m.cpu.pc, 0x0201);
    EXPECT_EQ(m.cpu.step(), 2);
    EXPECT_EQ(m.cpu.pc, 0x0202);
    EXPECT_EQ(m.cpu.y, 1);

    // The IRQ line is a level: held up, it enters again after every RTI.
    m.cpu.p = U;
    m.cpu.set_irq(true);
    int entries = 0;
    for (int i = 0; i < 7; ++i) entries += m.cpu.step() == 7;  // entry, INX, RTI, ...
    EXPECT_EQ(entries, 3);
    EXPECT_EQ(m.cpu.pc, 0x0400);
    EXPECT_EQ(m.cpu.x, 3);
}

TEST(Cpu6502Interrupts, RecognisedAtTheChipsCycle) {
    // The line rises during bus cycle `raise` (1 = the first cycle of the code at org);
    // `returns` is the return address that the IRQ entry pushes.
    struct Case {
        const char* name;
        uint16_t org;
        std::initializer_list<uint8_t> code;
        uint8_t p;
        int raise;
        uint16_t returns;
    };
    const uint8_t P0 = U;
    const Case cases[] = {
        {"NOP, first cycle", 0x0200, {0xEA, 0xEA, 0xEA}, P0, 1, 0x0201},
        {"NOP, last cycle: one more instruction", 0x0200, {0xEA, 0xEA, 0xEA}, P0, 2, 0x0202},
        {"second NOP, first cycle", 0x0200, {0xEA, 0xEA, 0xEA}, P0, 3, 0x0202},
        {"LDA abs, third cycle", 0x0200, {0xAD, 0x00, 0x10, 0xEA}, P0, 3, 0x0203},
        {"LDA abs, last cycle", 0x0200, {0xAD, 0x00, 0x10, 0xEA}, P0, 4, 0x0204},
        {"CLI lets one more instruction run", 0x0200, {0x58, 0xEA, 0xEA}, P0 | I, 1, 0x0202},
        {"SEI still lets it in", 0x0200, {0x78, 0xEA}, P0, 1, 0x0201},
        {"RTI unmasks at once", 0x0200, {0x40}, P0 | I, 1, 0x0300},
        {"taken branch in the page, first cycle", 0x0200, {0xD0, 0x00, 0xEA, 0xEA}, P0, 1,
         0x0202},
        {"taken branch in the page, operand cycle", 0x0200, {0xD0, 0x00, 0xEA, 0xEA}, P0, 2,
         0x0203},
        {"taken branch across a page, third cycle", 0x02FD, {0xD0, 0x01, 0xEA}, P0, 3, 0x0300},
        {"taken branch across a page, last cycle", 0x02FD, {0xD0, 0x01, 0xEA}, P0, 4, 0x0301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(c.org);
        m.load(c.org, c.code);
        m.load(0x0300, {0xEA, 0xEA});
        m.load(0x01FD, {U, 0x00, 0x03});  // what RTI pulls
        m.load(0x0400, {KIL});
        m.poke16(0xFFFE, 0x0400);
        m.cpu.s = 0xFC;
        m.cpu.p = c.p;
        m.bus.irq_cycle = m.bus.cycle + uint64_t(c.raise);
        m.run_to_jam(20);
        const uint8_t s = m.cpu.s;
        EXPECT_EQ(m.peek16(uint16_t(0x0100 | uint8_t(s + 2))), c.returns);
        EXPECT_EQ(m.cpu.pc, 0x0401);
    }

    // NMI follows the same rule.
    Machine m;
    m.load(0x0200, {0xEA, 0xEA, 0xEA});
    m.load(0x0400, {KIL});
    m.poke16(0xFFFA, 0x0400);
    m.cpu.s = 0xFF;
    m.bus.nmi_cycle = m.bus.cycle + 4;
    m.run_to_jam(20);
    EXPECT_EQ(m.peek16(0x01FE), 0x0203);
}

// The loader's own code, page 1, as it runs on the Oric.
TEST(Cpu6502Loader, UnmaskingStub) {
    const uint8_t mask = 0x5A;
    for (uint8_t page : {uint8_t(0x01), uint8_t(0x98)}) {
        SCOPED_TRACE(int(page));
        const uint16_t org = uint16_t(page << 8 | 0x2E);
        Machine m(org);
        // LDY #121; loop: LDA P:3A,Y; EOR #mask; STA P:3A,Y; DEY; BNE loop
        m.load(org, {0xA0, 0x79, 0xB9, 0x3A, page, 0x49, mask, 0x99, 0x3A, page, 0x88, 0xD0, 0xF5});
        for (int i = 0; i < 121; ++i) m.bus.mem[org + 13 + i] = uint8_t((i * 13 + 5) ^ mask);
        m.cpu.s = 0xFF;
        uint64_t cycles = 0;
        for (int i = 0; i < 1000 && m.cpu.pc != org + 13; ++i) cycles += uint64_t(m.cpu.step());
        EXPECT_EQ(m.cpu.pc, org + 13);
        // LDY, then 121 times LDA 4 + EOR 2 + STA 5 + DEY 2 + BNE 3, the last BNE not taken
        EXPECT_EQ(cycles, 2u + 121u * 16u - 1u);
        for (int i = 0; i < 121; ++i) ASSERT_EQ(m.bus.mem[org + 13 + i], uint8_t(i * 13 + 5)) << i;
        EXPECT_EQ(m.cpu.y, 0);
        EXPECT_EQ(m.bus.mem[org + 12], 0xF5);  // the stub itself is left alone
    }
}

TEST(Cpu6502Loader, PulseHandlerReadsTheTimerAtAFixedCycle) {
    // The wait loop, the ROM's RAM vector and the pulse handler; the test bus stands in for
    // the VIA: the timer reads as $7C and a read of port B lowers IRQ.
    std::set<uint64_t> delays;
    for (int raise = 30; raise < 36; ++raise) {
        SCOPED_TRACE(raise);
        Machine m;
        m.load(0x0200, {0x20, 0x4A, 0x01, KIL});       // JSR pulse sync
        m.load(0x0228, {0x4C, 0x3D, 0x01});              // JMP P:3D
        m.load(0x013D, {0xAE, 0x00, 0x03,                // LDX $0300
                        0xAE, 0x08, 0x03,                // LDX $0308
                        0x8E, 0x09, 0x03,                // STX $0309
                        0x28, 0x18, 0x08, 0x40,          // PLP CLC PHP RTI
                        0xAE, 0x00, 0x03,                // P:4A: LDX $0300
                        0x38, 0x58, 0xB0, 0xFE, 0x60});  // SEC CLI BCS * RTS
        m.poke16(0xFFFE, 0x0228);
        m.bus.mem[0x0308] = 0x7C;
        m.bus.irq_ack_address = 0x0300;
        m.cpu.s = 0xFF;
        const uint64_t start = m.bus.cycle;
        m.bus.irq_cycle = start + uint64_t(raise);
        m.run_to_jam(100);
        EXPECT_EQ(m.cpu.x, 0x7C);
        EXPECT_FALSE(m.cpu.p & C);
        EXPECT_FALSE(m.cpu.p & I);
        EXPECT_EQ(m.cpu.s, 0xFF);
        EXPECT_EQ(m.bus.mem[0x0309], 0x7C);
        const uint64_t entry = m.bus.first_access(0xFFFE, false) - 5;
        // 7 for the entry, JMP 3, LDX 4, the timer read in the last cycle of the next LDX
        EXPECT_EQ(m.bus.first_access(0x0308, false) - entry, 17u);
        EXPECT_EQ(m.bus.first_access(0x0309, true) - entry, 21u);
        delays.insert(entry - m.bus.irq_cycle);
    }
    // The 3-cycle wait loop puts the entry 3, 4 or 5 cycles after the line rises.
    EXPECT_EQ(delays, (std::set<uint64_t>{3, 4, 5}));
}

}  // namespace
