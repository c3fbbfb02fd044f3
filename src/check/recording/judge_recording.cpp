// Judging a whole recording: cut into stretches at long silences, each judged on its own, and
// what the whole says (level, timing, margins, the result).
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "audio/channel_choice.h"
#include "check/playing/parallel_runs.h"
#include "check/tape_reading/own_format_reading.h"

#include "check/recording/check_report.h"
#include "check/recording/judge_stretch.h"
#include "check/session/session_run.h"
#include "check/tape_reading/signal_level.h"

namespace {

// Peak level under which the Oric's input may not switch reliably.
constexpr double VERY_LOW_DBFS = -30;
// A difference this near a verdict's own time is the one it tells.
constexpr double TOLD_WITHIN_SECONDS = 0.01;
// A silence this long lies between two blocks (a block closes with 0.34 s of it).
constexpr double CUT_SILENCE_SECONDS = 0.25;
// A stretch whose samples span less than this fraction of the peak is silence.
constexpr float QUIET_RANGE = 0.25f;

// Frames read from a source at a time.
constexpr size_t CHUNK_FRAMES = size_t(1) << 14;

level_finding level_of(const level_meter& meter) {
    signal_level level = meter.level();
    level_finding l;
    l.peak_dbfs = std::max(peak_dbfs(level), -99.0);
    l.clipped_runs = level.clipped_runs;
    l.longest_run = level.longest_run;
    l.very_low = peak_dbfs(level) < VERY_LOW_DBFS;
    l.values = meter.values();
    return l;
}

// One pass over the channel of source, from its first frame, a piece at a time to take(samples,
// n); a value that is no number (a float file may hold one) stands for nothing a player puts out.
template <class Take>
void read_channel(sample_source& source, int channel, Take take) {
    const size_t width = static_cast<size_t>(source.channels());
    const size_t at = static_cast<size_t>(channel);
    std::vector<float> frames(CHUNK_FRAMES * width), one(CHUNK_FRAMES);
    source.restart();
    for (size_t n; (n = source.read(frames.data(), CHUNK_FRAMES)) > 0;) {
        for (size_t i = 0; i < n; ++i) {
            float x = frames[i * width + at];
            one[i] = std::isfinite(x) ? x : 0.0f;
        }
        take(one.data(), n);
    }
}

// Cuts the recording, handed over in order, into stretches judged one at a time: in the middle of
// every silence long enough to lie between two blocks, and anyway once a stretch reaches
// stretch_limit(rate) samples. A stretch is handed to done(samples, first sample) as soon as it is whole.
class stretch_cutter {
public:
    stretch_cutter(int rate, float peak, std::function<void(std::vector<float>&&, size_t)> done)
        : window_(std::max<size_t>(1, static_cast<size_t>(rate) / 200)),  // 5 ms
          longest_(static_cast<size_t>(CUT_SILENCE_SECONDS * rate)), limit_(stretch_limit(rate)), quiet_range_(QUIET_RANGE * peak),
          done_(std::move(done)) {}

    void add(const float* samples, size_t n) {
        held_.insert(held_.end(), samples, samples + n);
        // The windows closed in these samples, each taken from the samples held.
        for (size_t i = 0; i < n;) {
            const size_t take = std::min(n - i, window_ - in_window_);
            for (size_t k = 0; k < take; ++k) lo_ = std::min(lo_, samples[i + k]), hi_ = std::max(hi_, samples[i + k]);
            i += take;
            in_window_ += take;
            if (in_window_ == window_) close_window(n - i);
        }
    }

    void finish() {
        if (in_window_ > 0) close_window(0);
        cut(from_ + held_.size());
    }

private:
    // Closes the window that ends ahead samples before the last sample held.
    void close_window(size_t ahead) {
        const size_t end = from_ + held_.size() - ahead;  // one past the window's last sample
        const size_t at = end - in_window_;               // its first
        bool quiet = hi_ - lo_ < quiet_range_;
        if (quiet && !quiet_before_) quiet_from_ = at;
        if (!quiet && quiet_before_ && at - quiet_from_ >= longest_) cut(quiet_from_ + (at - quiet_from_) / 2);
        quiet_before_ = quiet;
        lo_ = INFINITY, hi_ = -INFINITY;
        in_window_ = 0;
        // Noise or hum with no silence in it: cut where it has come to, so that what is held stays bounded.
        if (end - from_ >= limit_) cut(end);
    }

