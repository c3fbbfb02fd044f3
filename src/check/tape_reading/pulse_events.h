// The pulses of a tape signal as periods and silences, from the times of its rising edges.
#pragma once
#include <vector>

#include "check/tape_reading/wav_decoder.h"

/// Longest time, in microseconds, between two pulses that still counts as signal and not as silence.
constexpr double SILENCE_US = 1500;

/// The periods and silences that rising edges at the given times (in samples, increasing) make
/// in a recording of samples samples at rate Hz.
std::vector<signal_event> pulse_events(const std::vector<double>& edges, size_t samples, int rate);
