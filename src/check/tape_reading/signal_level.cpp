/*
 * Measures a signal's peak, its clipped runs and its count of distinct values, over a whole vector
 * or piece by piece. Between calls to add, the meter keeps the open run, the values seen and the
 * last value, so where the pieces are cut does not change the result. Samples that are not finite
 * neither set the peak nor count as values.
 */
#include "check/tape_reading/signal_level.h"

#include <algorithm>
#include <cmath>

signal_level measure_level(const std::vector<float>& samples) {
    signal_level l;
    size_t run = 0;
    auto close_run = [&] {
        if (run >= CLIPPED_RUN) {
            ++l.clipped_runs;
            l.longest_run = std::max(l.longest_run, run);
        }
        run = 0;
    };
    for (float x : samples) {
        float a = std::fabs(x);
        // The negated test also lets a NaN through, which isfinite then rejects along with
        // infinity.
        if (!(a <= l.peak)) l.peak = std::isfinite(a) ? a : l.peak;
        if (a >= FULL_SCALE) ++run;
        else close_run();
    }
    close_run();
    return l;
}

double peak_dbfs(const signal_level& level) { return level.peak > 0 ? 20 * std::log10(level.peak) : -999.0; }

size_t distinct_values(const std::vector<float>& samples) {
    std::vector<bool> seen(65536);
    size_t count = 0;
    for (float x : samples) {
        if (!std::isfinite(x)) continue;
        // Clamping keeps the index inside the table: -1 lands on 1, 0 on 32768 and 1 on 65535.
        size_t v = static_cast<size_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f) + 32768);
        if (!seen[v]) seen[v] = true, ++count;
    }
    return count;
}

void level_meter::add(const float* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float x = samples[i], a = std::fabs(x);
        if (!(a <= level_.peak)) level_.peak = std::isfinite(a) ? a : level_.peak;
        if (a >= FULL_SCALE) {
            ++run_;
        } else {
            if (run_ >= CLIPPED_RUN) {
                ++level_.clipped_runs;
                level_.longest_run = std::max(level_.longest_run, run_);
            }
            run_ = 0;
        }
        // A value seen just before is counted already: silence and clipping cost no lookup.
        if (x == last_ || !std::isfinite(x)) continue;
        last_ = x;
        // Rounded half away from zero, as lround does, without its call.
        const double y = static_cast<double>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
        const size_t v = static_cast<size_t>(static_cast<long>(y + (y >= 0 ? 0.5 : -0.5)) + 32768);
        if (!seen_[v]) seen_[v] = true, ++values_;
    }
}

signal_level level_meter::level() const {
    signal_level l = level_;
    // A run still open is counted in the copy only, so later samples can lengthen it without
    // counting it twice.
    if (run_ >= CLIPPED_RUN) {
        ++l.clipped_runs;
        l.longest_run = std::max(l.longest_run, run_);
    }
    return l;
}
