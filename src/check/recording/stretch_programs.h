// The programs of one stretch, whatever their format: the converter's blocks as they have always
// been read, and the programs in the ROM's own formats around them. The judging, its outline and
// the real ROMs' session all take a stretch's programs from here, so that they agree on them.
#pragma once
#include <cstddef>
#include <vector>

#include "check/playing/check_options.h"
#include "check/tape_reading/tape_format_reader.h"
#include "oric/tape_input.h"

/// Fewer periods than this make no block (a block has thousands): a click, or a stretch of hiss.
constexpr size_t MIN_BLOCK_PERIODS = 200;

/// What a stretch carries.
struct stretch_programs {
    std::vector<found_block> found;     ///< the converter's blocks; empty when it holds none but ROM-format programs
    std::vector<program_reading> rom;   ///< the programs in the ROM's formats, in tape order, after the blocks
    bool tape = false;                  ///< it holds enough of a tape signal to carry a block
    bool sound = false;                 ///< it holds sound that is no Oric tape signal (noise, music or speech)
};

/// The programs of the stretch whose comparator edges are tape and whose periods as the ROM sees
/// them are events, the ROM's formats read at the speed asked with the limits of the ROMs asked;
/// none where it holds no tape signal. Where the ROM finds no program, those it would find with
/// the signal upside down are given, marked so.
stretch_programs programs_of_stretch(const oric::TapeEdges& tape, const std::vector<signal_event>& events,
                                     const check_options& options);
