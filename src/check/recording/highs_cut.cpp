/*
 * Counts how often the samples turn round by a set band inside each silence the comparator heard,
 * and holds the largest count against HIDDEN_SWINGS.
 */
#include "check/recording/highs_cut.h"

#include <algorithm>

#include "check/playing/emulated_load.h"

size_t swings_in_silences(const std::vector<float>& samples, const std::vector<signal_event>& events, float peak,
                          double hysteresis) {
    // Wider than the comparator's window, which noise near the midline may swing across unheard.
    const float band = static_cast<float>(3 * hysteresis) * peak;
    // With a band of zero nearly every sample would count as a swing; the negated test also stops
    // a NaN.
    if (!(band > 0)) return 0;
    size_t most = 0;
    for (const signal_event& e : events) {
        if (e.kind != event_kind::silence) continue;
        const size_t end = std::min(samples.size(), e.start + e.length);
        if (e.start >= end) continue;
        // From the last turn, a move of the band the other way is a swing.
        float low = samples[e.start], high = samples[e.start];
        int going = 0;
        size_t here = 0;
        for (size_t i = e.start; i < end; ++i) {
            const float x = samples[i];
            low = std::min(low, x), high = std::max(high, x);
            if (going >= 0 && x <= high - band) {
                // The first move only sets the direction: 0, 0.5, 0, 0.5 with a band of 0.3 makes
                // two swings.
                here += going > 0;
                going = -1, low = x;
            } else if (going <= 0 && x >= low + band) {
                here += going < 0;
                going = 1, high = x;
            }
        }
        // The largest, not the sum, so that a few swings in each of many silences never add up to
        // the limit.
        most = std::max(most, here);
    }
    return most;
}

bool highs_cut_away(const std::vector<float>& samples, int rate, const std::vector<signal_event>& events, float peak,
                    const check_options& options) {
    // The given events serve only if made without a high-pass; otherwise they are made again with
    // it at 0.
    if (!(options.highpass_hz > 0)) return swings_in_silences(samples, events, peak, options.hysteresis) >= HIDDEN_SWINGS;
    const oric::TapeEdges plain = edges_of(samples, rate, peak, input_model{options.hysteresis, 0, options.speed});
    return swings_in_silences(samples, input_events(plain), peak, options.hysteresis) >= HIDDEN_SWINGS;
}