    void cut(size_t at) {
        if (at <= from_) return;
        const size_t n = at - from_;
        std::vector<float> part;
        if (n == held_.size()) {
            part.swap(held_);
        } else {
            part.assign(held_.begin(), held_.begin() + static_cast<long>(n));
            held_.erase(held_.begin(), held_.begin() + static_cast<long>(n));
        }
        const size_t from = from_;
        from_ = at;
        done_(std::move(part), from);
    }

    const size_t window_, longest_, limit_;
    const float quiet_range_;
    std::function<void(std::vector<float>&&, size_t)> done_;
    std::vector<float> held_;  // from sample from_ on
    size_t from_ = 0;
    size_t in_window_ = 0;
    float lo_ = INFINITY, hi_ = -INFINITY;
    size_t quiet_from_ = 0;
    bool quiet_before_ = false;
};

// Every stretch of the channel of source, cut as stretch_cutter cuts it, in order.
void for_each_stretch(sample_source& source, int channel, float peak, const std::function<void(std::vector<float>&&, size_t)>& done) {
    stretch_cutter cutter(source.rate(), peak, done);
    read_channel(source, channel, [&](const float* x, size_t n) { cutter.add(x, n); });
    cutter.finish();
}

// Many threads allocate and free a stretch's large vectors: glibc's malloc raises its mmap
// threshold past every large block freed and then keeps such blocks in its arenas, which held
// about a third of the peak memory. A fixed threshold (its default) gives them back when freed.
void give_large_blocks_back() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

// A stretch waiting to be judged.
struct held_stretch {
    std::vector<float> samples;
    size_t from = 0;             // its first sample in the recording
    stretch_outline outline;
    size_t first_number = 0;     // blocks before it
};

// The stretches from the reader to the report: each outlined, joined to the one before it where
// a booster block calls for that, numbered, judged and merged, in recording order whatever thread
// did each step. The reader hands stretches over as it reads them and reads on while the samples
// held (read but not yet judged, and being judged) stay within a bound, so that a long stretch
// being judged never keeps the threads from the others. The threads are taken from run_parallel's
// budget only while there is work for them, so that a stretch judged near the end has them for
// its own runs.
class stretch_pipeline {
public:
    // On one thread nothing is gained by reading ahead: each stretch is judged once read.
    stretch_pipeline(const recording_context& file, size_t bound)
        : file_(file), threads_(threads_for(file.options.jobs)), bound_(threads_ > 1 ? bound : 0) {
        give_large_blocks_back();
    }

    stretch_pipeline(const stretch_pipeline&) = delete;
    stretch_pipeline& operator=(const stretch_pipeline&) = delete;

