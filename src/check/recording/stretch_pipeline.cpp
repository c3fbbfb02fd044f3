/*
 * Moves each stretch through queues guarded by mutex_: add puts it in arrivals_, outline and order
 * pass it through joining_, hand_on numbers it into ready_stretches_, judge leaves its result in
 * judged_, and merge appends to results_ in sequence. The calling thread and the helper threads
 * take tasks from the same take_task, doing the long work unlocked and signalling changed_
 * afterwards. The caller adds the stretches in recording order, then calls finish before reading
 * the results.
 */
#include "check/recording/stretch_pipeline.h"

#include <algorithm>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "check/playing/parallel_runs.h"
#include "check/recording/stretch_cutter.h"

namespace {

// Many threads allocate and free a stretch's large vectors: glibc's malloc raises its mmap
// threshold past every large block freed and then keeps such blocks in its arenas, which held
// about a third of the peak memory. A fixed threshold (its default) gives them back when freed.
void give_large_blocks_back() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace

// On one thread nothing is gained by reading ahead: each stretch is judged once read.
stretch_pipeline::stretch_pipeline(const recording_context& file, size_t bound)
    : file_(file), threads_(threads_for(file.options.jobs)), bound_(threads_ > 1 ? bound : 0), joining_(file) {
    give_large_blocks_back();
}

stretch_pipeline::~stretch_pipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;  // whatever is left undone stays undone
    }
    // The threads use the members, so they must have ended before those are destroyed; a task
    // already running completes first.
    join_workers();
}

// Waiting also needs in_flight(): a stretch kept by joining_ counts as held, but only a later add
// or finish can release it, so waiting on it alone would never end. With a bound of 0, this works
// until nothing but such a stretch remains.
void stretch_pipeline::add(std::vector<float>&& samples, size_t from) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_samples_ += samples.size();
    arrivals_.push_back(arrival{held_stretch{std::move(samples), from, {}, 0}, false});
    recruit();
    // The reader outlines, but judges only with no thread to do it: a long stretch judged
    // here would hold the reading up after room is made.
    while (!failed_ && arrived_samples_ + kept_samples_ + judged_samples_ > bound_ && in_flight())
        work_or_wait(lock, outlining_ < arrivals_.size() || !helped());
    if (error_) std::rethrow_exception(error_);
}

void stretch_pipeline::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (failed_) break;
        // joining_ is used without the lock while ordering_ is set, so it may be closed only when
        // no thread is at it and no arrival is left.
        if (!closed_ && arrivals_.empty() && !ordering_) {
            // The latest stretch with blocks waited for a booster block that did not come.
            closed_ = true;
            if (std::optional<held_stretch> last = joining_.close()) hand_on(std::move(*last));
            kept_samples_ = 0;
            recruit();
        }
        if (closed_ && merged_ == ready_) break;
        work_or_wait(lock);
    }
    // Ending threads need mutex_, and join_workers locks it itself, so holding it here would
    // deadlock.
    lock.unlock();
    join_workers();
    if (error_) std::rethrow_exception(error_);
}

std::optional<stretch_pipeline::task> stretch_pipeline::take_task() {
    if (failed_) return std::nullopt;
    if (outlining_ < arrivals_.size()) {
        task t;
        // A deque keeps references to its other elements valid through push_back and pop_front,
        // and order pops an arrival only once it is outlined, so this pointer holds while the lock
        // is released.
        t.to_outline = &arrivals_[outlining_++];
        return t;
    }
    if (ready_stretches_.empty()) return std::nullopt;
    auto oldest = ready_stretches_.begin();
    task t;
    t.seq = oldest->first;
    t.to_judge = std::move(oldest->second);
    ready_stretches_.erase(oldest);
    return t;
}

bool stretch_pipeline::helped() const {
    return starting_ > 0 || std::any_of(workers_.begin(), workers_.end(), [](const worker& w) { return !w.done; });
}

// Does one step at most and may wake with nothing changed, so callers test their condition again
// in a loop.
void stretch_pipeline::work_or_wait(std::unique_lock<std::mutex>& lock, bool may_work) {
    std::optional<task> t;
    if (may_work && (t = take_task())) {
        lock.unlock();
        run(*t);
        lock.lock();
    } else {
        changed_.wait(lock);
    }
}

void stretch_pipeline::run(task& t) {
    try {
        if (t.to_outline) outline(*t.to_outline);
        else judge(t);
    } catch (...) {
        // Unwinding has already released any lock the task held. Setting failed_ makes take_task
        // return nothing and ends the loops of add, finish and order.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
        failed_ = true;
        changed_.notify_all();
    }
}

void stretch_pipeline::outline(arrival& a) {
    stretch_outline outline = outline_stretch(a.stretch.samples, file_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        a.stretch.outline = outline;
        a.outlined = true;
    }
    order();
}

