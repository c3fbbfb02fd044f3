// The tape's start against the processor: where an edge falls in the polling loop it meets
// decides, near a class limit, how its period reads.
#pragma once
#include <cstddef>

/// Start phases tried. The ROM polls the tape input in a 9-cycle loop (LDA $030D, AND #$10, BEQ)
/// and the loader waits for the input's interrupt in a 3-cycle one (BCS to itself), so the signal
/// shifted by 9 cycles meets both as it did unshifted: the phases spread over those 9 cycles. Since
/// the VIA samples the input once a cycle, the fraction of a cycle at which each edge comes counts
/// too; 40, not a multiple of 3, puts the phases 0.225 cycles apart in the ROM's loop and at 40
/// places 0.075 cycles apart in the loader's.
constexpr size_t START_PHASES = 40;
static_assert(START_PHASES <= 63, "a phase is a bit of a 64-bit mask");
/// The cycles of the ROM's polling loop, over which the phases spread.
constexpr double POLL_LOOP_CYCLES = 9;

/// How many cycles later the signal comes at phase k.
inline double phase_delay(size_t k) { return POLL_LOOP_CYCLES * static_cast<double>(k) / START_PHASES; }
