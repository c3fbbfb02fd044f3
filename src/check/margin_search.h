// Finding how far a setting may move before a recording stops loading, with few emulated runs:
// from a guess, step out (doubling) until the outcome changes, then halve the step.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

#include "check/wav_decoder.h"

/// Steps of the search taken one at a time from a guess that fails.
constexpr int LINEAR_STEPS = 24;

/// The largest distance d in [0, bound], to within step, for which loads(d) holds; loads(0) is
/// taken to hold and loads to fail from some distance on. The search starts at guess.
template <class Loads>
double reach_from(double guess, double bound, double step, Loads loads) {
    const double eps = step * 1e-6;
    guess = std::clamp(std::floor(guess / step + 1e-6) * step, 0.0, bound);
    if (guess > bound - step) guess = bound;
    double good = 0, bad = bound;
    if (guess <= 0 || loads(guess)) {
        good = guess;
        if (good >= bound - eps) return bound;
        for (double d = step;; d *= 2) {
            double next = good + d;
            if (next >= bound - eps) {
                if (loads(bound)) return bound;
                bad = bound;
                break;
            }
            if (!loads(next)) {
                bad = next;
                break;
            }
            good = next;
        }
    } else {
        // A run that fails is short, one that loads plays everything: come down a step at a
        // time first, where the limit usually is, then faster.
        bad = guess;
        for (int i = 0;; ++i) {
            double next = bad - (i < LINEAR_STEPS ? step : step * (1 << std::min(i - LINEAR_STEPS + 1, 20)));
            if (next <= eps) break;
            if (loads(next)) {
                good = next;
                break;
            }
            bad = next;
        }
    }
    while (bad - good > step * 1.001) {
        double mid = good + std::floor((bad - good) / step / 2 + 1e-6) * step;
        if (mid <= good + eps) mid = good + step;
        (loads(mid) ? good : bad) = mid;
    }
    return good;
}

/// Speed factors beyond which a period of the recording first reads otherwise, as the ROM's
/// thresholds read the spans [rom_from, rom_to) and the loader's classes the spans [fast_from, fast_to).
struct speed_limits {
    double fast = 1e9;  ///< played faster than this, a period reads as a shorter one
    double slow = 0;    ///< played slower than this, a period reads as a longer one
};

/// One block's spans: its ROM-format stage and its fast part.
struct block_spans {
    size_t rom_from, rom_to, fast_from, fast_to;  ///< sample ranges
};

/// The limits the periods of events in spans set, against nominal playback.
speed_limits predicted_limits(const std::vector<signal_event>& events, const std::vector<block_spans>& spans);

/// The smallest height, as a fraction of the peak, that the pulses within spans reach on both sides of the midline.
double smallest_pulse(const std::vector<float>& samples, const std::vector<signal_event>& events,
                      const std::vector<block_spans>& spans);

/// The fast-format period nearest a limit of the loader's classes.
struct nearest_limit {
    double distance = 1e9;  ///< microseconds from the limit, played at the speed asked
    size_t sample = 0;      ///< where the period starts
    double us = 0;          ///< its length played at that speed
    int read = 0, other = 0;  ///< the class it reads as, and the one across the limit
};

/// The period of the events within [from, to) nearest a class limit when played at speed.
nearest_limit nearest_class_limit(const std::vector<signal_event>& events, size_t from, size_t to, double speed);
