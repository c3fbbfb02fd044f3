// How near a stretch's fast-format periods come to a limit of the loader's classes, where the
// processor's phase may decide how a period reads.
#pragma once
#include <cstddef>
#include <vector>

#include "check/tape_reading/wav_decoder.h"

/// The fast-format period nearest a limit of the loader's classes.
struct nearest_limit {
    double distance = 1e9;  ///< microseconds from the limit, played at the speed asked
    double slack = 1e9;     ///< microseconds clear of the band in which the processor's phase decides
    /// True when the processor's phase may decide how it reads.
    bool marginal() const { return slack < 0; }
    size_t sample = 0;      ///< where the period starts
    double us = 0;          ///< its length played at that speed
    int read = 0, other = 0;  ///< the class it reads as, and the one across the limit
};

/// The period of the events within [from, to) least clear of a class limit's band when played at speed.
nearest_limit nearest_class_limit(const std::vector<signal_event>& events, size_t from, size_t to, double speed);

/// No sample: no period of the stretch lies within a class limit's band.
constexpr size_t NO_SAMPLE = static_cast<size_t>(-1);

/// Where the first period of the events within [from, to) that lies within a class limit's band
/// when played at speed starts; NO_SAMPLE when none does.
size_t first_marginal_period(const std::vector<signal_event>& events, size_t from, size_t to, double speed);
