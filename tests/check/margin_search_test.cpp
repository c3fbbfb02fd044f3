// The margin search: whatever its guess, it finds the largest setting that still loads, to its step.
#include <gtest/gtest.h>

#include <cmath>

#include "check/margin_search.h"

namespace {

TEST(MarginSearch, FindsTheLimitFromAnyGuess) {
    struct row {
        double limit;  // loads up to here
        double guess;
        double bound;
        double found;
    };
    const double step = 0.001;
    for (const row& r : {row{0.0064, 0.079, 0.15, 0.006}, row{0.0064, 0.006, 0.15, 0.006}, row{0.0064, 0.0, 0.15, 0.006},
                         row{0.0064, 0.003, 0.15, 0.006}, row{0.2, 0.05, 0.15, 0.15}, row{0.0004, 0.1, 0.15, 0.0},
                         row{0.0993, 0.0, 0.15, 0.099}, row{0.05, 0.08, 0.08, 0.05}, row{0.08, 0.08, 0.08, 0.08}}) {
        int probes = 0;
        double found = reach_from(r.guess, r.bound, step, [&](double d) {
            ++probes;
            EXPECT_GE(d, 0.0);
            EXPECT_LE(d, r.bound + 1e-12);
            return d <= r.limit + 1e-12;
        });
        EXPECT_NEAR(found, r.found, 1e-9) << "limit " << r.limit << ", guess " << r.guess;
        EXPECT_LE(probes, 40) << "limit " << r.limit << ", guess " << r.guess;
    }
}

TEST(MarginSearch, AGoodGuessCostsTwoProbes) {
    int probes = 0;
    double found = reach_from(0.0031, 0.15, 0.001, [&](double d) {
        ++probes;
        return d <= 0.0035;
    });
    EXPECT_NEAR(found, 0.003, 1e-9);
    EXPECT_EQ(probes, 2);  // 0.003 loads, 0.004 does not
}

}  // namespace
