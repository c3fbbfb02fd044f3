// Finding how far a setting may move before a recording stops loading, with few emulated runs:
// from a guess, step out (doubling) until the outcome changes, then halve the step.
#pragma once
#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <map>
#include <vector>

#include "check/playing/parallel_runs.h"
#include "check/tape_reading/period_classes.h"
#include "check/tape_reading/wav_decoder.h"
#include "oric/tape_input.h"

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

/// Speed factors beyond which a period of the recording is no longer sure to read as it does,
/// as a ROM reads the spans [rom_from, rom_to) and the loader's classes the spans [fast_from, fast_to).
struct speed_limits {
    double fast = 1e9;  ///< played faster than this, a period may read as a shorter one
    double slow = 0;    ///< played slower than this, a period may read as a longer one
};

/// One block's spans: its ROM-format stage and its fast part.
struct block_spans {
    size_t rom_from, rom_to, fast_from, fast_to;  ///< sample ranges
};

/// The limits the periods of events in spans set, against nominal playback, on a ROM of those
/// limits: between them every period reads as its class at every phase, so nothing is left out.
speed_limits predicted_limits(const std::vector<signal_event>& events, const std::vector<block_spans>& spans,
                              const rom_stage_limits& rom = stage_limits(true, true));

/// The margin that holds on one side: the range allowed (a fraction of the speed) at most bound, to
/// step, played at its end and in its middle; an end at which, or halfway to which, it does not load
/// comes in until it does. loads(f) plays at speed * (1 + sign * f); it holds at f = 0.
template <class Loads>
double held_margin(double allowed, double bound, double sign, double step, Loads loads) {
    long end = std::lround(std::floor(std::clamp(allowed, 0.0, bound) / step + 1e-6));
    // The end, then the middle; either failing brings the end in below it, a step at a time,
    // then faster.
    for (int k = 2, misses = 0; end > 0 && k > 0;) {
        const long at = end * k / 2;
        if (at > 0 && !loads(sign * static_cast<double>(at) * step)) {
            end = at - (misses < LINEAR_STEPS ? 1 : std::max<long>(1, at / 8));
            ++misses;
            k = 2;
            continue;
        }
        --k;
    }
    return static_cast<double>(std::max(end, 0L)) * step;
}

/// The range limits allow faster than speed, as a fraction of it.
inline double allowed_fast(const speed_limits& limits, double speed) { return limits.fast / speed - 1; }
/// The range limits allow slower than speed, as a fraction of it.
inline double allowed_slow(const speed_limits& limits, double speed) { return 1 - limits.slow / speed; }

/// A search's probe whose outcome is not known yet.
struct unanswered_probe {
    double at;  ///< the setting probed
};

/// The probes a search asks for, answered in parallel.
using probe_answers = std::map<double, bool>;

/// What search(loads) gives, each probe answered by loads, but several probes at a time on threads
/// (jobs as for run_parallel): with the outcomes known so far, the next probe the search asks for
/// is run together with those it would ask for after it, whichever way it comes out, as far as
/// threads are free. The search must ask the same probes for the same outcomes; loads must give
/// the same outcome for the same probe. The answer is then the one search(loads) gives, whatever
/// the threads; with none free, every probe is the search's own, one at a time.
template <class Search, class Loads>
auto search_in_parallel(Search search, Loads loads, unsigned jobs) {
    // Two outcomes ahead: three probes, of which the search asks two; further, the probes run
    // ahead would mostly be wasted, and cost the threads that other stretches could use.
    constexpr size_t MOST_AHEAD = 3;
    probe_answers known;
    for (;;) {
        // The probes the search waits for, breadth first over the outcomes of those before them.
        const size_t width = std::min<size_t>(MOST_AHEAD, 1 + free_threads(jobs));
        std::vector<double> wanted;
        std::deque<probe_answers> guesses{probe_answers{}};
        while (!guesses.empty() && wanted.size() < width) {
            probe_answers guessed = std::move(guesses.front());
            guesses.pop_front();
            const bool own = wanted.empty();
            try {
                auto answer = search([&](double at) {
                    if (auto k = known.find(at); k != known.end()) return k->second;
                    if (auto g = guessed.find(at); g != guessed.end()) return g->second;
                    throw unanswered_probe{at};
                });
                if (own) return answer;  // every probe it asked is answered
            } catch (const unanswered_probe& p) {
                if (std::find(wanted.begin(), wanted.end(), p.at) == wanted.end()) wanted.push_back(p.at);
                for (bool outcome : {true, false}) {
                    probe_answers next = guessed;
                    next[p.at] = outcome;
                    guesses.push_back(std::move(next));
                }
            }
        }
        // A probe run ahead that fails (out of memory, say) fails the search only once it asks for it.
        std::vector<std::exception_ptr> errors(wanted.size());
        const std::vector<char> outcomes = run_parallel<char>(wanted.size(), jobs, [&](size_t k) -> char {
            try {
                return loads(wanted[k]) ? 1 : 0;
            } catch (...) {
                errors[k] = std::current_exception();
                return 0;
            }
        });
        for (size_t k = 0; k < wanted.size(); ++k) {
            if (k == 0 && errors[k]) std::rethrow_exception(errors[k]);
            if (!errors[k]) known[wanted[k]] = outcomes[k] != 0;
        }
    }
}

/// The smallest height, as a fraction of the peak, that the pulses within spans reach on both sides
/// of the midline, the first period after each silence left out: in the wave as rebuilt for the
/// comparator when wave is given, else in the samples.
double smallest_pulse(const std::vector<float>& samples, const std::vector<signal_event>& events,
                      const std::vector<block_spans>& spans, const oric::RebuiltWave* wave = nullptr);
