// The whole recording as one session on each real ROM, from power-on, at every start phase: a
// program loads only when the machine asks for it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/sample_source.h"
#include "check/findings/findings.h"
#include "check/playing/check_options.h"
#include "check/session/session_run.h"

/// Plays the channel of source (n samples, whose largest absolute value is peak) into every real
/// ROM asked for, and notes each ROM's session in f.
std::vector<rom_session> play_sessions(findings& f, sample_source& source, int channel, float peak, const oric_roms& roms,
                                       const check_options& options);
