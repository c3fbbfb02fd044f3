// How the Oric tells periods apart: the ROM's tape routine for the ROM-format stage and the
// loader's period classes for the fast format, as limits in microseconds.
#pragma once

/// One sample of the converter's output, in microseconds.
constexpr double SAMPLE_US = 1e6 / 44100;

/// The periods one ROM's tape routine reads the same way at every tape start phase.
struct rom_stage_limits {
    double sure_one_us;    ///< longest period read as a 1
    double sure_start_us;  ///< shortest period read as a 0 start bit after a 1
    double sure_zero_us;   ///< shortest period read as a 0 data or parity bit
    double sure_first_us;  ///< shortest read as a 0 start bit after a period shorter than a 1 (the gap's)
    bool both_roms = false;  ///< the limits both ROMs read the same way, each ROM's own differing
};

/// Periods shorter than this are no ROM-format 1 (an F16 1 lasts 113 us): the gap's periods of 3.
constexpr double ROM_SHORTEST_ONE_US = 100;

/// How far inside the band between a ROM's sure limits a period may lie and still be read right
/// at some start phases: on the bench, ROM 1.0 reads a data 0 of 518.9 us right at 34 of 40
/// phases, and every 0 half a microsecond inside the band wrong at all of them.
constexpr double ROM_PHASE_ZONE_US = 0.45;

/// ROM 1.0's, measured on the bench with the real ROM.
constexpr rom_stage_limits ROM_10_STAGE{503, 518, 519, 512};
/// ROM 1.1's, measured the same way.
constexpr rom_stage_limits ROM_11_STAGE{503, 518, 518, 512};

/// The periods that every ROM asked for reads the same way; both when neither is asked for.
rom_stage_limits stage_limits(bool rom_10, bool rom_11);

/// The bit a ROM's tape routine reads for a period of us microseconds, as a start bit or as
/// another bit, after a period of before_us: 1, 0, or -1 when it may read either, depending on
/// the tape's phase.
int rom_bit_of(double us, const rom_stage_limits& limits = stage_limits(true, true), bool start_bit = false,
               double before_us = ROM_SHORTEST_ONE_US);

/// The shortest period a ROM of limits surely reads as a 0, as a start bit or as another bit,
/// after a period of before_us.
double rom_zero_limit_us(const rom_stage_limits& limits, bool start_bit, double before_us);

/// The shortest period surely read as a 0 of either kind after a period of before_us.
double rom_sure_zero_us(const rom_stage_limits& limits, double before_us);

/// The timer reading (0 to 255) the loader's pulse handler takes for a period of us microseconds.
int loader_reading_of(double us);

/// The class (3 to 9, a period in samples) the loader gives a period of us microseconds.
int fast_class_of(double us);

/// Shortest period, in microseconds, of class c (3 to 9) before the timer wraps; 0 for class 3.
double fast_class_low_us(int c);

/// Longest period, in microseconds, of class c (3 to 9) before the timer wraps.
double fast_class_high_us(int c);

/// How far inside class c (3 to 9) a period must lie from its upper limit (below) or its lower
/// limit (above), in microseconds, to be read as c at every phase of the processor.
double fast_sure_below_us(int c);
/// The same from its lower limit.
double fast_sure_above_us(int c);

/// How far below class 3's upper limit the first period out of a silence must lie to read as a 3
/// at every phase of the processor: both its edges find the loader waiting for a pulse.
double first_period_sure_below_us();

/// Periods out of a silence shorter than this are an edge of ringing ahead of the first pulse.
constexpr double RINGING_PERIOD_US = 50;

/// The same for the period after such a ringing one.
double after_ringing_sure_below_us();
