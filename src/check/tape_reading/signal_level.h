// How loud a recording is, and whether it was clipped on the way.
#pragma once
#include <cmath>
#include <cstddef>
#include <vector>

/// Absolute sample value taken as full scale: within a step of 8-bit audio of 1.
constexpr float FULL_SCALE = 0.99f;
/// Samples in a row at full scale that make a clipped run; a pulse's own peak is shorter.
constexpr size_t CLIPPED_RUN = 3;

/// The level of a recording.
struct signal_level {
    float peak = 0;            ///< largest absolute sample value
    size_t clipped_runs = 0;   ///< runs of CLIPPED_RUN or more samples at full scale
    size_t longest_run = 0;    ///< samples of the longest such run
};

/// The most distinct values of a square wave as tape tools write it: its two levels and a silence.
/// Such a file sits at full scale by design, with nothing cut off on the way.
constexpr size_t SQUARE_WAVE_VALUES = 3;

/// The distinct values a signal quantised to this few takes have moved its edges: an 8-bit file
/// made at a very low level.
constexpr size_t QUANTISED_VALUES = 16;

/// How many distinct values samples take, counted to 16-bit resolution.
size_t distinct_values(const std::vector<float>& samples);

/// Measures peak and clipping of samples.
signal_level measure_level(const std::vector<float>& samples);

/// The level and the distinct values of a signal handed over a piece at a time, as
/// measure_level and distinct_values find them for the whole.
class level_meter {
public:
    /// Takes n more samples.
    void add(const float* samples, size_t n);
    /// The level of everything taken.
    signal_level level() const;
    /// How many distinct values everything taken holds.
    size_t values() const { return values_; }

private:
    signal_level level_;
    size_t run_ = 0;
    std::vector<bool> seen_ = std::vector<bool>(65536);
    size_t values_ = 0;
    float last_ = NAN;  ///< the value taken last, counted
};

/// The peak in dBFS; a very large negative number for silence.
double peak_dbfs(const signal_level& level);
