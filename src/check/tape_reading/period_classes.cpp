#include "check/tape_reading/period_classes.h"

#include <algorithm>
#include <cmath>

// Both ROMs set timer 2's low latch to $F4 for the tape and time a period from one CB1 edge to
// the next, from wherever their polling loop finds each edge. On the bench, every ROM-format
// period of a converter WAV set to one length at a time and played at 40 tape start phases (one
// cycle apart), both ROMs read a period of up to 503 us as a 1 and one of 518 us or more as a 0
// at every phase, and a start bit the same; ROM 1.0 takes a data or parity 0 only from 519 us.
// Their polling loop keeps step with the tape from one bit to the next, so the limits hold whole
// cycles of the 1 MHz clock: a period of 517.9 us, which lasts 517 cycles at some phases, is not
// sure. After the gap's short periods the loop has lost that step: the start bit that follows
// reads as a 0 at some phases only from 503 to 511 us, and at every phase from 512 us.
//
// The loader's pulse handler reads timer 2's low byte (LDX $0308) and writes it to the high
// byte 4 cycles later (STX $0309), reloading the counter from the same $F4 low latch. The next
// reading, T us later, is ($F4 - (T - 5)) mod 256 = (249 - T) mod 256, so the thresholds
// $A9, $96, $7C, $62, $4A and $33 put the class limits at 80, 99, 125, 151, 175 and 198 us,
// and class 9 runs to 249 us, after which the low byte wraps into the short classes again.
// The interrupt entry moves the reading by a cycle or two with what the processor is doing
// when the edge comes, which the periods before it decide. On the bench, the periods of one class
// of a converter WAV made longer or shorter together, keeping their spread, and played at 20
// phases: each class still reads right at every phase as near as 2.5 us to either of its limits,
// but a 4 to 1.85 us below its upper one, a 5 to 2.4 us below its upper one and to 1.5 us above
// its lower one, a 6 to 2.4 us above its lower one and a 9 to 1.5 us above its own. Nearer, some
// phase misreads it. Every period of a class set to one length misreads from the same distances,
// but a 4 and a 5 from 2.5 us (only the longest or shortest few of a recording come so near),
// and a 3 from 3.5 us below its limit, which is kept. A 5's 2.4 us did not hold for copies
// resampled to 48 and 96 kHz, played slower and slower on the bench with the real ROMs at 361
// phases 0.025 cycles apart: a BASIC program of 116 bytes misread at speeds where its longest 5
// lay 2.44 and 2.49 us below the limit (its 4s 2.0 and 2.1 us below theirs), though a 16 KB
// program's still read right at 2.27 us. 2.5 us is kept, as for a 5 set to one length.
//
// Out of a silence the loader waits for a pulse in a loop of one branch (its pulse sync), then
// for the next in another (its token reader): the first period's two edges find the processor in
// those loops, not amid a token. Copies turned upside down, whose first period is measured from
// the silence's end and so lasts about 75 us, played slower and slower on the bench with the real
// ROMs at 40 phases, read that period as a 3 at every phase up to 79.00 us and misread it from
// 79.01 us (ROM 1.1) or 79.09 us (ROM 1.0); 1.6 us below the limit is kept. Where an edge of
// ringing comes 36 to 38 us ahead of the first pulse (the band-limited wave of some copies, with
// their dither), the period after it misread from 78.02 to 78.07 us in four copies: 2.6 us.

namespace {

constexpr int K = 249;
constexpr int THRESHOLDS[6] = {0xA9, 0x96, 0x7C, 0x62, 0x4A, 0x33};
// Measured as above, for classes 3 to 9 (9's upper limit, where the timer wraps, taken as the others).
constexpr double SURE_BELOW_US[7] = {3.5, 1.85, 2.5, 2.5, 2.5, 2.5, 2.5};
constexpr double SURE_ABOVE_US[7] = {0, 2.5, 1.5, 2.4, 2.5, 2.5, 1.5};
constexpr double FIRST_SURE_BELOW_US = 1.6;
constexpr double AFTER_RINGING_SURE_BELOW_US = 2.6;

}  // namespace

rom_stage_limits stage_limits(bool rom_10, bool rom_11) {
    if (rom_10 == rom_11)
        return {std::min(ROM_10_STAGE.sure_one_us, ROM_11_STAGE.sure_one_us),
                std::max(ROM_10_STAGE.sure_start_us, ROM_11_STAGE.sure_start_us),
                std::max(ROM_10_STAGE.sure_zero_us, ROM_11_STAGE.sure_zero_us),
                std::max(ROM_10_STAGE.sure_first_us, ROM_11_STAGE.sure_first_us), true};
    return rom_10 ? ROM_10_STAGE : ROM_11_STAGE;
}

double rom_zero_limit_us(const rom_stage_limits& limits, bool start_bit, double before_us) {
    return !start_bit ? limits.sure_zero_us : before_us < ROM_SHORTEST_ONE_US ? limits.sure_first_us : limits.sure_start_us;
}

int rom_bit_of(double us, const rom_stage_limits& limits, bool start_bit, double before_us) {
    if (us <= limits.sure_one_us) return 1;
    return us >= rom_zero_limit_us(limits, start_bit, before_us) ? 0 : -1;
}

double rom_sure_zero_us(const rom_stage_limits& limits, double before_us) {
    return before_us < ROM_SHORTEST_ONE_US ? limits.sure_first_us : std::max(limits.sure_start_us, limits.sure_zero_us);
}

int loader_reading_of(double us) {
    long t = std::lround(us);
    return static_cast<int>(((K - t) % 256 + 256) % 256);
}

int fast_class_of(double us) {
    int reading = loader_reading_of(us);
    for (int i = 0; i < 6; ++i)
        if (reading >= THRESHOLDS[i]) return 3 + i;
    return 9;
}

double fast_class_low_us(int c) { return c <= 3 ? 0.0 : K - THRESHOLDS[c - 4] + 0.5; }

double fast_class_high_us(int c) { return c >= 9 ? K + 0.5 : K - THRESHOLDS[c - 3] + 0.5; }

double fast_sure_below_us(int c) { return SURE_BELOW_US[std::clamp(c, 3, 9) - 3]; }

double fast_sure_above_us(int c) { return SURE_ABOVE_US[std::clamp(c, 3, 9) - 3]; }

double first_period_sure_below_us() { return FIRST_SURE_BELOW_US; }

double after_ringing_sure_below_us() { return AFTER_RINGING_SURE_BELOW_US; }
