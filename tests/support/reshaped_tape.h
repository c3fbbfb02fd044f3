// Tapes made to order from a converter WAV's comparator edges: the ROM-format bits or the fast
// format's classes set to chosen lengths, and the whole tape started a few cycles later, so that
// the ROM's and the loader's limits can be found on the emulated Oric.
#pragma once
#include <cstdint>
#include <functional>

#include "oric/tape_input.h"

/// What a period of the tape is, from one rising edge to the next.
enum class period_role {
    silence,    ///< longer than any bit or class: a gap
    start_bit,  ///< the 0 that opens a ROM-format byte
    data_zero,  ///< a 0 among a ROM-format byte's data and parity bits
    one,        ///< any ROM-format 1: data, parity, stop or idle
    fast,       ///< a period of a block's fast part
};

/// One period as the reshaping sees it.
struct tape_period {
    period_role role;
    double us;    ///< its length at nominal speed
    int written;  ///< for a fast period, its length in samples at 44.1 kHz (3 to 9); else 0
    double before_us;  ///< the period before it, at nominal speed
};

/// The edges with every period's length (rising edge to rising edge) made length_us(period),
/// the edges inside a period kept where they were, or pulled in with a shorter period; the tape
/// grows or shrinks by the difference.
oric::TapeEdges reshaped(const oric::TapeEdges& edges, const std::function<double(const tape_period&)>& length_us);

/// The edges played cycles of the Oric's 1 MHz clock later, at nominal speed.
oric::TapeEdges delayed(const oric::TapeEdges& edges, double cycles);