    ~stretch_pipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;  // whatever is left undone stays undone
        }
        join_workers();
    }

    /// Takes the next stretch of the recording, then works with the threads while too much is held.
    void add(std::vector<float>&& samples, size_t from) {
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

    /// After the last stretch: works with the threads until every stretch is judged and merged.
    void finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (failed_) break;
            if (!closed_ && arrivals_.empty() && !ordering_) {
                // The latest stretch with blocks waited for a booster block that did not come.
                closed_ = true;
                if (last_) hand_on(std::move(*last_));
                last_.reset();
                kept_samples_ = 0;
                recruit();
            }
            if (closed_ && merged_ == ready_) break;
            work_or_wait(lock);
        }
        lock.unlock();
        join_workers();
        if (error_) std::rethrow_exception(error_);
    }

    /// The stretches judged that hold blocks, in recording order.
    std::vector<stretch_result>& results() { return results_; }
    /// The periods of every stretch judged.
    const period_tally& tally() const { return tally_; }
    /// Some stretch holds sound that is no Oric tape signal.
    bool sound() const { return sound_ || judged_sound_; }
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

    // Something is read and not yet merged, or being ordered.
    bool in_flight() const { return !arrivals_.empty() || ordering_ || merged_ < ready_; }

    // The oldest work not yet taken: outlines first, since the stretches after them wait on them.
    std::optional<task> take_task() {
        if (failed_) return std::nullopt;
        if (outlining_ < arrivals_.size()) {
            task t;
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

    // Work available and not yet taken.
    size_t tasks_waiting() const { return arrivals_.size() - outlining_ + ready_stretches_.size(); }

    // Some thread started here is still at work; called locked.
    bool helped() const {
        return starting_ > 0 || std::any_of(workers_.begin(), workers_.end(), [](const worker& w) { return !w.done; });
    }

    // Runs one task, or waits for another thread to change something; called and returns locked.
    void work_or_wait(std::unique_lock<std::mutex>& lock, bool may_work = true) {
        std::optional<task> t;
        if (may_work && (t = take_task())) {
            lock.unlock();
            run(*t);
            lock.lock();
        } else {
            changed_.wait(lock);
        }
    }

    void run(task& t) {
        try {
            if (t.to_outline) {
                stretch_outline outline = outline_stretch(t.to_outline->stretch.samples, file_);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    t.to_outline->stretch.outline = outline;
                    t.to_outline->outlined = true;
                }
                order();
            } else {
                held_stretch& h = *t.to_judge;
                stretch_result r = judge_stretch(h.samples, h.from, h.first_number, file_, margin_range());
                const size_t end = h.from + h.samples.size(), blocks = h.first_number + h.outline.blocks;
                const size_t held = h.samples.size();
                h.samples = std::vector<float>();
                std::lock_guard<std::mutex> lock(mutex_);
                judged_samples_ -= held;
                judged_.emplace(t.seq, judged{std::move(r), end, blocks});
                merge();
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = std::current_exception();
            failed_ = true;
            changed_.notify_all();
        }
    }

    // Takes the arrivals outlined, in order, through the joining of boosters, on one thread at a
    // time: the thread that finds another at it leaves the arrivals to it.
    void order() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ordering_) return;
        ordering_ = true;
        while (!failed_ && !arrivals_.empty() && arrivals_.front().outlined) {
            held_stretch h = std::move(arrivals_.front().stretch);
            arrivals_.pop_front();
            --outlining_;
            arrived_samples_ -= h.samples.size();
            kept_samples_ += h.samples.size();
            lock.unlock();
            std::optional<held_stretch> ready = join(std::move(h));
            lock.lock();
            kept_samples_ = (last_ ? last_->samples.size() : 0) + after_last_.size();
            if (ready) hand_on(std::move(*ready));
            recruit();
        }
        ordering_ = false;
        changed_.notify_all();
    }

    // The booster rule on the next arrival outlined: the stretch it lets go to be judged, if any.
    std::optional<held_stretch> join(held_stretch&& h) {
        sound_ = sound_ || h.outline.sound;
        if (h.outline.blocks == 0) {
            // Kept while a booster block may yet join the stretch before it across this one.
            if (last_ && last_whole_ && after_last_.size() + h.samples.size() <= stretch_limit(file_.rate))
                after_last_.insert(after_last_.end(), h.samples.begin(), h.samples.end());
            else if (last_)
                last_whole_ = false;
            return std::nullopt;
        }
        // Not beyond the stretch limit, so that a chain of boosters does not grow without bound.
        if (h.outline.starts_with_booster && last_ && last_whole_ &&
            last_->samples.size() + after_last_.size() + h.samples.size() <= stretch_limit(file_.rate)) {
            last_->samples.insert(last_->samples.end(), after_last_.begin(), after_last_.end());
            last_->samples.insert(last_->samples.end(), h.samples.begin(), h.samples.end());
            last_->outline = outline_stretch(last_->samples, file_);
            last_->outline.starts_with_booster = false;
            after_last_ = std::vector<float>();
            if (last_->outline.blocks == 0) last_.reset();
            return std::nullopt;
        }
        std::optional<held_stretch> ready = std::move(last_);
        last_ = std::move(h);
        after_last_ = std::vector<float>();
        last_whole_ = true;
        return ready;
    }

    // Numbers a stretch and puts it up to be judged; called locked.
    void hand_on(held_stretch&& h) {
        h.first_number = number_;
        number_ += h.outline.blocks;
        judged_samples_ += h.samples.size();
        ready_stretches_.emplace(ready_++, std::move(h));
    }

    // Merges the stretches judged next in order, telling progress as they reach further; called locked.
    void merge() {
        for (auto next = judged_.find(merged_); next != judged_.end(); next = judged_.find(merged_)) {
            stretch_result& r = next->second.result;
            judged_sound_ = judged_sound_ || r.sound;
            tally_.add(r.periods);
            r.periods = std::vector<period_sample>();
            if (!r.blocks.empty()) results_.push_back(std::move(r));
            const check_options& options = file_.options;
            if (options.progress && next->second.end > told_) {
                told_ = next->second.end;
                options.progress(static_cast<double>(told_) / file_.rate, static_cast<double>(file_.samples) / file_.rate,
                                 next->second.blocks);
            }
            judged_.erase(next);
            ++merged_;
        }
    }

    // Starts a thread from the budget for every task waiting beyond those threads about to take
    // one; called locked.
    void recruit() {
        for (auto w = workers_.begin(); w != workers_.end();) {
            if (w->done) {
                w->thread.join();
                w = workers_.erase(w);
            } else {
                ++w;
            }
        }
        while (can_start_ && !failed_ && tasks_waiting() > starting_ && take_helper(threads_)) {
            ++starting_;
            try {
                workers_.emplace_back();
                worker& w = workers_.back();
                w.thread = std::thread([this, &w] { work(w); });
            } catch (...) {  // no threads in this build, or none to be had
                if (!workers_.empty() && !workers_.back().thread.joinable()) workers_.pop_back();
                --starting_;
                give_helper();
                can_start_ = false;
            }
        }
    }

    struct worker {
        std::thread thread;
        bool done = false;
    };

    // A started thread's life: tasks while there are any, then back to the budget.
    void work(worker& w) {
        std::unique_lock<std::mutex> lock(mutex_);
        --starting_;
        while (std::optional<task> t = take_task()) {
            lock.unlock();
            run(*t);
            lock.lock();
        }
        w.done = true;
        changed_.notify_all();  // a reader waiting on this thread may now work itself
        lock.unlock();
        give_helper();
    }

    void join_workers() {
        std::list<worker> ending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            can_start_ = false;
            ending.splice(ending.end(), workers_);
        }
        for (worker& w : ending)
            if (w.thread.joinable()) w.thread.join();
    }

    struct judged {
        stretch_result result;
        size_t end;     // one past its last sample
        size_t blocks;  // blocks up to its end
    };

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
    size_t told_ = 0;
    // The ordering's own, touched only by the thread at it:
    std::optional<held_stretch> last_;       // the latest stretch with blocks, not yet handed on
    std::vector<float> after_last_;          // the blockless stretches read since it
    bool last_whole_ = true;                 // after_last_ holds all of them
    bool sound_ = false;
    size_t number_ = 0;                      // blocks handed on
};

