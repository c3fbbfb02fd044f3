// Walking the measured periods of a stretch of events, for the readers that weigh them one by one.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

#include "check/tape_reading/period_classes.h"
#include "check/tape_reading/wav_decoder.h"

/// True when e, one of events, is the first out of a silence: measured from the silence's end,
/// not from a pulse of its own.
inline bool first_out_of_silence(const std::vector<signal_event>& events, const signal_event& e) {
    return &e != events.data() && (&e - 1)->kind == event_kind::silence;
}

/// How far below its class's upper limit the period e of events must lie to read as that class
/// at every phase of the processor.
inline double sure_below_us(const std::vector<signal_event>& events, const signal_event& e, int c) {
    if (c != 3) return fast_sure_below_us(c);
    if (first_out_of_silence(events, e)) return first_period_sure_below_us();
    const signal_event* before = &e == events.data() ? nullptr : &e - 1;
    if (before && before->kind == event_kind::period && !before->open && before->micros < RINGING_PERIOD_US &&
        first_out_of_silence(events, *before))
        return after_ringing_sure_below_us();
    return fast_sure_below_us(c);
}

/// Calls each for every event within [from, to) that is a measured period.
template <class Each>
void periods_in(const std::vector<signal_event>& events, size_t from, size_t to, Each each) {
    auto first = std::lower_bound(events.begin(), events.end(), from,
                                  [](const signal_event& e, size_t s) { return e.start < s; });
    for (auto e = first; e != events.end() && e->start < to; ++e)
        if (e->kind == event_kind::period && !e->open && e->micros > 0) each(*e);
}
