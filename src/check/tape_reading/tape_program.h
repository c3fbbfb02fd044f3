// One program as a tape reader finds it, whatever the format: its header, name and bytes, how
// sure each byte is, and where it lies in the recording.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "oric/tap_programs.h"

/// The formats a tape can carry.
enum class tape_format {
    own,       ///< the converter's: a ROM-format first loader stage, then the loader's fast format
    rom_fast,  ///< the ROM's fast format, written by CSAVE and read by CLOAD""
    rom_slow,  ///< the ROM's slow format, written by CSAVE ,S and read by CLOAD"",S
};

/// How sure a byte's reading is, from the least doubt to the worst; the worst found is kept.
enum class byte_doubt : uint8_t {
    none,       ///< read right at every phase, parity good
    phase,      ///< a period of it lies where the ROM reads it either way, by the processor's phase
    odd_period, ///< a period of it lies far from every length the format writes: the signal is damaged
    parity,     ///< its parity bit disagrees with its bits
    start_bit,  ///< its start bit was misread (the ROM keeps the byte before)
    lost,       ///< bytes went missing before it (a dropout): it may lie at another address
    missing,    ///< the recording ends, or the reading stopped, before it
    takes,      ///< the takes of the tape read it differently, none of them surely
};

/// The command a program in this format is loaded with.
inline const char* load_command(tape_format f) { return f == tape_format::rom_slow ? "CLOAD\"\",S" : "CLOAD\"\""; }

/// One program read off a tape.
struct program_reading {
    tape_format format = tape_format::rom_fast;  ///< what carried it
    bool header_read = false;                    ///< its 9 header bytes were read
    std::array<unsigned char, 9> header{};       ///< as sent: two bytes, type, auto-run, end and start high first, one
    std::vector<unsigned char> name;             ///< without its 0
    std::vector<unsigned char> data;             ///< one per declared byte (0 where missing)
    std::vector<byte_doubt> doubts;              ///< per byte of data
    std::vector<bool> displaced;                 ///< per byte of data: read surely after a dropout, so perhaps at another address
    std::vector<size_t> byte_samples;            ///< per byte of data read: the sample of its start bit
    double typical_one_us = 0;                   ///< the median period of its 1s as measured (0: none read)
    byte_doubt header_doubt = byte_doubt::none;  ///< the worst doubt over the header and the name
    size_t first_sample = 0;                     ///< where its first sync byte starts
    int sync_bytes = 0;                          ///< sync bytes read from the sync found to its $24
    size_t sure_sync_sample = 0;                 ///< where the last run of sync bytes read surely, up to the $24, starts
    size_t dollar_sample = 0;                    ///< where the $24 after the sync starts (0: not read)
    size_t data_sample = 0;                      ///< where its first data byte starts
    size_t end_sample = 0;                       ///< one past its last sample read
    bool whole = false;                          ///< every declared byte was read (doubtful or not)
    std::string error;                           ///< where the reading stopped short, when it did
    size_t error_sample = 0;                     ///< the sample of that
    int own_block = -1;                          ///< for the converter's format: its index among the blocks read
    bool upside_down = false;                    ///< read from the falling edges: the ROM, which times from the rising ones, misses it

    /// First address.
    int start() const { return header[6] << 8 | header[7]; }
    /// Last address, as declared.
    int end() const { return header[4] << 8 | header[5]; }
    /// Bytes the addresses declare (below 1 when they are reversed).
    int declared() const { return end() - start() + 1; }
    /// Machine code, not BASIC.
    bool machine_code() const { return header[2] & 0x80; }
    /// Starts itself.
    bool autorun() const { return header[3] != 0; }
    /// Bytes with a doubt.
    size_t doubtful() const;
    /// The program, as a TAP file holds it.
    oric::TapProgram program() const;
};

/// The words for a doubt, for the reports: "parity error", "misread start bit", ...
const char* doubt_words(byte_doubt d);
