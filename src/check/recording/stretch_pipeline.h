// The stretches from the reader to the report: each outlined, joined to the one before it where
// a booster block calls for that, numbered, judged and merged, in recording order whatever thread
// did each step. The reader hands stretches over as it reads them and reads on while the samples
// held (read but not yet judged, and being judged) stay within a bound, so that a long stretch
// being judged never keeps the threads from the others. The threads are taken from run_parallel's
// budget only while there is work for them, so that a stretch judged near the end has them for
// its own runs.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "check/judging/period_timing.h"
#include "check/playing/helper_thread.h"
#include "check/recording/judge_stretch.h"
#include "check/recording/stretch_joining.h"

/// Samples of stretches read but not yet judged, and being judged, at most (or what one stretch
/// needs): the reader waits beyond it.
constexpr size_t HELD_SAMPLES = size_t(1) << 22;

/// Judges the stretches of one recording on the threads of run_parallel's budget.
class stretch_pipeline {
public:
    /// Judges the stretches of file, holding about bound samples at most.
    stretch_pipeline(const recording_context& file, size_t bound);
    stretch_pipeline(const stretch_pipeline&) = delete;
    stretch_pipeline& operator=(const stretch_pipeline&) = delete;
    /// Leaves whatever is undone undone, and joins its threads.
    ~stretch_pipeline();

    /// Takes the next stretch of the recording, then works with the threads while too much is held.
    void add(std::vector<float>&& samples, size_t from);
    /// After the last stretch: works with the threads until every stretch is judged and merged.
    void finish();

    /// The stretches judged that hold blocks, in recording order.
    std::vector<stretch_result>& results() { return results_; }
    /// The periods of every stretch judged.
    const period_tally& tally() const { return tally_; }
    /// Some stretch holds sound that is no Oric tape signal.
    bool sound() const { return joining_.sound() || judged_sound_; }
    /// Some such sound is a tape signal whose short pulses are gone.
    bool highs_cut() const { return joining_.highs_cut() || judged_highs_cut_; }
    /// Blocks in all.
    size_t blocks() const { return number_; }
    /// Samples up to which progress was told.
    size_t told() const { return told_; }

private:
    struct arrival {
        held_stretch stretch;
        bool outlined;
    };
    // One piece of work: outlining an arrival, or judging a stretch handed on.
    struct task {
        arrival* to_outline = nullptr;
        std::optional<held_stretch> to_judge;
        size_t seq = 0;
    };
    struct worker {
        helper_thread thread;
        bool done = false;
    };
    struct judged {
        stretch_result result;
        size_t end;     // one past its last sample
        size_t blocks;  // blocks up to its end
    };

    // Something is read and not yet merged, or being ordered.
    bool in_flight() const { return !arrivals_.empty() || ordering_ || merged_ < ready_; }
    // The oldest work not yet taken: outlines first, since the stretches after them wait on them.
    std::optional<task> take_task();
    // Work available and not yet taken.
    size_t tasks_waiting() const { return arrivals_.size() - outlining_ + ready_stretches_.size(); }
    // Some thread started here is still at work; called locked.
    bool helped() const;
    // Runs one task, or waits for another thread to change something; called and returns locked.
    void work_or_wait(std::unique_lock<std::mutex>& lock, bool may_work = true);
    // Runs a task, keeping the first exception for the caller.
    void run(task& t);
    // Outlines an arrival, then orders what is outlined.
    void outline(arrival& a);
    // Judges a stretch handed on, then merges what is judged.
    void judge(task& t);
    // Takes the arrivals outlined, in order, through the joining of boosters, on one thread at a
    // time: the thread that finds another at it leaves the arrivals to it.
    void order();
    // Numbers a stretch and puts it up to be judged; called locked.
    void hand_on(held_stretch&& h);
    // Merges the stretches judged next in order, telling progress as they reach further; called locked.
    void merge();
    // Starts a thread from the budget for every task waiting beyond those threads about to take
    // one; called locked.
    void recruit();
    // A started thread's life: tasks while there are any, then back to the budget.
    void work(worker& w);
    void join_workers();

    const recording_context& file_;
    const unsigned threads_;
    const size_t bound_;
    std::mutex mutex_;
    std::condition_variable changed_;  // a task ended, or the ordering did
    // Guarded by mutex_:
    std::deque<arrival> arrivals_;           // read, not yet taken by the ordering
    size_t outlining_ = 0;                   // of them, those taken to be outlined
    size_t arrived_samples_ = 0, kept_samples_ = 0, judged_samples_ = 0;
    bool ordering_ = false;                  // a thread is taking arrivals through join
    bool closed_ = false;                    // every stretch has been handed on
    std::map<size_t, held_stretch> ready_stretches_;  // handed on, by order, not yet taken
    size_t ready_ = 0;                       // stretches handed on
    std::map<size_t, judged> judged_;        // judged, by order, not yet merged
    size_t merged_ = 0;                      // stretches merged
    std::list<worker> workers_;
    size_t starting_ = 0;                    // threads started that have not yet looked for a task
    bool can_start_ = true;
    bool failed_ = false;
    std::exception_ptr error_;
    std::vector<stretch_result> results_;
    period_tally tally_;
    bool judged_sound_ = false;
    bool judged_highs_cut_ = false;
    size_t told_ = 0;
    // The ordering's own, touched only by the thread at it:
    booster_joining joining_;
    size_t number_ = 0;                      // blocks handed on
};
