// Addresses in the two Oric ROMs that the bench watches or stands in for.
#pragma once
#include <cstdint>
#include <vector>

#include "oric/oric_machine.h"

namespace oric {

/// What the bench needs to know of one ROM version.
struct RomFacts {
    uint16_t tape_setup;      ///< the tape set-up routine the loader calls
    uint16_t handover;        ///< where the load of a file ends, the loader's closing jump
    uint16_t get_key;         ///< the routine the line editor calls while it waits for a key
    uint16_t editor_return;   ///< what the line editor's call to it leaves on the stack (its JSR's last byte)
    uint16_t irq_ram_vector;  ///< the RAM JMP that the IRQ vector leads to
    uint16_t header_start;    ///< at handover: start address (low, high), then end, auto-run, type
    uint16_t error_flag;      ///< the byte the tape routine sets on a parity or start-bit error; 0: none kept
    std::vector<uint16_t> other_calls;  ///< the further routines the loader calls, returning at once
    uint16_t name_read = 0;   ///< at handover: the name read off the tape, up to a 0
};

/// The facts of a version.
const RomFacts& rom_facts(RomVersion version);

/// The version of a ROM image, told apart by its byte at $C076 (0 in ROM 1.0).
RomVersion rom_version_of(const std::vector<uint8_t>& rom);

/// BASIC's text pointer (CHRGET's operand) in page 0: inside a program while it runs.
constexpr uint16_t BASIC_TEXT_POINTER = 0x00E9;

}  // namespace oric
