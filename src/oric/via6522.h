// The 6522 VIA at 1 MHz, advanced one clock cycle at a time by the machine.
#pragma once
#include <cstdint>

namespace oric {

/// The parts of the 6522 that the Oric's ROM and tape loaders use: ports, both timers,
/// CB1 edges, the interrupt flags and mask, and the control lines CA2/CB2 as outputs.
///
/// Timing: an access happens during a cycle, tick() ends that cycle. A write to a timer's
/// high byte loads the counter at once and the counter skips its next decrement, so a read
/// in the next cycle sees the value loaded; from then on it falls by one per cycle. T1
/// reaches $FFFF one cycle after 0, sets its flag there and, free-running, reloads from
/// its latch in the following cycle (period N + 2). T2 sets its flag at $FFFF once and
/// goes on counting down.
class Via6522 {
public:
    /// Interrupt flag bits.
    static constexpr uint8_t IRQ_CA2 = 0x01, IRQ_CA1 = 0x02, IRQ_SR = 0x04, IRQ_CB2 = 0x08,
                             IRQ_CB1 = 0x10, IRQ_T2 = 0x20, IRQ_T1 = 0x40;

    /// Reads register reg (0 to 15), with its side effects on the flags.
    uint8_t read(uint8_t reg);
    /// Writes register reg (0 to 15).
    void write(uint8_t reg, uint8_t value);

    /// Ends one clock cycle: both timers count.
    void tick() { advance(1); }
    /// Ends n clock cycles at once, exactly as n ticks would.
    void advance(uint64_t n);
    /// Cycles from now to the next tick at which a timer may raise a flag (or T1 reloads);
    /// nothing else changes the VIA on its own, so a machine may advance it in one go until then.
    uint64_t cycles_to_event() const;

    /// Drives the CB1 input; the active edge (PCR bit 4: 1 rising, 0 falling) sets its flag.
    void set_cb1(bool level) {
        if (level == cb1_) return;
        cb1_ = level;
        if (level == ((pcr_ & 0x10) != 0)) ifr_ |= IRQ_CB1;
    }

    /// True while the IRQ output is asserted.
    bool irq() const { return (ifr_ & ier_ & 0x7F) != 0; }

    /// Levels of the port B pins set as inputs (the machine's keyboard sense, for instance).
    uint8_t port_b_input = 0xFF;
    /// Levels of the port A pins set as inputs.
    uint8_t port_a_input = 0xFF;

    /// Port A as driven: output register bits where DDRA is 1, input levels elsewhere.
    uint8_t port_a_pins() const { return uint8_t((ora_ & ddra_) | (port_a_input & ~ddra_)); }
    /// Port B as driven, PB7 from timer 1 when ACR bit 7 asks for it.
    uint8_t port_b_pins() const;
    /// CA2 as an output: high unless the PCR sets it to manual low (input modes read high).
    bool ca2_high() const { return ((pcr_ >> 1) & 7) != 6; }
    /// CB2 as an output, likewise.
    bool cb2_high() const { return ((pcr_ >> 5) & 7) != 6; }

    /// Timer 2's counter as it stands (for tests).
    uint16_t t2_counter() const { return t2c_; }
    /// Timer 1's counter as it stands (for tests).
    uint16_t t1_counter() const { return t1c_; }
    /// The interrupt flags without bit 7.
    uint8_t flags() const { return ifr_; }
    /// The peripheral control register.
    uint8_t pcr() const { return pcr_; }
    /// The data direction register of port B.
    uint8_t ddrb() const { return ddrb_; }
    /// The output register of port B.
    uint8_t orb() const { return orb_; }

private:
    /// T1 has passed 0: flag, PB7 and the free-running reload.
    void t1_timeout();

    // Registers, timer state (a skip is the cycle after a load), PB7 and CB1 as last driven.
    uint8_t ora_ = 0, orb_ = 0, ddra_ = 0, ddrb_ = 0;
    uint8_t acr_ = 0, pcr_ = 0, ifr_ = 0, ier_ = 0, sr_ = 0;
    uint16_t t1c_ = 0xFFFF, t1l_ = 0xFFFF, t2c_ = 0xFFFF;
    uint8_t t2l_low_ = 0xFF;
    bool t1_skip_ = false, t1_reload_ = false, t1_armed_ = false;
    bool t2_skip_ = false, t2_armed_ = false;
    bool pb7_ = true;
    bool cb1_ = false;
};

}  // namespace oric
