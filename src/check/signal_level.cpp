#include "check/signal_level.h"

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
        size_t v = static_cast<size_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f) + 32768);
        if (!seen[v]) seen[v] = true, ++count;
    }
    return count;
}
