// How far the speed and the hysteresis may move before the programs of a stretch in the ROM's own
// tape formats stop reading as they read at the setting asked: each probe reads the stretch again
// as the ROM's routine does, so that a margin is only what that reading keeps.
#pragma once
#include <vector>

#include "check/margins/stretch_margins.h"
#include "check/playing/check_options.h"
#include "check/tape_reading/tape_program.h"
#include "check/tape_reading/wav_decoder.h"
#include "oric/tape_input.h"

/// The margins of the ROM-format programs read from a stretch of samples at rate (peak: the
/// recording's), its wave rebuilt once where there is no high-pass, or none.
margin_range rom_format_margins(const std::vector<float>& samples, int rate, float peak, const oric::RebuiltWave* wave,
                                const std::vector<program_reading>& read, const check_options& options);
