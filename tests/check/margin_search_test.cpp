// The margin search: whatever its guess, it finds the largest setting that still loads, to its step.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "check/margins/margin_search.h"
#include "check/playing/emulated_load.h"
#include "oric/tape_input.h"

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

// The searches run their probes ahead on threads: whatever the threads, the answer and the probes
// the search itself asks for are those of the search one probe at a time.
TEST(MarginSearch, ProbesRunAheadGiveTheSameAnswer) {
    using probe = std::function<bool(double)>;
    struct search_case {
        const char* what;
        std::function<double(const probe&)> search;
    };
    const double step = 0.001;
    for (double limit : {0.0, 0.0004, 0.0031, 0.0064, 0.027, 0.0993, 0.2}) {
        const std::vector<search_case> searches = {
            {"reach from a guess that loads", [&](const probe& p) { return reach_from(0.002, 0.15, step, p); }},
            {"reach from a guess that fails", [&](const probe& p) { return reach_from(0.079, 0.15, step, p); }},
            {"reach from the bound", [&](const probe& p) { return reach_from(0.15, 0.15, step, p); }},
            {"held margin", [&](const probe& p) { return held_margin(0.05, 0.15, 1, step, p); }},
            {"held margin, slow side", [&](const probe& p) { return held_margin(0.12, 0.1, -1, step, p); }},
        };
        for (const search_case& c : searches) {
            std::vector<double> asked;
            const double alone = c.search([&](double d) {
                asked.push_back(d);
                return std::fabs(d) <= limit + 1e-12;
            });
            for (unsigned jobs : {1u, 3u, 8u}) {
                std::mutex m;
                std::multiset<double> run;
                const double found = search_in_parallel(
                    c.search,
                    [&](double d) {
                        std::lock_guard<std::mutex> lock(m);
                        run.insert(d);
                        return std::fabs(d) <= limit + 1e-12;
                    },
                    jobs);
                EXPECT_EQ(found, alone) << c.what << ", limit " << limit << ", jobs " << jobs;
                for (double d : asked) EXPECT_EQ(run.count(d), 1u) << c.what << ": probe " << d << " run once";
                // One thread: no probe run ahead.
                if (jobs == 1) {
                    EXPECT_EQ(run.size(), asked.size()) << c.what;
                }
            }
        }
    }
}

TEST(MarginSearch, AProbeThatThrowsEndsTheSearch) {
    for (unsigned jobs : {1u, 8u}) {
        EXPECT_THROW(search_in_parallel([](const std::function<bool(double)>& p) { return reach_from(0.1, 0.15, 0.001, p); },
                                        [](double d) -> bool {
                                            if (d < 0.05) throw std::runtime_error("out of memory");
                                            return false;
                                        },
                                        jobs),
                     std::runtime_error);
    }
    // A probe only run ahead, off the search's own way, may fail without failing the search.
    auto search = [](const std::function<bool(double)>& p) { return reach_from(0.002, 0.15, 0.001, p); };
    std::vector<double> asked;
    const double alone = search([&](double d) {
        asked.push_back(d);
        return d <= 0.0064;
    });
    for (unsigned jobs : {1u, 8u}) {
        const double found = search_in_parallel(
            search,
            [&](double d) -> bool {
                if (std::find(asked.begin(), asked.end(), d) == asked.end()) throw std::runtime_error("out of memory");
                return d <= 0.0064;
            },
            jobs);
        EXPECT_EQ(found, alone);
    }
}

// The top hysteresis is first tried at the smallest pulse: at 48 kHz a pulse of 68 us spans three
// samples, which mostly miss its peak, so the height is read from the wave as the comparator sees
// it. The first period out of a silence is measured from it, so it does not count.
TEST(MarginSearch, SmallestPulseIsReadFromTheRebuiltWave) {
    const int rate = 48000;
    const double period_s = 68e-6;
    std::vector<float> samples(2000, 0.0f);
    for (int i = 0; i < 4000; ++i) {
        const double t = i / double(rate), cycles = t / period_s;
        // The first cycle out of the silence is a weak one.
        const double amplitude = cycles < 1 ? 0.25 : 0.8;
        samples.push_back(float(amplitude * std::sin(2 * M_PI * cycles + 0.3)));
    }
    samples.resize(samples.size() + 2000, 0.0f);
    const float peak = 0.8f;
    const oric::RebuiltWave wave(samples.data(), samples.size(), rate, peak);
    const std::vector<signal_event> events = input_events(wave.edges(0.10));
    ASSERT_GT(std::count_if(events.begin(), events.end(), [](const signal_event& e) { return e.kind == event_kind::period; }), 100);
    const std::vector<block_spans> spans{{0, samples.size(), samples.size(), samples.size()}};
    EXPECT_GT(smallest_pulse(samples, events, spans, &wave), 0.95);
    // The samples alone fall well short of the pulses' height.
    EXPECT_LT(smallest_pulse(samples, events, spans), 0.8);
}

}  // namespace
