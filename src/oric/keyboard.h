// The Oric keyboard: an 8x8 matrix read through the AY-3-8912's port A and the VIA's PB3.
#pragma once
#include <array>
#include <cstdint>

namespace oric {

/// A key of the matrix: its column (bit of the AY's port A) and its row (VIA PB0-PB2).
struct Key {
    uint8_t column = 0;  ///< 0 to 7
    uint8_t row = 0;     ///< 0 to 7
};

/// The left SHIFT key.
constexpr Key KEY_LEFT_SHIFT{4, 4};

/// The AY's register file as far as the keyboard needs it, and the keys held down.
///
/// The VIA drives the AY's data bus from port A and its BDIR/BC1 inputs from CB2/CA2:
/// both high latch a register number, BDIR alone writes the latched register. A column is
/// selected by a 0 in AY register 14 (with port A set as output in register 7), a row by
/// PB0-PB2, and PB3 reads 1 when a held key sits at a selected column and the row.
class Keyboard {
public:
    /// One look at the AY's bus lines as the VIA drives them.
    void bus(bool bdir, bool bc1, uint8_t data) {
        if (bdir && bc1) {
            latch_ = data < 16 ? data : 0xFF;
        } else if (bdir && latch_ != 0xFF) {
            registers_[latch_] = data;
        }
    }
    /// The level PB3 reads with row selected on PB0-PB2.
    bool sense(uint8_t row) const {
        uint8_t columns = (registers_[7] & 0x40) ? uint8_t(~registers_[14]) : 0;
        return (held_[row & 7] & columns) != 0;
    }
    /// Holds a key down.
    void press(Key key) { held_[key.row & 7] |= uint8_t(1u << (key.column & 7)); }
    /// Lets every key go.
    void release_all() { held_.fill(0); }
    /// An AY register as last written.
    uint8_t ay_register(int index) const { return registers_[index & 15]; }

    /// The key that types c (upper-case letters, digits, space, punctuation, '\r' for RETURN),
    /// and whether SHIFT goes with it; false when the keyboard has no such key.
    static bool key_for(char c, Key& key, bool& shift);

private:
    std::array<uint8_t, 16> registers_{};
    uint8_t latch_ = 0xFF;
    std::array<uint8_t, 8> held_{};  // per row, a bit per column
};

}  // namespace oric
