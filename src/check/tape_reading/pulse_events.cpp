#include "check/tape_reading/pulse_events.h"

#include <algorithm>
#include <cmath>

namespace {

size_t sample_at(double t) { return static_cast<size_t>(std::max(0.0, std::floor(t))); }

// The events pulse_events makes of edges: a vector grown as it fills would hold up to twice that,
// on every thread judging a stretch, and the page's memory never shrinks back from its peak.
size_t event_count(const std::vector<double>& edges, size_t samples, double us_per_sample) {
    size_t n = edges.size() + (sample_at(edges[0]) > 0 ? 1 : 0);
    const size_t longest = static_cast<size_t>(std::lround(SILENCE_US / us_per_sample));
    for (size_t e = 0; e < edges.size(); ++e) {
        double next = e + 1 < edges.size() ? edges[e + 1] : static_cast<double>(samples);
        if (e + 1 < edges.size() && (next - edges[e]) * us_per_sample <= SILENCE_US) continue;
        const size_t start = sample_at(edges[e]);
        if (sample_at(next) > start + std::min(sample_at(next) - start, longest)) ++n;
    }
    return n;
}

}  // namespace

std::vector<signal_event> pulse_events(const std::vector<double>& edges, size_t samples, int rate) {
    std::vector<signal_event> events;
    double us_per_sample = 1e6 / rate;
    auto at = sample_at;
    if (edges.empty()) return {{event_kind::silence, 0, samples, 0.0, false}};
    events.reserve(event_count(edges, samples, us_per_sample));
    if (at(edges[0]) > 0) events.push_back({event_kind::silence, 0, at(edges[0]), 0.0, false});
    for (size_t e = 0; e < edges.size(); ++e) {
        double next = e + 1 < edges.size() ? edges[e + 1] : static_cast<double>(samples);
        double us = (next - edges[e]) * us_per_sample;
        size_t start = at(edges[e]);
        if (e + 1 < edges.size() && us <= SILENCE_US) {
            events.push_back({event_kind::period, start, at(next) - start, us, false});
        } else {
            // Nothing closes this period: the signal stops after its pulse.
            size_t pulse = std::min(at(next) - start, static_cast<size_t>(std::lround(SILENCE_US / us_per_sample)));
            events.push_back({event_kind::period, start, pulse, 0.0, true});
            if (at(next) > start + pulse) events.push_back({event_kind::silence, start + pulse, at(next) - start - pulse, 0.0, false});
        }
    }
    return events;
}
