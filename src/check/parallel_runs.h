// Independent runs of the emulated Oric spread over threads; the results come back in the runs'
// order, so that nothing a report says depends on how many threads there were.
#pragma once
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

/// The threads jobs asks for: 0 for every core.
inline unsigned threads_for(unsigned jobs) {
    if (jobs > 0) return jobs;
    return std::max(1u, std::thread::hardware_concurrency());
}

/// Runs run(k) for every k below count on up to jobs threads (0: every core) and returns the
/// results by k. Where no thread can be started (a build without threads), the runs go one by one.
template <typename Result>
std::vector<Result> run_parallel(size_t count, unsigned jobs, const std::function<Result(size_t)>& run) {
    std::vector<Result> results(count);
    const unsigned threads = static_cast<unsigned>(std::min<size_t>(threads_for(jobs), count));
    std::atomic<size_t> next{0};
    std::vector<std::exception_ptr> errors(count);
    auto work = [&]() {
        for (size_t k = next++; k < count; k = next++) {
            try {
                results[k] = run(k);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& t : pool) t.join();
    // The first failure by run order, whatever thread met it.
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    return results;
}
