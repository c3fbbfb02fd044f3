// The threads the check starts for its runs and stretches. Natively a std::thread. In WebAssembly
// a thread is a worker, started through the module's own thread, and is up only milliseconds
// later, by when a short run_parallel call has done its runs alone: there a thread that has done
// its work waits for the next, and one is started only when none waits.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <thread>
#include <utility>

/// Threads that have done their work, waiting a while for more.
class idle_threads {
public:
    /// Runs work on a waiting thread, or on a new one when none waits (which may throw, as std::thread's start).
    static void start(std::function<void()> work) {
        idle_threads& pool = shared();
        std::unique_lock<std::mutex> lock(pool.mutex_);
        if (pool.idle_ > pool.jobs_.size()) {
            pool.jobs_.push_back(std::move(work));
            pool.changed_.notify_one();
            return;
        }
        lock.unlock();
        std::thread([w = std::move(work)]() mutable {
            w();
            shared().wait_for_work();
        }).detach();
    }

    /// Threads waiting for work now.
    static size_t waiting() {
        idle_threads& pool = shared();
        std::lock_guard<std::mutex> lock(pool.mutex_);
        return pool.idle_ - pool.jobs_.size();
    }

private:
    static idle_threads& shared() {
        static idle_threads* pool = new idle_threads;  // outlives the threads that wait on it
        return *pool;
    }
    // Takes the jobs given until none has come for a second: a waiting thread still wakes now and
    // then, which an open page after its check should not pay for.
    void wait_for_work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            const bool given = changed_.wait_for(lock, std::chrono::seconds(1), [this] { return !jobs_.empty(); });
            --idle_;
            if (!given) return;
            std::function<void()> work = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;  // given, not yet taken
    size_t idle_ = 0;                         // threads waiting, or about to take a job given
};

/// A piece of work on a thread of idle_threads, joined as a std::thread is.
class reused_thread {
public:
    reused_thread() = default;
    /// Runs f on a thread of idle_threads.
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, reused_thread>>>
    explicit reused_thread(F&& f) {
        auto ending = std::make_shared<end>();
        idle_threads::start([ending, f = std::forward<F>(f)]() mutable {
            try {
                f();
            } catch (...) {
                std::terminate();  // as a std::thread's
            }
            std::lock_guard<std::mutex> lock(ending->mutex);
            ending->done = true;
            ending->changed.notify_all();
        });
        end_ = std::move(ending);
    }
    /// Started and not yet joined.
    bool joinable() const { return end_ != nullptr; }
    /// Waits for the work to end.
    void join() {
        std::unique_lock<std::mutex> lock(end_->mutex);
        end_->changed.wait(lock, [this] { return end_->done; });
        lock.unlock();
        end_.reset();
    }

private:
    struct end {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    std::shared_ptr<end> end_;
};

#ifdef __EMSCRIPTEN_PTHREADS__
/// A piece of work on a thread that may have done others.
using helper_thread = reused_thread;
#else
/// A piece of work on a thread of its own.
using helper_thread = std::thread;
#endif