void judge_into(findings& f, sample_source& source, const check_options& options) {
    const int rate = source.rate();
    f.rate = rate;
    if (options.rom_10) f.roms.push_back("ROM 1.0");
    if (options.rom_11) f.roms.push_back("ROM 1.1");
    f.real_roms = !options.roms_dir.empty();
    oric_roms roms;
    if (!options.roms_dir.empty()) {
        std::string error;
        if (!load_roms(options.roms_dir, roms, error)) {
            f.roms_error = error;
            return;
        }
    }
    // The recording is read in passes, never held whole: the channel that reads best (when there
    // are several), then its level and its exact reading, then its stretches, judged as they come.
    int channel = 0;
    if (source.channels() > 1) {
        channel_judge judge(source.channels(), rate);
        std::vector<float> frames(CHUNK_FRAMES * static_cast<size_t>(source.channels()));
        source.restart();
        for (size_t n; (n = source.read(frames.data(), CHUNK_FRAMES)) > 0;) judge.add(frames.data(), n);
        const channel_choice choice = judge.choice();
        channel = choice.channel;
        f.channel = choice.channel;
        f.identical_channels = choice.identical;
    }
    level_meter meter;
    // A file in the converter's own format is read sample-exact as well: a single damaged sample
    // shows there, where it is, even when the Oric's view would not notice it at once.
    own_format_reading exact(rate);
    size_t n = 0;
    read_channel(source, channel, [&](const float* x, size_t count) {
        meter.add(x, count);
        exact.add(x, count);
        n += count;
    });
    exact.finish();
    f.samples = n;
    const float peak = meter.level().peak;
    f.level = level_of(meter);
    recording_context file{rate, options, roms, "", n, peak, n};
    if (exact.own() && !exact.difference().empty()) {
        file.damage = exact.difference();
        file.damage_sample = exact.difference_sample();
        f.exact_difference = exact.difference();
        f.exact_at_seconds = static_cast<double>(exact.difference_sample()) / rate;
    }

    // With the real ROMs, the whole recording is one session on each, from power-on, at every
    // start phase: a program loads only when the machine asks for it. Its edges are made stretch
    // by stretch (they are all the session needs), the blocks it should load read from each.
    std::vector<rom_session> sessions;
    if (!roms.v10.empty()) {
        input_model model{options.hysteresis, options.highpass_hz, options.speed};
        oric::TapeEdges tape;
        tape.rate = static_cast<uint32_t>(rate);
        tape.samples = n;
        bool level = false, started = false, reading = true;
        std::vector<oric::TapProgram> expected = options.programs;
        std::vector<uint64_t> load_by;
        // Stretches read ahead are made into edges on several threads, then joined in order.
        struct stretch_edges {
            oric::TapeEdges edges;
            std::vector<found_block> found;
        };
        std::vector<std::pair<std::vector<float>, size_t>> parts;
        size_t parts_samples = 0;
        auto join = [&] {
            std::vector<stretch_edges> made = run_parallel<stretch_edges>(parts.size(), options.jobs, [&](size_t k) {
                stretch_edges e;
                e.edges = edges_of(parts[k].first, rate, peak, model);
                if (reading) e.found = find_blocks(input_events(e.edges), parts[k].first.size(), rate, 1);
                return e;
            });
            for (size_t k = 0; k < made.size(); ++k) {
                const size_t from = parts[k].second;
                const oric::TapeEdges& edges = made[k].edges;
                for (const found_block& b : made[k].found) {
                    if (!reading) break;
                    if (!b.program_read) {
                        reading = false;
                        break;
                    }
                    if (options.programs.empty()) expected.push_back(carried_program(b.block));
                    load_by.push_back(b.block.end_sample + from);
                }
                // The level runs on across a cut: a stretch that starts at another level starts with that change.
                if (!started) tape.first_level = level = edges.first_level, started = true;
                else if (edges.first_level != level) tape.times.push_back(static_cast<double>(from)), level = !level;
                for (double t : edges.times) tape.times.push_back(t + static_cast<double>(from));
                if (edges.times.size() % 2) level = !level;
            }
            parts.clear();
            parts_samples = 0;
        };
        for_each_stretch(source, channel, peak, [&](std::vector<float>&& part, size_t from) {
            parts_samples += part.size();
            parts.emplace_back(std::move(part), from);
            if (parts.size() >= threads_for(options.jobs) || parts_samples >= IN_FLIGHT_SAMPLES) join();
        });
        join();
        if (load_by.size() > expected.size()) load_by.resize(expected.size());
        sessions = run_sessions(tape, roms, options, expected, load_by);
        file.sessions = &sessions;
        for (const rom_session& s : sessions) {
            session_finding sf;
            sf.rom = s.rom;
            for (const oric::SessionEvent& e : s.first.events)
                if (e.kind == oric::SessionEvent::typed_cload) sf.typed_seconds.push_back(e.seconds);
            for (size_t i = 0; i < expected.size(); ++i) {
                session_program p;
                if (i < s.first.loads.size()) {
                    const oric::LoadReport& l = s.first.loads[i];
                    p.loaded = l.mismatch.empty();
                    p.started = l.started;
                    p.typed = l.typed;
                    p.asked_by = l.asked_by + 1;
                    p.seconds = l.seconds;
                    p.next = l.next == oric::AfterLoad::asked   ? "asked for the next part"
                             : l.next == oric::AfterLoad::ready ? "returned to Ready"
                                                                : "ran";
                }
                sf.programs.push_back(p);
            }
            f.sessions.push_back(std::move(sf));
            f.phases.push_back({s.rom, s.phases, s.whole});
        }
    }

    // Stretches between long silences are judged as they are read, several at once, so that what
    // is held grows with the bound and the longest of them, not with the recording. Each is judged
    // on its own, whatever came before it, so that the report is the same for any number of
    // threads; a booster block joins the stretch before it, which waits for that reason.
    stretch_pipeline pipeline(file, HELD_SAMPLES);
    for_each_stretch(source, channel, peak, [&](std::vector<float>&& part, size_t from) { pipeline.add(std::move(part), from); });
    pipeline.finish();
    std::vector<stretch_result> results = std::move(pipeline.results());
    const period_tally& tally = pipeline.tally();
    f.sound_only = f.sound_only || pipeline.sound();
    if (options.progress && pipeline.told() < n) options.progress(static_cast<double>(n) / rate, static_cast<double>(n) / rate, pipeline.blocks());
    const margin_range found = [&] {
        margin_range m;
        for (const stretch_result& r : results)
            if (r.margins) m.narrow(r.found_margins);
        return m;
    }();

    bool all_load = !results.empty();
    grid_count grid;
    bool margins = true, unsure = false;
    for (stretch_result& r : results) {
        all_load = all_load && r.all_load;
        grid.add(r.grid);
        margins = margins && r.margins;
        unsure = unsure || r.unsure;
        for (block_finding& b : r.blocks) f.blocks.push_back(std::move(b));
    }
    // A difference that a verdict names as its cause is told there, not again.
    for (const block_finding& b : f.blocks)
        if ((b.cause == cause_kind::damaged || b.cause == cause_kind::file_ends) &&
            std::fabs(b.at_seconds - f.exact_at_seconds) <= TOLD_WITHIN_SECONDS)
            f.exact_difference.clear();
    f.sound_only = f.sound_only && results.empty();
    results.clear();
    if (sessions.empty()) {
        // Every block of the recording at one phase: the phases at which all of them loaded.
        for (const block_finding& b : f.blocks)
            for (const phase_tally& t : b.phases) {
                auto same = std::find_if(f.phases.begin(), f.phases.end(), [&](const phase_tally& p) { return p.rom == t.rom; });
                if (same == f.phases.end()) f.phases.push_back(t);
                else same->loaded &= t.loaded;
            }
        // Whether a BASIC program asks for the programs after it is the running ROM's to show.
        for (size_t i = 0; i + 1 < f.blocks.size(); ++i)
            if (f.blocks[i].header && !f.blocks[i].machine_code) {
                f.basic_asks_unseen = true;
                if (i + 2 < f.blocks.size() && options.rom_10) f.rom_10_may_stop = true;
            }
    }

    const double stretch = tally.median_stretch();
    const timing_view view = tally.view(stretch, grid.snapped(rate));
    f.timing = tally.timing(view, rate, options.speed);
    f.margins.around_speed = options.speed;
    if (all_load && unsure) {
        f.margins.state = margin_finding::unsure;
    } else if (all_load && margins) {
        f.margins.state = margin_finding::found;
        f.margins.slow = found.slow, f.margins.fast = found.fast;
        f.margins.bottom = found.bottom, f.margins.top = found.top;
    }
    if (view.shifted && rate >= 44100) {
        // A file that loads: how far its own player's speed lies beyond the margins left. One that
        // does not: the speed the Oric hears, the speed asked included, as its verdicts say.
        const double heard = (1 + view.stretch) / options.speed - 1;
        const double fast = speed_of(view.stretch);
        if (all_load && margins && std::fabs(view.stretch) >= 0.003) {
            if (-fast > found.slow) f.player_off = fast + found.slow;
            if (fast > found.fast) f.player_off = fast - found.fast;
        } else if (!all_load && std::fabs(heard) >= 0.003) {
            f.player_off = speed_of(heard);
        }
    }
    f.all_load = all_load;
}

}  // namespace

