// One interface for reading every tape format: each reader finds the programs of its format in
// the periods and silences of a stretch of recording, in tape order.
#pragma once
#include <cstddef>
#include <vector>

#include "check/tape_reading/own_blocks.h"
#include "check/tape_reading/tape_program.h"
#include "check/tape_reading/wav_decoder.h"

/// What every reader is told about the stretch it reads.
struct reading_context {
    size_t samples = 0;   ///< samples of the stretch
    int rate = 44100;     ///< Hz
    double speed = 1;     ///< the player's speed: a faster one shortens every period
    bool rom_10 = true;   ///< read as ROM 1.0 reads (its limits count)
    bool rom_11 = true;   ///< read as ROM 1.1 reads
};

/// A reader of one tape format.
class tape_format_reader {
public:
    virtual ~tape_format_reader() = default;
    /// The format it reads.
    virtual tape_format format() const = 0;
    /// Every program of its format in events, in order.
    virtual std::vector<program_reading> read(const std::vector<signal_event>& events, const reading_context& c) const = 0;
};

/// The reader of the converter's own format.
const tape_format_reader& own_format_reader();
/// The reader of the ROM's fast format.
const tape_format_reader& rom_fast_reader();
/// The reader of the ROM's slow format.
const tape_format_reader& rom_slow_reader();

/// What a tape that may mix every format holds.
struct tape_reading {
    std::vector<program_reading> programs;  ///< every program, in tape order
    std::vector<found_block> own_blocks;    ///< the converter's blocks among them, as its reader finds them
};

/// Reads a tape that may mix the formats: each reader over the whole, then the programs merged in
/// tape order; a ROM-format program that is the first loader stage of one of the converter's
/// blocks is that block's, and where two formats read the same stretch the surer reading is kept.
tape_reading read_tape(const std::vector<signal_event>& events, const reading_context& c);
/// The same with the converter's blocks read already.
tape_reading read_tape(const std::vector<signal_event>& events, const reading_context& c, std::vector<found_block> own_blocks);