void stretch_pipeline::judge(task& t) {
    held_stretch& h = *t.to_judge;
    stretch_result r = judge_stretch(h.samples, h.from, h.first_number, file_, margin_range());
    const size_t end = h.from + h.samples.size(), blocks = h.first_number + h.outline.blocks;
    const size_t held = h.samples.size();
    // Frees the samples before they are taken off the count, so the reader is not let on while
    // they still occupy memory.
    h.samples = std::vector<float>();
    std::lock_guard<std::mutex> lock(mutex_);
    judged_samples_ -= held;
    judged_.emplace(t.seq, judged{std::move(r), end, blocks});
    merge();
    changed_.notify_all();
}

void stretch_pipeline::order() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Leaving is sound because outlined was set under the lock, and the thread at it tests the
    // front again under the lock before clearing ordering_.
    if (ordering_) return;
    ordering_ = true;
    while (!failed_ && !arrivals_.empty() && arrivals_.front().outlined) {
        held_stretch h = std::move(arrivals_.front().stretch);
        arrivals_.pop_front();
        --outlining_;
        arrived_samples_ -= h.samples.size();
        // Keeps the stretch counted while join runs unlocked; the exact figure from kept()
        // replaces this afterwards.
        kept_samples_ += h.samples.size();
        lock.unlock();
        std::optional<held_stretch> ready = joining_.join(std::move(h));
        lock.lock();
        kept_samples_ = joining_.kept();
        if (ready) hand_on(std::move(*ready));
        recruit();
    }
    ordering_ = false;
    changed_.notify_all();
}

// Must be called in recording order: stretches of 2 and 3 blocks get first_number 0 and 2, leaving
// number_ at 5.
void stretch_pipeline::hand_on(held_stretch&& h) {
    h.first_number = number_;
    number_ += h.outline.blocks;
    judged_samples_ += h.samples.size();
    ready_stretches_.emplace(ready_++, std::move(h));
}

void stretch_pipeline::merge() {
    // Stops at the first gap: with 0 and 2 judged only 0 is merged, and when 1 arrives both 1 and
    // 2 follow.
    for (auto next = judged_.find(merged_); next != judged_.end(); next = judged_.find(merged_)) {
        stretch_result& r = next->second.result;
        judged_sound_ = judged_sound_ || r.sound;
        judged_highs_cut_ = judged_highs_cut_ || r.highs_cut;
        tally_.add(r.periods);
        r.periods = std::vector<period_sample>();
        if (!r.blocks.empty()) results_.push_back(std::move(r));
        const check_options& options = file_.options;
        if (options.progress && next->second.end > told_) {
            // Progress is told with mutex_ held, so calls come one at a time and with rising
            // positions; the callback must not call add or finish.
            told_ = next->second.end;
            options.progress(static_cast<double>(told_) / file_.rate, static_cast<double>(file_.samples) / file_.rate,
                             next->second.blocks);
        }
        judged_.erase(next);
        ++merged_;
    }
}

void stretch_pipeline::recruit() {
    for (auto w = workers_.begin(); w != workers_.end();) {
        if (w->done) {
            // Joining under the lock cannot deadlock: a thread that has set done releases mutex_
            // and does not take it again.
            w->thread.join();
            w = workers_.erase(w);
        } else {
            ++w;
        }
    }
    // Threads still starting will each look for a task, so with 3 waiting and 1 starting at most 2
    // more are started.
    while (can_start_ && !failed_ && tasks_waiting() > starting_ && take_helper(threads_)) {
        ++starting_;
        try {
            workers_.emplace_back();
            // A list keeps this reference valid while other workers are added, erased or spliced
            // away. The new thread first waits for mutex_, held here, so w.thread is assigned
            // before it can finish.
            worker& w = workers_.back();
            w.thread = helper_thread([this, &w] { work(w); });
        } catch (...) {  // no threads in this build, or none to be had
            // Drops the entry whose thread never started and returns its place in the budget; the
            // calling thread then does whatever work the existing helpers do not.
            if (!workers_.empty() && !workers_.back().thread.joinable()) workers_.pop_back();
            --starting_;
            give_helper();
            can_start_ = false;
        }
    }
}

void stretch_pipeline::work(worker& w) {
    std::unique_lock<std::mutex> lock(mutex_);
    --starting_;
    while (std::optional<task> t = take_task()) {
        lock.unlock();
        run(*t);
        lock.lock();
    }
    // Set under the same lock that found no task, so a task added later sees this worker as gone
    // and can recruit another.
    w.done = true;
    changed_.notify_all();  // a reader waiting on this thread may now work itself
    lock.unlock();
    give_helper();
}

void stretch_pipeline::join_workers() {
    std::list<worker> ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        can_start_ = false;
        // Splicing moves the list's nodes without relocating the workers, so running threads keep
        // valid references. A second call, from the destructor after finish, finds the list empty.
        ending.splice(ending.end(), workers_);
    }
    for (worker& w : ending)
        if (w.thread.joinable()) w.thread.join();
}
