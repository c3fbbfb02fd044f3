#include "oric/cpu6502.h"

#include "oric/oric_machine.h"

namespace oric {

namespace {

constexpr uint16_t STACK = 0x0100;
constexpr uint16_t NMI_VECTOR = 0xFFFA;
constexpr uint16_t RESET_VECTOR = 0xFFFC;
constexpr uint16_t IRQ_VECTOR = 0xFFFE;

// Binary a + m + C with C, Z, V, N set in p; the flags that SBC keeps in decimal mode too.
uint8_t add_binary(uint8_t a, uint8_t m, uint8_t& p) {
    const unsigned sum = unsigned(a) + m + (p & Cpu6502::FLAG_C);
    const uint8_t r = uint8_t(sum);
    p &= uint8_t(~(Cpu6502::FLAG_C | Cpu6502::FLAG_Z | Cpu6502::FLAG_V | Cpu6502::FLAG_N));
    if (sum > 0xFF) p |= Cpu6502::FLAG_C;
    if (r == 0) p |= Cpu6502::FLAG_Z;
    if (~(a ^ m) & (a ^ r) & 0x80) p |= Cpu6502::FLAG_V;
    p |= r & Cpu6502::FLAG_N;
    return r;
}

}  // namespace

template <class B>
inline bool BasicCpu6502<B>::interrupt_wanted() const { return nmi_latched_ || (irq_ && !(p & FLAG_I)); }

template <class B>
inline uint8_t BasicCpu6502<B>::rd(uint16_t address) {
    sampled_ = interrupt_wanted();
    ++cycles_;
    return bus_.read(address);
}

template <class B>
inline void BasicCpu6502<B>::wr(uint16_t address, uint8_t value) {
    sampled_ = interrupt_wanted();
    ++cycles_;
    bus_.write(address, value);
}

template <class B>
inline uint8_t BasicCpu6502<B>::fetch() { return rd(pc++); }

template <class B>
inline void BasicCpu6502<B>::push(uint8_t value) { wr(STACK | s--, value); }

template <class B>
inline uint8_t BasicCpu6502<B>::pull() { return rd(STACK | ++s); }

template <class B>
inline void BasicCpu6502<B>::dummy_next() { rd(pc); }

template <class B>
void BasicCpu6502<B>::set_irq(bool level) {
    irq_ = level;
    // Between steps nothing samples the line, so raising it counts as before the next instruction.
    if (!in_step_ && level) due_ = due_ || interrupt_wanted();
}

template <class B>
void BasicCpu6502<B>::nmi() {
    nmi_latched_ = true;
    if (!in_step_) due_ = true;
}

template <class B>
void BasicCpu6502<B>::reset() {
    in_step_ = true;
    rd(pc);
    rd(pc);
    // The chip runs the push cycles of an interrupt with writes suppressed.
    rd(STACK | s--);
    rd(STACK | s--);
    rd(STACK | s--);
    p = uint8_t((p | FLAG_I | FLAG_U) & ~FLAG_B);
    const uint8_t lo = rd(RESET_VECTOR);
    const uint8_t hi = rd(RESET_VECTOR + 1);
    pc = uint16_t(hi << 8 | lo);
    jammed_ = false;
    nmi_latched_ = false;
    due_ = false;
    in_step_ = false;
}

template <class B>
void BasicCpu6502<B>::interrupt(uint16_t vector, bool brk) {
    push(uint8_t(pc >> 8));
    push(uint8_t(pc));
    push(uint8_t(p | FLAG_U | (brk ? FLAG_B : 0)));
    p |= FLAG_I;
    const uint8_t lo = rd(vector);
    const uint8_t hi = rd(uint16_t(vector + 1));
    pc = uint16_t(hi << 8 | lo);
}

template <class B>
inline uint16_t BasicCpu6502<B>::ea_zp() { return fetch(); }

template <class B>
inline uint16_t BasicCpu6502<B>::ea_zp_indexed(uint8_t index) {
    const uint8_t base = fetch();
    rd(base);
    return uint8_t(base + index);
}

template <class B>
inline uint16_t BasicCpu6502<B>::ea_abs() {
    const uint8_t lo = fetch();
    const uint8_t hi = fetch();
    return uint16_t(hi << 8 | lo);
}

template <class B>
inline uint16_t BasicCpu6502<B>::ea_abs_indexed(uint8_t index, bool always_fix) {
    const uint16_t base = ea_abs();
    const uint16_t ea = uint16_t(base + index);
    // The chip first reads with the low byte indexed but the high byte not yet carried into.
    if (always_fix || ((base ^ ea) & 0xFF00)) rd(uint16_t((base & 0xFF00) | (ea & 0x00FF)));
    return ea;
}

template <class B>
inline uint16_t BasicCpu6502<B>::ea_ind_x() {
    const uint8_t ptr = fetch();
    rd(ptr);
    const uint8_t lo = rd(uint8_t(ptr + x));
    const uint8_t hi = rd(uint8_t(ptr + x + 1));
    return uint16_t(hi << 8 | lo);
}

template <class B>
inline uint16_t BasicCpu6502<B>::ea_ind_y(bool always_fix) {
    const uint8_t ptr = fetch();
    const uint8_t lo = rd(ptr);
    const uint8_t hi = rd(uint8_t(ptr + 1));
    const uint16_t base = uint16_t(hi << 8 | lo);
    const uint16_t ea = uint16_t(base + y);
    if (always_fix || ((base ^ ea) & 0xFF00)) rd(uint16_t((base & 0xFF00) | (ea & 0x00FF)));
    return ea;
}

template <class B>
inline uint8_t BasicCpu6502<B>::nz(uint8_t value) {
    p = uint8_t((p & ~(FLAG_N | FLAG_Z)) | (value & FLAG_N) | (value == 0 ? FLAG_Z : 0));
    return value;
}

template <class B>
void BasicCpu6502<B>::adc(uint8_t m) {
    const int c = p & FLAG_C;
    const uint8_t binary = add_binary(a, m, p);
    if (!(p & FLAG_D)) {
        a = binary;
        return;
    }
    // NMOS decimal mode: Z comes from the binary sum, N and V from the sum before the
    // high digit is adjusted, C from the adjusted sum.
    int lo = (a & 0x0F) + (m & 0x0F) + c;
    if (lo >= 0x0A) lo = ((lo + 0x06) & 0x0F) + 0x10;
    int sum = (a & 0xF0) + (m & 0xF0) + lo;
    const int signed_sum = int8_t(a & 0xF0) + int8_t(m & 0xF0) + lo;
    p &= uint8_t(~(FLAG_C | FLAG_V | FLAG_N));
    p |= uint8_t(sum & FLAG_N);
    if (signed_sum < -128 || signed_sum > 127) p |= FLAG_V;
    if (sum >= 0xA0) sum += 0x60;
    if (sum >= 0x100) p |= FLAG_C;
    a = uint8_t(sum);
}

template <class B>
void BasicCpu6502<B>::sbc(uint8_t m) {
    const int c = p & FLAG_C;
    const uint8_t binary = add_binary(a, uint8_t(~m), p);
    if (!(p & FLAG_D)) {
        a = binary;
        return;
    }
    // NMOS decimal mode: all flags are those of the binary difference; only A is adjusted.
    int lo = (a & 0x0F) - (m & 0x0F) + c - 1;
    if (lo < 0) lo = ((lo - 0x06) & 0x0F) - 0x10;
    int diff = (a & 0xF0) - (m & 0xF0) + lo;
    if (diff < 0) diff -= 0x60;
    a = uint8_t(diff);
}

template <class B>
inline void BasicCpu6502<B>::compare(uint8_t reg, uint8_t value) {
    nz(uint8_t(reg - value));
    p = uint8_t((p & ~FLAG_C) | (reg >= value ? FLAG_C : 0));
}

template <class B>
inline void BasicCpu6502<B>::bit(uint8_t value) {
    p = uint8_t((p & ~(FLAG_N | FLAG_V | FLAG_Z)) | (value & (FLAG_N | FLAG_V)) |
                ((a & value) == 0 ? FLAG_Z : 0));
}

template <class B>
uint8_t BasicCpu6502<B>::asl(uint8_t value) {
    p = uint8_t((p & ~FLAG_C) | (value >> 7));
    return nz(uint8_t(value << 1));
}

template <class B>
uint8_t BasicCpu6502<B>::lsr(uint8_t value) {
    p = uint8_t((p & ~FLAG_C) | (value & 1));
    return nz(uint8_t(value >> 1));
}

template <class B>
uint8_t BasicCpu6502<B>::rol(uint8_t value) {
    const uint8_t carry = p & FLAG_C;
    p = uint8_t((p & ~FLAG_C) | (value >> 7));
    return nz(uint8_t(value << 1 | carry));
}

template <class B>
uint8_t BasicCpu6502<B>::ror(uint8_t value) {
    const uint8_t carry = p & FLAG_C;
    p = uint8_t((p & ~FLAG_C) | (value & 1));
    return nz(uint8_t(value >> 1 | carry << 7));
}

template <class B>
template <uint8_t (BasicCpu6502<B>::*Op)(uint8_t)>
inline void BasicCpu6502<B>::rmw(uint16_t address) {
    const uint8_t value = rd(address);
    wr(address, value);  // the NMOS chip writes the unmodified value back first
    wr(address, (this->*Op)(value));
}

template <class B>
inline void BasicCpu6502<B>::branch(bool taken) {
    const int8_t offset = int8_t(fetch());
    if (!taken) return;
    const bool sampled_at_operand = sampled_;
    rd(pc);
    const uint16_t target = uint16_t(pc + offset);
    if ((target ^ pc) & 0xFF00) {
        rd(uint16_t((pc & 0xFF00) | (target & 0x00FF)));
    } else {
        // A taken branch that stays in its page does not sample again in its last cycle.
        sampled_ = sampled_at_operand;
        if (offset == -2 && !interrupt_wanted()) {
            // Each more time round reads the opcode, the operand and the byte after them, and
            // samples the lines, unchanged until the bus's next event.
            constexpr uint64_t LOOP_CYCLES = 3;
            const uint64_t more = bus_.quiet_cycles(uint8_t(target >> 8), LOOP_CYCLES) / LOOP_CYCLES;
            if (more > 0) {
                cycles_ += more * LOOP_CYCLES;
                bus_.pass_quiet(more * LOOP_CYCLES);
                sampled_ = false;
            }
        }
    }
    pc = target;
}

template <class B>
int BasicCpu6502<B>::step() {
    const uint64_t start = cycles_;
    in_step_ = true;
    if (jammed_) {
        rd(0xFFFF);
    } else if (due_) {
        rd(pc);
        rd(pc);
        const bool is_nmi = nmi_latched_;
        nmi_latched_ = false;
        interrupt(is_nmi ? NMI_VECTOR : IRQ_VECTOR, false);
        // The first instruction of the handler always runs before another interrupt.
        due_ = false;
    } else {
        execute(fetch());
        due_ = sampled_;
    }
    in_step_ = false;
    return int(cycles_ - start);
}

template <class B>
void BasicCpu6502<B>::execute(uint8_t opcode) {
    switch (opcode) {
    // Loads
    case 0xA9: a = nz(fetch()); break;
    case 0xA5: a = nz(rd(ea_zp())); break;
    case 0xB5: a = nz(rd(ea_zp_indexed(x))); break;
    case 0xAD: a = nz(rd(ea_abs())); break;
    case 0xBD: a = nz(rd(ea_abs_indexed(x, false))); break;
    case 0xB9: a = nz(rd(ea_abs_indexed(y, false))); break;
    case 0xA1: a = nz(rd(ea_ind_x())); break;
    case 0xB1: a = nz(rd(ea_ind_y(false))); break;
    case 0xA2: x = nz(fetch()); break;
    case 0xA6: x = nz(rd(ea_zp())); break;
    case 0xB6: x = nz(rd(ea_zp_indexed(y))); break;
    case 0xAE: x = nz(rd(ea_abs())); break;
    case 0xBE: x = nz(rd(ea_abs_indexed(y, false))); break;
    case 0xA0: y = nz(fetch()); break;
    case 0xA4: y = nz(rd(ea_zp())); break;
    case 0xB4: y = nz(rd(ea_zp_indexed(x))); break;
    case 0xAC: y = nz(rd(ea_abs())); break;
    case 0xBC: y = nz(rd(ea_abs_indexed(x, false))); break;

    // Stores: indexed forms always make the dummy read
    case 0x85: wr(ea_zp(), a); break;
    case 0x95: wr(ea_zp_indexed(x), a); break;
    case 0x8D: wr(ea_abs(), a); break;
    case 0x9D: wr(ea_abs_indexed(x, true), a); break;
    case 0x99: wr(ea_abs_indexed(y, true), a); break;
    case 0x81: wr(ea_ind_x(), a); break;
    case 0x91: wr(ea_ind_y(true), a); break;
    case 0x86: wr(ea_zp(), x); break;
    case 0x96: wr(ea_zp_indexed(y), x); break;
    case 0x8E: wr(ea_abs(), x); break;
    case 0x84: wr(ea_zp(), y); break;
    case 0x94: wr(ea_zp_indexed(x), y); break;
    case 0x8C: wr(ea_abs(), y); break;

    // Logic and arithmetic
    case 0x09: a = nz(a | fetch()); break;
    case 0x05: a = nz(a | rd(ea_zp())); break;
    case 0x15: a = nz(a | rd(ea_zp_indexed(x))); break;
    case 0x0D: a = nz(a | rd(ea_abs())); break;
    case 0x1D: a = nz(a | rd(ea_abs_indexed(x, false))); break;
    case 0x19: a = nz(a | rd(ea_abs_indexed(y, false))); break;
    case 0x01: a = nz(a | rd(ea_ind_x())); break;
    case 0x11: a = nz(a | rd(ea_ind_y(false))); break;
    case 0x29: a = nz(a & fetch()); break;
    case 0x25: a = nz(a & rd(ea_zp())); break;
    case 0x35: a = nz(a & rd(ea_zp_indexed(x))); break;
    case 0x2D: a = nz(a & rd(ea_abs())); break;
    case 0x3D: a = nz(a & rd(ea_abs_indexed(x, false))); break;
    case 0x39: a = nz(a & rd(ea_abs_indexed(y, false))); break;
    case 0x21: a = nz(a & rd(ea_ind_x())); break;
    case 0x31: a = nz(a & rd(ea_ind_y(false))); break;
    case 0x49: a = nz(a ^ fetch()); break;
    case 0x45: a = nz(a ^ rd(ea_zp())); break;
    case 0x55: a = nz(a ^ rd(ea_zp_indexed(x))); break;
    case 0x4D: a = nz(a ^ rd(ea_abs())); break;
    case 0x5D: a = nz(a ^ rd(ea_abs_indexed(x, false))); break;
    case 0x59: a = nz(a ^ rd(ea_abs_indexed(y, false))); break;
    case 0x41: a = nz(a ^ rd(ea_ind_x())); break;
    case 0x51: a = nz(a ^ rd(ea_ind_y(false))); break;
    case 0x69: adc(fetch()); break;
    case 0x65: adc(rd(ea_zp())); break;
    case 0x75: adc(rd(ea_zp_indexed(x))); break;
    case 0x6D: adc(rd(ea_abs())); break;
    case 0x7D: adc(rd(ea_abs_indexed(x, false))); break;
    case 0x79: adc(rd(ea_abs_indexed(y, false))); break;
    case 0x61: adc(rd(ea_ind_x())); break;
    case 0x71: adc(rd(ea_ind_y(false))); break;
    case 0xE9: sbc(fetch()); break;
    case 0xE5: sbc(rd(ea_zp())); break;
    case 0xF5: sbc(rd(ea_zp_indexed(x))); break;
    case 0xED: sbc(rd(ea_abs())); break;
    case 0xFD: sbc(rd(ea_abs_indexed(x, false))); break;
    case 0xF9: sbc(rd(ea_abs_indexed(y, false))); break;
    case 0xE1: sbc(rd(ea_ind_x())); break;
    case 0xF1: sbc(rd(ea_ind_y(false))); break;
    case 0xC9: compare(a, fetch()); break;
    case 0xC5: compare(a, rd(ea_zp())); break;
    case 0xD5: compare(a, rd(ea_zp_indexed(x))); break;
    case 0xCD: compare(a, rd(ea_abs())); break;
    case 0xDD: compare(a, rd(ea_abs_indexed(x, false))); break;
    case 0xD9: compare(a, rd(ea_abs_indexed(y, false))); break;
    case 0xC1: compare(a, rd(ea_ind_x())); break;
    case 0xD1: compare(a, rd(ea_ind_y(false))); break;
    case 0xE0: compare(x, fetch()); break;
    case 0xE4: compare(x, rd(ea_zp())); break;
    case 0xEC: compare(x, rd(ea_abs())); break;
    case 0xC0: compare(y, fetch()); break;
    case 0xC4: compare(y, rd(ea_zp())); break;
    case 0xCC: compare(y, rd(ea_abs())); break;
    case 0x24: bit(rd(ea_zp())); break;
    case 0x2C: bit(rd(ea_abs())); break;

    // Read-modify-write
    case 0x0A: dummy_next(); a = asl(a); break;
    case 0x06: rmw<&BasicCpu6502::asl>(ea_zp()); break;
    case 0x16: rmw<&BasicCpu6502::asl>(ea_zp_indexed(x)); break;
    case 0x0E: rmw<&BasicCpu6502::asl>(ea_abs()); break;
    case 0x1E: rmw<&BasicCpu6502::asl>(ea_abs_indexed(x, true)); break;
    case 0x4A: dummy_next(); a = lsr(a); break;
    case 0x46: rmw<&BasicCpu6502::lsr>(ea_zp()); break;
    case 0x56: rmw<&BasicCpu6502::lsr>(ea_zp_indexed(x)); break;
    case 0x4E: rmw<&BasicCpu6502::lsr>(ea_abs()); break;
    case 0x5E: rmw<&BasicCpu6502::lsr>(ea_abs_indexed(x, true)); break;
    case 0x2A: dummy_next(); a = rol(a); break;
    case 0x26: rmw<&BasicCpu6502::rol>(ea_zp()); break;
    case 0x36: rmw<&BasicCpu6502::rol>(ea_zp_indexed(x)); break;
    case 0x2E: rmw<&BasicCpu6502::rol>(ea_abs()); break;
    case 0x3E: rmw<&BasicCpu6502::rol>(ea_abs_indexed(x, true)); break;
    case 0x6A: dummy_next(); a = ror(a); break;
    case 0x66: rmw<&BasicCpu6502::ror>(ea_zp()); break;
    case 0x76: rmw<&BasicCpu6502::ror>(ea_zp_indexed(x)); break;
    case 0x6E: rmw<&BasicCpu6502::ror>(ea_abs()); break;
    case 0x7E: rmw<&BasicCpu6502::ror>(ea_abs_indexed(x, true)); break;
    case 0xE6: rmw<&BasicCpu6502::inc>(ea_zp()); break;
    case 0xF6: rmw<&BasicCpu6502::inc>(ea_zp_indexed(x)); break;
    case 0xEE: rmw<&BasicCpu6502::inc>(ea_abs()); break;
    case 0xFE: rmw<&BasicCpu6502::inc>(ea_abs_indexed(x, true)); break;
    case 0xC6: rmw<&BasicCpu6502::dec>(ea_zp()); break;
    case 0xD6: rmw<&BasicCpu6502::dec>(ea_zp_indexed(x)); break;
    case 0xCE: rmw<&BasicCpu6502::dec>(ea_abs()); break;
    case 0xDE: rmw<&BasicCpu6502::dec>(ea_abs_indexed(x, true)); break;

    // Register transfers, increments and flags: 2 cycles, the second a read of the next byte
    case 0xAA: dummy_next(); x = nz(a); break;
    case 0xA8: dummy_next(); y = nz(a); break;
    case 0xBA: dummy_next(); x = nz(s); break;
    case 0x8A: dummy_next(); a = nz(x); break;
    case 0x9A: dummy_next(); s = x; break;
    case 0x98: dummy_next(); a = nz(y); break;
    case 0xE8: dummy_next(); x = nz(uint8_t(x + 1)); break;
    case 0xC8: dummy_next(); y = nz(uint8_t(y + 1)); break;
    case 0xCA: dummy_next(); x = nz(uint8_t(x - 1)); break;
    case 0x88: dummy_next(); y = nz(uint8_t(y - 1)); break;
    case 0x18: dummy_next(); p &= uint8_t(~FLAG_C); break;
    case 0x38: dummy_next(); p |= FLAG_C; break;
    case 0x58: dummy_next(); p &= uint8_t(~FLAG_I); break;
    case 0x78: dummy_next(); p |= FLAG_I; break;
    case 0xB8: dummy_next(); p &= uint8_t(~FLAG_V); break;
    case 0xD8: dummy_next(); p &= uint8_t(~FLAG_D); break;
    case 0xF8: dummy_next(); p |= FLAG_D; break;
    case 0xEA: dummy_next(); break;

    // Branches
    case 0x10: branch(!(p & FLAG_N)); break;
    case 0x30: branch(p & FLAG_N); break;
    case 0x50: branch(!(p & FLAG_V)); break;
    case 0x70: branch(p & FLAG_V); break;
    case 0x90: branch(!(p & FLAG_C)); break;
    case 0xB0: branch(p & FLAG_C); break;
    case 0xD0: branch(!(p & FLAG_Z)); break;
    case 0xF0: branch(p & FLAG_Z); break;

    // Jumps, calls, stack
    case 0x4C: pc = ea_abs(); break;
    case 0x6C: {
        const uint16_t ptr = ea_abs();
        const uint8_t lo = rd(ptr);
        // The high byte comes from the same page: JMP ($10FF) reads $10FF and $1000.
        const uint8_t hi = rd(uint16_t((ptr & 0xFF00) | ((ptr + 1) & 0x00FF)));
        pc = uint16_t(hi << 8 | lo);
        break;
    }
    case 0x20: {
        const uint8_t lo = fetch();
        rd(STACK | s);
        push(uint8_t(pc >> 8));
        push(uint8_t(pc));
        const uint8_t hi = rd(pc);
        pc = uint16_t(hi << 8 | lo);
        break;
    }
    case 0x60: {
        dummy_next();
        rd(STACK | s);
        const uint8_t lo = pull();
        const uint8_t hi = pull();
        pc = uint16_t(hi << 8 | lo);
        rd(pc++);
        break;
    }
    case 0x40: {
        dummy_next();
        rd(STACK | s);
        p = uint8_t((pull() | FLAG_U) & ~FLAG_B);
        const uint8_t lo = pull();
        const uint8_t hi = pull();
        pc = uint16_t(hi << 8 | lo);
        break;
    }
    case 0x00:
        fetch();  // the padding byte: BRK returns past it
        interrupt(IRQ_VECTOR, true);
        break;
    case 0x48: dummy_next(); push(a); break;
    case 0x08: dummy_next(); push(uint8_t(p | FLAG_B | FLAG_U)); break;
    case 0x68: dummy_next(); rd(STACK | s); a = nz(pull()); break;
    case 0x28: dummy_next(); rd(STACK | s); p = uint8_t((pull() | FLAG_U) & ~FLAG_B); break;

    // Undocumented NOPs, with their sizes and cycles
    case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: dummy_next(); break;
    case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: fetch(); break;
    case 0x04: case 0x44: case 0x64: rd(ea_zp()); break;
    case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: rd(ea_zp_indexed(x)); break;
    case 0x0C: rd(ea_abs()); break;
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC:
        rd(ea_abs_indexed(x, false));
        break;

    // KIL and every other undocumented opcode: neither the ROM nor the loader uses them
    default: jammed_ = true; break;
    }
}

template class BasicCpu6502<Bus>;
template class BasicCpu6502<OricMachine>;

}  // namespace oric
