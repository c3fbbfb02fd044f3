// An Oric-1 or Atmos: 6502, VIA, keyboard, 48K of RAM, a 16K ROM and the tape input.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "oric/cpu6502.h"
#include "oric/keyboard.h"
#include "oric/tape_input.h"
#include "oric/via6522.h"

namespace oric {

/// Which BASIC ROM the machine runs.
enum class RomVersion { v10, v11 };

/// Reads a 16K ROM image; empty when the file is missing or of another size.
std::vector<uint8_t> read_rom(const std::string& path);

/// The machine. Every bus cycle of the processor is one 1 MHz cycle of the VIA and the tape.
///
/// Memory: RAM at $0000-$BFFF, the VIA at $0300-$03FF (16 registers, mirrored), the ROM at
/// $C000-$FFFF (writes to it are lost). The tape drives CB1; by default it plays from the
/// moment it is inserted, with relay_gates_tape it moves only while PB6 (the relay) is 1.
class OricMachine final : public Bus {
public:
    /// A machine with rom (16384 bytes) and zeroed RAM; call cpu.reset() or set the registers.
    explicit OricMachine(const std::vector<uint8_t>& rom);

    /// One read cycle of the processor.
    uint8_t read(uint16_t address) override {
        uint8_t value;
        if (address >= 0xC000) {
            value = rom[address - 0xC000];
        } else if ((address & 0xFF00) != 0x0300) {
            value = ram[address];
        } else {
            sync();
            value = via.read(uint8_t(address & 0x0F));
            schedule();
        }
        clock();
        return value;
    }
    /// One write cycle of the processor.
    void write(uint16_t address, uint8_t value) override {
        if (address < 0xC000) {
            if ((address & 0xFF00) != 0x0300) {
                ram[address] = value;
            } else {
                sync();
                via.write(uint8_t(address & 0x0F), value);
                update_keyboard();
                schedule();
            }
        }
        clock();
    }

    /// Cycles until the VIA or the tape must next run, while the processor reads only page: none
    /// while the VIA's page is read, after they ran in the last past cycles, or unless run_quiet_loops.
    uint64_t quiet_cycles(uint8_t page, uint64_t past) override {
        const bool quiet = run_quiet_loops && page != 0x03 && synced_ + past <= cycle_ && event_ != UINT64_MAX;
        return quiet ? event_ - cycle_ - 1 : 0;
    }
    /// Lets n quiet cycles pass: the VIA and the tape catch up at the next event as ever.
    void pass_quiet(uint64_t n) override { cycle_ += n; }
    /// Lets a processor looping on one instruction run up to the next event in one go: only for a
    /// caller that reads no cycle count between the processor's steps (a step then lasts longer).
    bool run_quiet_loops = false;

    /// Puts a tape in the player (again, after seeking it); it plays at once, or when the
    /// relay closes. Not owned.
    void insert_tape(TapeTimeline* tape) {
        sync();
        tape_ = tape;
        schedule();
    }
    /// The tape in the player, or null; call sync() first for its current position.
    TapeTimeline* tape() const { return tape_; }
    /// Whether the relay (PB6) starts and stops the tape.
    bool relay_gates_tape = false;

    /// Holds the keys down (replacing those held before) and refreshes PB3.
    void hold_keys(const std::vector<Key>& keys);

    /// Cycles since the machine was made.
    uint64_t cycle() const { return cycle_; }
    /// Brings the VIA and the tape, which run lazily between events, up to the current cycle.
    void sync();

    BasicCpu6502<OricMachine> cpu;  ///< the processor, its bus accesses inlined
    Via6522 via;                    ///< the VIA at $0300
    Keyboard keyboard;              ///< the matrix and the AY's registers
    std::array<uint8_t, 0xC000> ram{};  ///< $0000-$BFFF
    std::array<uint8_t, 0x4000> rom{};  ///< $C000-$FFFF

private:
    /// Ends one bus cycle. The VIA and the tape catch up only at their next event (a timer
    /// flag, a tape edge) or at an access: the machine runs a million cycles a second.
    [[gnu::always_inline]] void clock() {
        if (++cycle_ >= event_) {
            sync();
            schedule();
        }
    }
    /// Sets the cycle of the next event from the VIA's timers and the tape's next edge.
    void schedule();
    /// Passes the VIA's IRQ output to the processor when it has changed.
    void update_irq();
    /// True while the tape moves.
    bool tape_moving() const { return tape_ && (!relay_gates_tape || (via.orb() & via.ddrb() & 0x40)); }
    /// After a VIA access: the AY's bus and the keyboard's PB3.
    void update_keyboard();

    TapeTimeline* tape_ = nullptr;
    uint64_t cycle_ = 0;
    uint64_t synced_ = 0;   // the cycle up to which the VIA and the tape have run
    uint64_t event_ = 0;    // the cycle at which they must run next
    bool irq_ = false;
};

extern template class BasicCpu6502<OricMachine>;

}  // namespace oric
