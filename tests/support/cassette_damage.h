// What a cassette and its deck do to a recording, made to order for tests: wow and flutter, hiss,
// a high cut, a dropout, inverted polarity; and a 16-bit WAV writer for what results.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

/// The damages the tests apply.
enum class damage { none, wow, hiss, high_cut, dropout, inverted };

/// Its name, for tables and test names.
const char* damage_name(damage d);

/// samples at rate with d applied: wow and flutter of depth (0.001 to 0.005) at 0.5 and 7 Hz, hiss
/// 30 dB under the peak, a 6 kHz high cut (a first-order low-pass applied twice), a 60 ms dropout at
/// the fraction at of the length, the polarity inverted.
std::vector<float> damaged(const std::vector<float>& samples, uint32_t rate, damage d, double depth = 0.005, double at = 0.5);

/// samples at rate with wow and flutter of depth (0.001 to 0.005) at 0.5 and 7 Hz, the two as
/// they stand from_seconds into the tape's wandering: another stretch of one cassette's wow.
std::vector<float> wowed(const std::vector<float>& samples, uint32_t rate, double depth, double from_seconds = 0);

/// Writes samples (-1 to 1) as a 16-bit mono WAV file.
void write_wav16(const std::string& path, const std::vector<float>& samples, uint32_t rate);
