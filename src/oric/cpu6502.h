// A cycle-exact NMOS 6502 for the Oric bench: one bus call per clock cycle, dummy accesses included.
#pragma once
#include <cstdint>

namespace oric {

/// What the processor sees: one call per bus cycle.
struct Bus {
    virtual ~Bus() = default;
    /// One read cycle.
    virtual uint8_t read(uint16_t address) = 0;
    /// One write cycle.
    virtual void write(uint16_t address, uint8_t value) = 0;
    /// How many cycles from now may pass in one go (pass_quiet) while the processor only reads
    /// page (a high byte), nothing it reads changing and no interrupt line moving; none when
    /// anything but the processor ran in the last past cycles (the step that saw it ends there).
    /// None here.
    virtual uint64_t quiet_cycles(uint8_t page, uint64_t past) {
        (void)page, (void)past;
        return 0;
    }
    /// Lets n such cycles pass, n at most quiet_cycles().
    virtual void pass_quiet(uint64_t n) { (void)n; }
};

/// An NMOS 6502 that makes exactly one bus access per clock cycle, in the real chip's order, on a
/// bus of type B: Bus for any bus, or a final class derived from it whose accesses then inline.
///
/// Interrupt timing follows the chip: the lines are sampled before every bus cycle, and an
/// instruction's last sample (the one before its last cycle) decides whether NMI or IRQ is
/// taken after it. So a line raised during an instruction's last cycle waits one more
/// instruction, CLI/SEI/PLP change IRQ recognition one instruction late while RTI does so at
/// once, and a taken branch that stays in its page decides on its operand cycle. A line
/// changed from outside step() (between steps) counts as raised before the next instruction.
/// Not modelled: an NMI arriving during an IRQ or BRK entry taking over its vector (it is
/// taken after the handler's first instruction instead).
/// The status register always reads with bit 5 set and the B bit (4) clear; B exists only
/// on the stack.
template <class B>
class BasicCpu6502 {
public:
    /// Status register bits.
    static constexpr uint8_t FLAG_C = 0x01, FLAG_Z = 0x02, FLAG_I = 0x04, FLAG_D = 0x08,
                             FLAG_B = 0x10, FLAG_U = 0x20, FLAG_V = 0x40, FLAG_N = 0x80;

    /// A processor on bus; call reset() before the first step().
    explicit BasicCpu6502(B& bus) : bus_(bus) {}
    /// The RESET sequence (7 cycles): three dummy stack reads, I set, PC from $FFFC.
    void reset();
    /// Runs one instruction, or takes a pending NMI/IRQ; returns the cycles used.
    int step();
    /// IRQ line (true = asserted), level-sensitive, taken at instruction boundaries when I is clear.
    void set_irq(bool level);
    /// NMI edge: taken at the next instruction boundary.
    void nmi();
    /// Total cycles since construction.
    uint64_t cycles() const { return cycles_; }
    /// True after a KIL/JAM opcode (or any undocumented opcode other than the NOPs), until reset().
    bool jammed() const { return jammed_; }

    uint16_t pc = 0;  ///< program counter
    uint8_t a = 0;    ///< accumulator
    uint8_t x = 0;    ///< index register X
    uint8_t y = 0;    ///< index register Y
    uint8_t s = 0;    ///< stack pointer (page 1)
    uint8_t p = FLAG_U | FLAG_I;  ///< status register

private:
    /// One read cycle, after sampling the interrupt lines.
    uint8_t rd(uint16_t address);
    /// One write cycle, after sampling the interrupt lines.
    void wr(uint16_t address, uint8_t value);
    /// Fetches the byte at PC and advances PC.
    uint8_t fetch();
    /// Pushes one byte (one write cycle).
    void push(uint8_t value);
    /// Pulls one byte (one read cycle, S incremented first).
    uint8_t pull();
    /// The interrupt entry of BRK, IRQ and NMI after its first two cycles.
    void interrupt(uint16_t vector, bool brk);
    /// Whether an interrupt would be recognised with the lines and I as they are now.
    bool interrupt_wanted() const;

    /// Effective address of zp.
    uint16_t ea_zp();
    /// Effective address of zp,X or zp,Y, after the dummy read of the unindexed address.
    uint16_t ea_zp_indexed(uint8_t index);
    /// Effective address of abs.
    uint16_t ea_abs();
    /// Effective address of abs,X or abs,Y; always_fix: the dummy read happens even without a carry.
    uint16_t ea_abs_indexed(uint8_t index, bool always_fix);
    /// Effective address of (zp,X).
    uint16_t ea_ind_x();
    /// Effective address of (zp),Y; always_fix as for ea_abs_indexed.
    uint16_t ea_ind_y(bool always_fix);

    /// Sets N and Z from value and returns it.
    uint8_t nz(uint8_t value);
    /// ADC with binary and NMOS decimal behaviour.
    void adc(uint8_t value);
    /// SBC with binary and NMOS decimal behaviour.
    void sbc(uint8_t value);
    /// CMP, CPX, CPY.
    void compare(uint8_t reg, uint8_t value);
    /// BIT.
    void bit(uint8_t value);
    uint8_t asl(uint8_t value);  ///< ASL of one value, setting C, N, Z
    uint8_t lsr(uint8_t value);  ///< LSR of one value, setting C, N, Z
    uint8_t rol(uint8_t value);  ///< ROL of one value, setting C, N, Z
    uint8_t ror(uint8_t value);  ///< ROR of one value, setting C, N, Z
    /// Read-modify-write at address: read, write the old value back, write the new one.
    template <uint8_t (BasicCpu6502::*Op)(uint8_t)>
    void rmw(uint16_t address);
    uint8_t inc(uint8_t value) { return nz(uint8_t(value + 1)); }  ///< INC of one value
    uint8_t dec(uint8_t value) { return nz(uint8_t(value - 1)); }  ///< DEC of one value
    /// A conditional branch: 2 cycles, 3 when taken, 4 when taken into another page. A branch
    /// taken to itself loops until an interrupt: its iterations before the bus's next event
    /// pass in one go.
    void branch(bool taken);
    /// Runs the instruction of opcode, already fetched.
    void execute(uint8_t opcode);
    /// An implied-mode instruction's second cycle: a read of the byte after the opcode.
    void dummy_next();

    B& bus_;
    uint64_t cycles_ = 0;
    bool irq_ = false;          // the IRQ line as last set
    bool nmi_latched_ = false;  // an NMI edge not yet served
    bool sampled_ = false;      // interrupt wanted, as sampled before the latest bus cycle
    bool due_ = false;          // an interrupt is to be taken before the next instruction
    bool in_step_ = false;      // inside step() or reset(): line changes come from bus cycles
    bool jammed_ = false;
};

/// The processor on any bus.
using Cpu6502 = BasicCpu6502<Bus>;
extern template class BasicCpu6502<Bus>;

}  // namespace oric
