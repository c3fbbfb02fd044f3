/*
 * Scores a period by how far it stays clear of the limits on both sides of its class, once its
 * length is divided by the playing speed. From that one score come the period with the least slack
 * and the earliest with negative slack.
 */
#include "check/judging/class_limits.h"

#include <algorithm>

#include "check/tape_reading/measured_periods.h"
#include "check/tape_reading/period_classes.h"

namespace {

// Period e of events, played at speed, against the limits of its class: what nearest_limit holds
// of it; none when it is too long for any class.
bool against_limits(const std::vector<signal_event>& events, const signal_event& e, double speed, nearest_limit& l) {
    double us = e.micros / speed;
    if (us > fast_class_high_us(9)) return false;
    int c = fast_class_of(us);
    // Class 3 has no lower limit here, so 1e9 stands in and the upper side decides.
    double below = c > 3 ? us - fast_class_low_us(c) : 1e9, above = fast_class_high_us(c) - us;
    double low_slack = below - fast_sure_above_us(c), high_slack = above - sure_below_us(events, e, c);
    // Past the top of class 9 the neighbour is given as 3, not 10.
    l = {low_slack < high_slack ? below : above, std::min(low_slack, high_slack), e.start, us, c,
         low_slack < high_slack ? c - 1 : (c == 9 ? 3 : c + 1)};
    return true;
}

}  // namespace

nearest_limit nearest_class_limit(const std::vector<signal_event>& events, size_t from, size_t to, double speed) {
    nearest_limit best;
    periods_in(events, from, to, [&](const signal_event& e) {
        nearest_limit l;
        if (against_limits(events, e, speed, l) && l.slack < best.slack) best = l;
    });
    return best;
}

size_t first_marginal_period(const std::vector<signal_event>& events, size_t from, size_t to, double speed) {
    size_t first = NO_SAMPLE;
    periods_in(events, from, to, [&](const signal_event& e) {
        nearest_limit l;
        // The scan runs on after a hit, so the NO_SAMPLE test keeps a later period from replacing
        // the first.
        if (first == NO_SAMPLE && against_limits(events, e, speed, l) && l.marginal()) first = e.start;
    });
    return first;
}
