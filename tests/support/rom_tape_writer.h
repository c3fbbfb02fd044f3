// Tapes in the Oric ROM's own formats, written the way its CSAVE writes them, for tests: the
// fast format (CSAVE) and the slow one (CSAVE ,S), as the comparator's edges or as a square wave
// at any sample rate. The converter writes neither for a whole program.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "oric/tap_programs.h"
#include "oric/tape_input.h"

/// Which of the ROM's two formats.
enum class rom_tape_format { fast, slow };

/// What a period of a written tape carries.
enum class written_role : uint8_t {
    silence,  ///< no pulse: the tape is quiet for the period's length
    one,      ///< a period of a 1 bit (in the slow format, one of its eight)
    zero,     ///< a period of a 0 bit (in the slow format, one of its four)
};

/// One period of a written tape: high, then low, rising edge to rising edge.
struct written_period {
    double high_us;     ///< the first half
    double low_us;      ///< the second half
    written_role role;  ///< what it carries
    bool start_bit;     ///< it belongs to a byte's start bit
};

/// The half-periods the ROM's writer makes, as its timer 1 toggles the output: a short half for
/// a 1 and for the first half of every fast-format bit, a long one for a 0.
struct rom_writer_halves {
    double short_us = 210;  ///< latch $00D0 (208) + 2 cycles
    double long_us = 418;   ///< latch $01A0 (416) + 2 cycles
};

/// The bits the ROM writes for one program: sync bytes, $24, the 9 header bytes, the name, a 0,
/// then the data; each byte a 0 start bit, 8 data bits from bit 0, odd parity and 3 stop bits.
std::vector<bool> rom_tape_bits(const oric::TapProgram& program, int sync_bytes = 259);

/// The periods of programs in format, each program after lead_us of silence, the tape closing
/// with as much; halves as given.
std::vector<written_period> rom_tape_periods(const std::vector<oric::TapProgram>& programs, rom_tape_format format,
                                             double lead_us = 500000, rom_writer_halves halves = {});

/// The comparator's edges of periods at rate (their times in samples), starting low.
oric::TapeEdges periods_edges(const std::vector<written_period>& periods, uint32_t rate);

/// The square wave of periods sampled at rate, as a tool that writes a square wave samples it:
/// each sample the level at its instant, +amplitude high, -amplitude low, 0 in a silence.
std::vector<float> periods_samples(const std::vector<written_period>& periods, uint32_t rate, float amplitude = 0.9f);

/// The periods with each one's low half set so that its length is length_us(period); silences kept.
std::vector<written_period> reshaped_periods(const std::vector<written_period>& periods,
                                             const std::function<double(const written_period&)>& length_us);

/// The samples at from_rate played by a player that holds each sample, at to_rate.
std::vector<float> held_samples(const std::vector<float>& samples, uint32_t from_rate, uint32_t to_rate);

/// Writes tap_path as castool's Oric WAV (a 4800 Hz square wave) at wav_path; false, with its
/// output in error, when castool fails or is missing.
bool castool_wav(const std::string& tap_path, const std::string& wav_path, std::string& error);
