// Playing a recording into the emulated Oric: the real ROM when its images are given, else the
// ROM-format stage as the ROM's thresholds read it and the rest of each block on the loader's code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "check/tape_reading/own_blocks.h"
#include "check/tape_reading/wav_decoder.h"
#include "oric/full_bench.h"
#include "oric/oric_machine.h"
#include "oric/tap_programs.h"
#include "oric/tape_input.h"

/// The model of the path from the player to the Oric's input.
struct input_model {
    double hysteresis = 0.10;  ///< the comparator's hysteresis, a fraction of the peak
    double highpass_hz = 0;    ///< coupling high-pass corner; 0 for none
    double speed = 1;          ///< playback speed against nominal
};

/// What the emulated Oric did with one block.
struct block_outcome {
    bool loads = false;        ///< loaded, matched and handed over
    bool reached = true;       ///< the Oric got as far as this block
    bool emulated = false;     ///< the failure is the emulated Oric's, not a misreading before it
    std::string failure;       ///< what went wrong, in the bench's words
    double seconds = -1;       ///< where in the recording it went wrong, when known
    bool stack_astray = false; ///< it failed as its handover found the stack elsewhere than the stage started
};

/// The ROM images a check can use; empty vectors when none is given.
struct oric_roms {
    std::vector<uint8_t> v10;  ///< ROM 1.0
    std::vector<uint8_t> v11;  ///< ROM 1.1
};

/// Reads basic10.rom and basic11b.rom from dir, each taken for the version its content is; false
/// with the reason in error (a file missing, an unknown image, no image of one version).
bool load_roms(const std::string& dir, oric_roms& roms, std::string& error);

/// The edges the Oric's input comparator makes of samples at rate under the model (its speed aside),
/// the hysteresis taken against peak, the whole recording's.
oric::TapeEdges edges_of(const std::vector<float>& samples, int rate, float peak, const input_model& model);

/// The periods and silences of the comparator's output, as the ROM's tape routine sees them: from
/// one rising edge (the one its VIA's CB1 input is set to) to the next; with falling, from one
/// falling edge to the next, as it would see the signal upside down.
std::vector<signal_event> input_events(const oric::TapeEdges& tape, bool falling = false);

/// Plays the blocks found at the model's speed, in order, into the loader on a stand-in ROM of
/// version, the signal delay cycles late against the loader's start; each block against
/// expected[i], or its own program; the blocks after a failure are not reached. Each first stage
/// starts once the silence after it is found, or with as_rom_runs where the real ROMs run it.
std::vector<block_outcome> play_loader(const oric::TapeEdges& tape, const std::vector<found_block>& blocks,
                                       const std::vector<oric::TapProgram>& expected, oric::RomVersion version,
                                       double speed, double delay = 0, bool as_rom_runs = false);

/// Boots rom, types CLOAD"" and plays the whole tape, the person retype typing CLOAD"" again at
/// Ready while a program is still to come; one outcome per program expected.
std::vector<block_outcome> play_full(const oric::TapeEdges& tape, const std::vector<uint8_t>& rom,
                                     const std::vector<oric::TapProgram>& expected, double speed,
                                     const oric::Retyping& retype);
