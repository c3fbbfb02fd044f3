#include "check/judging/class_limits.h"

#include <algorithm>

#include "check/tape_reading/measured_periods.h"
#include "check/tape_reading/period_classes.h"

nearest_limit nearest_class_limit(const std::vector<signal_event>& events, size_t from, size_t to, double speed) {
    nearest_limit best;
    periods_in(events, from, to, [&](const signal_event& e) {
        double us = e.micros / speed;
        if (us > fast_class_high_us(9)) return;
        int c = fast_class_of(us);
        double below = c > 3 ? us - fast_class_low_us(c) : 1e9, above = fast_class_high_us(c) - us;
        double low_slack = below - fast_sure_above_us(c), high_slack = above - sure_below_us(events, e, c);
        double slack = std::min(low_slack, high_slack);
        if (slack < best.slack)
            best = {low_slack < high_slack ? below : above, slack, e.start, us, c,
                    low_slack < high_slack ? c - 1 : (c == 9 ? 3 : c + 1)};
    });
    return best;
}
