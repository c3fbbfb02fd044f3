/*
 * Keeps a 6522's ports, two timers and interrupt flags in step with a cycle count. advance() does
 * not tick cycle by cycle but jumps from one timer wrap to the next, and cycles_to_event() gives
 * the distance to the nearest one. Timeouts raise bits in ifr_, which read() and write() clear as
 * side effects of register accesses.
 */
#include "oric/via6522.h"

namespace oric {

namespace {
// CB2 and CA2 in "independent interrupt" input modes keep their flag on port accesses.
bool independent(uint8_t control) { return control == 1 || control == 3; }
}  // namespace

// With ACR bit 7 set, timer 1's level replaces bit 7 whatever the direction register says.
uint8_t Via6522::port_b_pins() const {
    uint8_t pins = uint8_t((orb_ & ddrb_) | (port_b_input & ~ddrb_));
    if (acr_ & 0x80) pins = uint8_t((pins & 0x7F) | (pb7_ ? 0x80 : 0));
    return pins;
}

// ACR bit 6 selects free run: each wrap flips PB7 and requests a reload from the latch. Otherwise
// the first wrap disarms the timer, and later wraps raise nothing until register 5 is written
// again.
void Via6522::t1_timeout() {
    if (t1_armed_) {
        ifr_ |= IRQ_T1;
        if (acr_ & 0x40) {
            pb7_ = !pb7_;
        } else {
            t1_armed_ = false;
            pb7_ = true;
        }
    }
    if (acr_ & 0x40) t1_reload_ = true;
}

void Via6522::advance(uint64_t n) {
    // Writing 2 to the counter costs one skipped cycle, then three to pass zero, so the flag rises
    // on cycle 4. In free run the reload takes a cycle too, giving a period of latch + 2, again 4.
    for (uint64_t left = n; left > 0;) {
        if (t1_skip_) {
            t1_skip_ = false;
            --left;
        } else if (t1_reload_) {
            t1_reload_ = false;
            t1c_ = t1l_;
            --left;
        } else if (const uint64_t to_wrap = uint64_t(t1c_) + 1; left < to_wrap) {
            t1c_ = uint16_t(t1c_ - left);
            left = 0;
        } else {
            left -= to_wrap;
            t1c_ = 0xFFFF;
            t1_timeout();
        }
    }
    // Timer 2 covers the same n cycles afresh. It has no reload: after a wrap it counts on from
    // 0xFFFF, disarmed.
    for (uint64_t left = n; left > 0;) {
        if (t2_skip_) {
            t2_skip_ = false;
            --left;
        } else if (const uint64_t to_wrap = uint64_t(t2c_) + 1; left < to_wrap) {
            t2c_ = uint16_t(t2c_ - left);
            left = 0;
        } else {
            left -= to_wrap;
            t2c_ = 0xFFFF;
            if (t2_armed_) {
                t2_armed_ = false;
                ifr_ |= IRQ_T2;
            }
        }
    }
}

// Timer 1 counts even when disarmed, so the result may be a wrap that raises no flag.
uint64_t Via6522::cycles_to_event() const {
    uint64_t t1 = t1_skip_ ? 1 + uint64_t(t1c_) + 1 : t1_reload_ ? 1 + uint64_t(t1l_) + 1 : uint64_t(t1c_) + 1;
    uint64_t t2 = UINT64_MAX;
    if (t2_armed_) t2 = (t2_skip_ ? 1 : 0) + uint64_t(t2c_) + 1;
    return t1 < t2 ? t1 : t2;
}

uint8_t Via6522::read(uint8_t reg) {
    switch (reg & 0x0F) {
    case 0x0: {
        ifr_ &= uint8_t(~(IRQ_CB1 | (independent(uint8_t((pcr_ >> 5) & 7)) ? 0 : IRQ_CB2)));
        // Output pins read back the output register, not the pin (PB7 under T1 excepted).
        uint8_t value = uint8_t((orb_ & ddrb_) | (port_b_input & ~ddrb_));
        if (acr_ & 0x80) value = uint8_t((value & 0x7F) | (pb7_ ? 0x80 : 0));
        return value;
    }
    case 0x1:
        ifr_ &= uint8_t(~(IRQ_CA1 | (independent(uint8_t((pcr_ >> 1) & 7)) ? 0 : IRQ_CA2)));
        return port_a_pins();
    case 0x2: return ddrb_;
    case 0x3: return ddra_;
    case 0x4: ifr_ &= uint8_t(~IRQ_T1); return uint8_t(t1c_);
    case 0x5: return uint8_t(t1c_ >> 8);
    case 0x6: return uint8_t(t1l_);
    case 0x7: return uint8_t(t1l_ >> 8);
    case 0x8: ifr_ &= uint8_t(~IRQ_T2); return uint8_t(t2c_);
    case 0x9: return uint8_t(t2c_ >> 8);
    case 0xA: ifr_ &= uint8_t(~IRQ_SR); return sr_;
    case 0xB: return acr_;
    case 0xC: return pcr_;
    case 0xD: return uint8_t(ifr_ | (irq() ? 0x80 : 0));
    case 0xE: return uint8_t(ier_ | 0x80);
    // Register 0xF gives port A without clearing the CA1 and CA2 flags, unlike register 1.
    default: return port_a_pins();
    }
}

void Via6522::write(uint8_t reg, uint8_t value) {
    switch (reg & 0x0F) {
    case 0x0:
        orb_ = value;
        ifr_ &= uint8_t(~(IRQ_CB1 | (independent(uint8_t((pcr_ >> 5) & 7)) ? 0 : IRQ_CB2)));
        break;
    case 0x1:
        ora_ = value;
        ifr_ &= uint8_t(~(IRQ_CA1 | (independent(uint8_t((pcr_ >> 1) & 7)) ? 0 : IRQ_CA2)));
        break;
    case 0x2: ddrb_ = value; break;
    case 0x3: ddra_ = value; break;
    case 0x4:
    // Only the latch changes here; the running count is untouched until register 5 or a reload
    // copies it.
    case 0x6: t1l_ = uint16_t((t1l_ & 0xFF00) | value); break;
    case 0x5:
        t1l_ = uint16_t((t1l_ & 0x00FF) | (value << 8));
        t1c_ = t1l_;
        t1_skip_ = true;
        t1_reload_ = false;
        t1_armed_ = true;
        ifr_ &= uint8_t(~IRQ_T1);
        if (acr_ & 0x80) pb7_ = false;
        break;
    case 0x7:
        t1l_ = uint16_t((t1l_ & 0x00FF) | (value << 8));
        ifr_ &= uint8_t(~IRQ_T1);
        break;
    case 0x8: t2l_low_ = value; break;
    case 0x9:
        t2c_ = uint16_t(t2l_low_ | (value << 8));
        t2_skip_ = true;
        t2_armed_ = true;
        ifr_ &= uint8_t(~IRQ_T2);
        break;
    case 0xA: sr_ = value; ifr_ &= uint8_t(~IRQ_SR); break;
    case 0xB: acr_ = value; break;
    case 0xC: pcr_ = value; break;
    // Ones clear flags: writing 0x02 drops bit 1 and keeps the others.
    case 0xD: ifr_ &= uint8_t(~value & 0x7F); break;
    case 0xE:
        // Bit 7 chooses between setting and clearing: 0x82 enables bit 1, 0x02 disables it, and
        // zero bits change nothing.
        if (value & 0x80) ier_ |= uint8_t(value & 0x7F);
        else ier_ &= uint8_t(~value);
        ier_ &= 0x7F;
        break;
    default: ora_ = value; break;
    }
}

}  // namespace oric
