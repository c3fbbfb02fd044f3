// Finding the pulses of a tape signal in any recording: level crossings with hysteresis around
// the local middle of the signal, so that neither amplitude nor polarity matters.
#pragma once
#include <vector>

#include "check/wav_decoder.h"

/// Longest time, in microseconds, between two pulses that still counts as signal and not as silence.
constexpr double SILENCE_US = 1500;

/// Measured periods (from one rising crossing to the next) and silences of samples at rate Hz.
std::vector<signal_event> find_pulses(const std::vector<float>& samples, int rate);

/// The periods and silences that rising edges at the given times (in samples, increasing) make
/// in a recording of samples samples at rate Hz.
std::vector<signal_event> pulse_events(const std::vector<double>& edges, size_t samples, int rate);
