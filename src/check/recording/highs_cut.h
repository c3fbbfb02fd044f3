// Telling a tape signal whose short pulses a low-pass took away (a worn head, a tone control, a
// cheap cable) from sound that never was a tape signal.
#pragma once
#include <cstddef>
#include <vector>

#include "check/playing/check_options.h"
#include "check/tape_reading/wav_decoder.h"

/// Swings within one silence to the comparator that make a tape signal sunk under its thresholds:
/// a cut tape's leader makes 550 to 1500, noise fewer than 100 (pink noise, whose lows hold it to
/// one side a while), tones and music a few.
constexpr size_t HIDDEN_SWINGS = 200;

/// The most swings of three times the hysteresis (a fraction of peak) the samples make within
/// one of the events that are silences to the comparator: a signal that stays on one side of the
/// midline, under the threshold it never reaches.
size_t swings_in_silences(const std::vector<float>& samples, const std::vector<signal_event>& events, float peak,
                          double hysteresis);

/// True when samples at rate Hz, whose events under options are sound that is no tape signal,
/// hide a tape signal whose highs were cut: the converter's short pulses, smeared, no longer
/// reach the upper threshold, and what swings on one side of it, HIDDEN_SWINGS times or more, is
/// silence to the comparator (with no coupling high-pass: one asked for would centre the smeared
/// pulses on the midline). Noise, music, speech and tones cross the midline as they swing.
bool highs_cut_away(const std::vector<float>& samples, int rate, const std::vector<signal_event>& events, float peak,
                    const check_options& options);