findings judge_samples(const std::string& name, const std::vector<float>& samples, int rate, const check_options& options) {
    findings f;
    f.name = name;
    // Samples handed over by a page, not read by the file reader: the same rates are audio.
    if (rate < LOWEST_RATE || rate > HIGHEST_RATE) {
        f.error = "sample rate of " + std::to_string(rate) + " Hz";
        return f;
    }
    memory_source source(samples, rate);
    judge_into(f, source, options);
    return f;
}

findings judge_recording(const std::string& name, const recording& r, const check_options& options) {
    findings f;
    f.name = name;
    f.from_file = true;
    f.format = r.format;
    f.channels = r.channels;
    f.channel = r.channel;
    f.identical_channels = r.identical_channels;
    f.cut_short = r.cut_short;
    memory_source source(r.samples, r.rate);
    judge_into(f, source, options);
    return f;
}

findings judge_source(const std::string& name, sample_source& source, const std::string& format, bool cut_short,
                      const check_options& options) {
    findings f;
    f.name = name;
    f.from_file = true;
    f.format = format;
    f.channels = source.channels();
    f.cut_short = cut_short;
    judge_into(f, source, options);
    return f;
}

check_status status_of(const findings& f) {
    if (!f.error.empty() || !f.roms_error.empty()) return CHECK_UNREADABLE;
    return f.sure() ? CHECK_LOADS : CHECK_FAILS;
}
