// Runs spread over threads: results by index, one budget of threads for nested calls, failures
// passed on by run order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "check/playing/parallel_runs.h"

namespace {

// Counts the leaf runs at work at once, and the most there were.
struct concurrency {
    std::atomic<int> now{0}, most{0};
    void enter() {
        const int n = ++now;
        for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
        }
    }
    void leave() { --now; }
};

TEST(ParallelRuns, ResultsComeBackByIndexWhateverTheThreads) {
    for (unsigned jobs : {1u, 2u, 7u, 0u}) {
        // Later runs finish first.
        std::vector<std::string> got = run_parallel<std::string>(24, jobs, [](size_t k) {
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (24 - k)));
            return std::to_string(k * k);
        });
        ASSERT_EQ(got.size(), 24u);
        for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], std::to_string(k * k)) << "jobs " << jobs;
    }
    EXPECT_TRUE(run_parallel<int>(0, 4, [](size_t) -> int { throw std::logic_error("never run"); }).empty());
    EXPECT_EQ(parallel_helpers().load(), 0u);
}

TEST(ParallelRuns, NestedCallsShareOneBudget) {
    // Three levels, four threads in all: without a shared budget 4 x 4 x 4 leaves could run at once.
    for (unsigned jobs : {1u, 4u}) {
        concurrency c;
        std::vector<int> sums = run_parallel<int>(4, jobs, [&](size_t i) {
            int sum = 0;
            for (int part : run_parallel<int>(4, jobs, [&](size_t j) {
                     int inner = 0;
                     for (int leaf : run_parallel<int>(4, jobs, [&](size_t k) {
                              c.enter();
                              std::this_thread::sleep_for(std::chrono::milliseconds(2));
                              c.leave();
                              return int(i * 100 + j * 10 + k);
                          }))
                         inner += leaf;
                     return inner;
                 }))
                sum += part;
            return sum;
        });
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sums[i], int(i * 1600 + 4 * 60 + 4 * 6));
        EXPECT_LE(c.most.load(), int(jobs));
        if (jobs > 1) {
            EXPECT_GE(c.most.load(), 2) << "the runs never spread over threads";
        }
        EXPECT_EQ(parallel_helpers().load(), 0u);
    }
}

TEST(ParallelRuns, ACallWithNoThreadLeftRunsOnItsCaller) {
    // Every thread of the budget is held by an outer run that waits for its inner call: each inner
    // call must go on alone on its caller's thread rather than wait for a thread to come free.
    // A helper may take a run before the caller has recruited the last one, and then only two
    // threads run the three: the wait for all three to be inside is bounded, so the test cannot hang.
    std::atomic<int> inside{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<int> got = run_parallel<int>(3, 3, [&](size_t i) {
        ++inside;
        while (inside.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        int sum = 0;
        for (int v : run_parallel<int>(50, 3, [&](size_t k) { return int(k + i); })) sum += v;
        return sum;
    });
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i], int(1225 + 50 * i));
}

TEST(ParallelRuns, TheFirstFailureByIndexIsThrownAfterEveryRun) {
    for (unsigned jobs : {1u, 8u}) {
        std::atomic<int> ran{0};
        try {
            run_parallel<int>(16, jobs, [&](size_t k) {
                ++ran;
                // A nested call's failure reaches the outer caller too.
                if (k == 9) run_parallel<int>(4, jobs, [](size_t j) -> int { throw std::runtime_error("inner " + std::to_string(j)); });
                if (k == 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (k == 5 || k == 12) throw std::runtime_error("run " + std::to_string(k));
                return int(k);
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "run 5") << "jobs " << jobs;
        }
        EXPECT_EQ(ran.load(), 16);
        EXPECT_EQ(parallel_helpers().load(), 0u);
        // The budget is whole again: a later call still spreads.
        concurrency c;
        run_parallel<int>(8, jobs, [&](size_t) {
            c.enter();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            c.leave();
            return 0;
        });
        if (jobs > 1) {
            EXPECT_GE(c.most.load(), 2);
        }
    }
}

#if defined(__linux__)
TEST(ParallelRuns, EveryCoreMeansThoseTheProcessMayRunOn) {
    // As under taskset -c 0: one core allowed, so one thread, not one per core of the machine.
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &before)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned threads = threads_for(0);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(threads, 1u);
    EXPECT_EQ(threads_for(0), static_cast<unsigned>(CPU_COUNT(&before)));
    EXPECT_EQ(threads_for(3), 3u);
}
#endif

}  // namespace
