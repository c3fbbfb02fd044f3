// Walking the measured periods of a stretch of events, for the readers that weigh them one by one.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

#include "check/tape_reading/wav_decoder.h"

/// Calls each for every event within [from, to) that is a measured period.
template <class Each>
void periods_in(const std::vector<signal_event>& events, size_t from, size_t to, Each each) {
    auto first = std::lower_bound(events.begin(), events.end(), from,
                                  [](const signal_event& e, size_t s) { return e.start < s; });
    for (auto e = first; e != events.end() && e->start < to; ++e)
        if (e->kind == event_kind::period && !e->open && e->micros > 0) each(*e);
}
