// How the fast-format periods of a recording keep their timing, and what that says of the way from
// the file to the Oric: a speed error, smearing, or a rate too coarse.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/findings.h"
#include "check/wav_decoder.h"

/// Periods that scatter this much around their class come from smearing, not from a speed error.
constexpr double SMEARED_SPREAD = 0.04;

/// One measured period: how long it was written (in samples) and how long it lasted.
struct period_sample {
    int8_t written;  ///< samples written, 3 to 9
    float us;        ///< measured microseconds
};

/// The fast-format periods of events, each given the whole number of samples it was written with,
/// on the recording's own time scale (the shortest common period is a 3).
std::vector<period_sample> fast_periods(const std::vector<signal_event>& events);

/// How much longer than written the periods typically last (a slow player makes them longer).
double median_stretch(const std::vector<period_sample>& periods);

/// What the periods say of the way from the file to the Oric.
struct timing_view {
    double stretch = 0;    ///< periods longer than written by this fraction (a slow player)
    double spread = 0;     ///< how far they scatter around that, as a fraction
    bool shifted = false;  ///< all moved together: a speed error
};

/// The view of periods whose median stretch is stretch.
timing_view view_of(const std::vector<period_sample>& periods, double stretch);

/// The cause the view names for a misreading at rate Hz, in words a user can act on; empty for none.
std::string cause_of(const timing_view& v, int rate);

/// The first period of a block's fast part the loader classes otherwise than was sent.
struct misread {
    size_t sample = 0;       ///< where it starts
    int sent = 0, read = 0;  ///< the class sent and the class read
};

/// Finds the first misread period of events within [from, to), their stretch and the speed asked given.
bool first_misread(const std::vector<signal_event>& events, size_t from, size_t to, double stretch, double speed, misread& m);

/// The period table and histogram of periods, and the view of them at rate Hz.
timing_finding timing_of(const std::vector<period_sample>& periods, double stretch, bool shifted, int rate);
