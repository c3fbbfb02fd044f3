// The threads that wait for more work once done (the WebAssembly build's helpers): reused, at once
// for several pieces of work, and ended when none comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "check/playing/helper_thread.h"

namespace {

// Waits up to five seconds for done() to hold.
template <typename Done>
bool within_seconds(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(ReusedThreads, AThreadDoneWaitsAndTakesTheNextWorkThenEndsWhenNoneComes) {
    ASSERT_TRUE(within_seconds([] { return idle_threads::waiting() == 0; }));
    std::thread::id first, second;
    reused_thread a([&] { first = std::this_thread::get_id(); });
    a.join();
    EXPECT_FALSE(a.joinable());
    ASSERT_TRUE(within_seconds([] { return idle_threads::waiting() == 1; }));
    reused_thread b([&] { second = std::this_thread::get_id(); });
    b.join();
    EXPECT_EQ(second, first);
    EXPECT_NE(first, std::this_thread::get_id());
    // A second without work: the thread ends.
    EXPECT_TRUE(within_seconds([] { return idle_threads::waiting() == 0; }));
}

TEST(ReusedThreads, SeveralPiecesOfWorkRunAtOnceAndJoinWithTheirResults) {
    for (int round = 0; round < 3; ++round) {  // the second and third on threads that waited
        constexpr int PIECES = 6;
        std::atomic<int> running{0};
        std::vector<int> results(PIECES);
        std::vector<reused_thread> threads;
        for (int k = 0; k < PIECES; ++k)
            threads.emplace_back([&, k] {
                ++running;
                // Each waits for all the others to be at work: only threads of their own let them end.
                while (running.load() < PIECES) std::this_thread::yield();
                results[static_cast<size_t>(k)] = k * k;
            });
        for (reused_thread& t : threads) t.join();
        for (int k = 0; k < PIECES; ++k) EXPECT_EQ(results[static_cast<size_t>(k)], k * k) << "round " << round;
        ASSERT_TRUE(within_seconds([] { return idle_threads::waiting() == PIECES; })) << "round " << round;
    }
    EXPECT_TRUE(within_seconds([] { return idle_threads::waiting() == 0; }));
}

}  // namespace
