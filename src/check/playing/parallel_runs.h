// Independent runs of the emulated Oric spread over threads; the results come back in the runs'
// order, so that nothing a report says depends on how many threads there were.
//
// Calls may nest (a run may itself call run_parallel): the threads they start draw on one
// budget for the whole process, so that nested calls together keep about threads_for(jobs)
// threads busy, not that many at every level. The caller always works through its own runs
// too, so a call never waits for a thread another call holds.
#pragma once
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

#include "check/playing/helper_thread.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

/// The threads jobs asks for: 0 for every core the process may run on (taskset limits them).
inline unsigned threads_for(unsigned jobs) {
    if (jobs > 0) return jobs;
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

/// The threads run_parallel has started that are still working, over every call in the process.
inline std::atomic<unsigned>& parallel_helpers() {
    static std::atomic<unsigned> helpers{0};
    return helpers;
}

/// The threads of the budget of threads_for(jobs) not at work, the caller's own counted as at work.
inline unsigned free_threads(unsigned jobs) {
    const unsigned threads = threads_for(jobs), busy = parallel_helpers().load() + 1;
    return busy < threads ? threads - busy : 0;
}

/// Takes one helper thread from the budget of threads (the callers' own threads counted as one):
/// false when they are all at work.
inline bool take_helper(unsigned threads) {
    std::atomic<unsigned>& helpers = parallel_helpers();
    for (unsigned now = helpers.load(); now + 1 < threads;)
        if (helpers.compare_exchange_weak(now, now + 1)) return true;
    return false;
}

/// Gives a helper thread back to the budget.
inline void give_helper() { parallel_helpers().fetch_sub(1); }

/// Runs run(k) for every k below count and returns the results by k: on the caller's thread and
/// on as many more as the budget of threads_for(jobs) threads (0: every core) has free. Where no
/// thread can be started (a build without threads), the runs go one by one. A run that throws
/// does not stop the others; the first failure by k is thrown once all have ended.
template <typename Result>
std::vector<Result> run_parallel(size_t count, unsigned jobs, const std::function<Result(size_t)>& run) {
    static_assert(!std::is_same_v<Result, bool>, "std::vector<bool> packs its elements: threads cannot set them apart");
    std::vector<Result> results(count);
    const unsigned threads = threads_for(jobs);
    std::atomic<size_t> next{0};
    std::atomic<size_t> helping{0};  // this call's helpers still at work
    std::vector<std::exception_ptr> errors(count);
    auto one = [&](size_t k) {
        try {
            results[k] = run(k);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<helper_thread> pool;
    bool can_start = true;
    // Before each of its own runs the caller takes on a helper for every run left beyond those it
    // and its helpers are about to take, while the budget has threads free: a thread another call
    // gives back is put to work here.
    auto recruit = [&]() {
        while (can_start && count - std::min(count, next.load()) > helping.load() + 1 && take_helper(threads)) {
            helping.fetch_add(1);
            try {
                pool.emplace_back([&]() {
                    for (size_t k = next++; k < count; k = next++) one(k);
                    helping.fetch_sub(1);
                    give_helper();
                });
            } catch (...) {  // no threads in this build, or none to be had
                helping.fetch_sub(1);
                give_helper();
                can_start = false;
            }
        }
    };
    for (;;) {
        recruit();
        const size_t k = next++;
        if (k >= count) break;
        one(k);
    }
    for (helper_thread& t : pool) t.join();
    // The first failure by run order, whatever thread met it.
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    return results;
}
