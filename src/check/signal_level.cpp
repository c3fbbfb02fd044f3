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
