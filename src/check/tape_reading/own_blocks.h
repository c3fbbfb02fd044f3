// The converter's own program blocks as the Oric's input hands them on: each read as far as it
// goes, as a ROM of given limits reads its first stage and the loader's classes the rest.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "check/tape_reading/period_classes.h"
#include "check/tape_reading/tape_program.h"
#include "check/tape_reading/wav_decoder.h"
#include "oric/tap_programs.h"

/// One block of a recording as the checker finds it, whether or not its program could be read.
struct found_block {
    decoded_block block;       ///< as far as it was read
    bool stage_read = false;   ///< its first loader stage was read whole, as the ROM reads it
    bool program_read = false; ///< its program was read whole from the recording
    std::string error;         ///< where the reading stopped, when it did
    size_t error_sample = 0;   ///< the sample of that
    size_t fast_start = 0;     ///< first sample of the block's fast part
    size_t loader_start = 0;   ///< where its first stage starts to run: just past the edge that ends the stage's last bit, else fast_start
    std::vector<unsure_bit> unsure;  ///< bits of its ROM-format stage the ROM may read either way, read as the nearer value
};

/// Every block of the events of a recording of samples samples, as a ROM of those limits and the
/// loader's classes read them at speed; reading starts again after a block's closing silence.
/// The first stretch that holds no block ends the reading, unless past_others: then the reading
/// goes on past it (another format's programs) to the next long silence, keeping only blocks.
/// With either_way a stage bit the ROM may read either way is read as the nearer value and noted
/// in the block's unsure bits; without, it ends the block's reading.
std::vector<found_block> find_blocks(const std::vector<signal_event>& events, size_t samples, int rate, double speed,
                                     const rom_stage_limits& limits = stage_limits(true, true), bool past_others = false,
                                     bool either_way = false);

/// The program a block carries, as the loader is to put it in memory.
oric::TapProgram carried_program(const decoded_block& b);


/// The program a block of the converter's format carries, as every reader gives one: block index.
program_reading own_program(const found_block& f, int index);
