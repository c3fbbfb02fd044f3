// How the fast-format periods of a recording keep their timing, and what that says of the way from
// the file to the Oric: a speed error, smearing, or a rate too coarse.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/findings/findings.h"
#include "check/tape_reading/wav_decoder.h"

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

/// Periods whose total length is off what was written by more than this fraction from their
/// median stretch are not all shifted together.
constexpr double LENGTH_AGREEMENT = 0.005;

/// How fast a player runs, as a fraction (above 0 fast), that makes periods longer than written by stretch.
double speed_of(double stretch);

/// How many periods lie on the file's own sample grid: a resampler without filtering puts every
/// edge on a sample of its output, where a filtering one keeps them where they were.
struct grid_count {
    size_t on_grid = 0;  ///< periods within a fifth of a sample of a whole number of samples
    size_t all = 0;      ///< periods counted
    /// Adds the counts of another stretch.
    void add(const grid_count& other);
    /// True when the edges were snapped to a grid of rate Hz that does not hold the converter's.
    bool snapped(int rate) const;
};

/// Periods in a row over which an Oric tape signal keeps one length: a gap between loader pieces has a hundred.
constexpr size_t STEADY_PERIODS = 60;

/// True when events hold a stretch of STEADY_PERIODS periods of one fast-format length, as every
/// block of an Oric tape does and noise, music and speech do not.
bool has_steady_run(const std::vector<signal_event>& events);

/// The grid count of the fast-format periods of events at rate Hz.
grid_count grid_of(const std::vector<signal_event>& events, int rate);

/// What the periods say of the way from the file to the Oric.
struct timing_view {
    double stretch = 0;         ///< periods longer than written by this fraction (a slow player)
    double length_stretch = 0;  ///< their total length longer than written by this fraction
    double spread = 0;          ///< how far they scatter around that, as a fraction
    bool snapped = false;       ///< the edges lie on a coarser sample grid than they were written on
    bool shifted = false;       ///< all moved together, the total length with them: a speed error
};

/// The view of periods whose median stretch is stretch; snapped as grid_count found.
timing_view view_of(const std::vector<period_sample>& periods, double stretch, bool snapped);

/// The cause the view names for a misreading at rate Hz, in words a user can act on; empty for none.
/// asked is the speed the check plays at, 1 for none; values, the distinct sample values when the
/// signal is quantised to QUANTISED_VALUES or fewer, else 0; highpass_hz, the corner of the
/// coupling high-pass the check was asked to put ahead of the input, 0 for none.
std::string cause_of(const timing_view& v, int rate, double asked, size_t values, double highpass_hz = 0);

/// The first period of a block's fast part the loader classes otherwise than was sent.
struct misread {
    size_t sample = 0;       ///< where it starts
    int sent = 0, read = 0;  ///< the class sent and the class read
};

/// Finds the first misread period of events within [from, to), their stretch and the speed asked given.
bool first_misread(const std::vector<signal_event>& events, size_t from, size_t to, double stretch, double speed, misread& m);

/// The fast-format periods of a whole recording, added a stretch at a time and kept as counts
/// fine enough for what the report tells of them (ratios to a millionth, microseconds to a
/// thousandth), so that they take the same memory however long the recording.
class period_tally {
public:
    /// Adds the periods of the next stretch.
    void add(const std::vector<period_sample>& periods);
    /// Periods added.
    size_t size() const { return count_; }
    /// As median_stretch of every period added.
    double median_stretch() const;
    /// As view_of every period added.
    timing_view view(double stretch, bool snapped) const;
    /// The period table and histogram of every period added, and the view of them at rate Hz played at speed asked.
    timing_finding timing(const timing_view& view, int rate, double asked) const;

private:
    std::vector<uint32_t> ratios_;                  ///< by measured / written, in steps of RATIO_STEP
    std::vector<std::vector<uint32_t>> us_;         ///< per class written (3 to 9), by microseconds in steps of US_STEP
    size_t count_ = 0;
    double measured_ = 0, written_ = 0;             ///< microseconds in all
    size_t by_class_[7] = {};                       ///< periods per class written
    size_t outside_[7] = {};                        ///< of them, read as another class
    float lowest_[7] = {}, highest_[7] = {};        ///< the shortest and longest per class
    std::vector<size_t> offsets_;                   ///< periods per percent off their written length
};

