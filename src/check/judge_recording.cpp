// Judging a whole recording: cut into stretches at long silences, each judged on its own, and
// what the whole says (level, timing, margins, the result).
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "audio/channel_choice.h"
#include "check/own_format_reading.h"
#include "check/parallel_runs.h"

#include "check/check_report.h"
#include "check/judge_stretch.h"
#include "check/session_run.h"
#include "check/signal_level.h"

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
// STRETCH_LIMIT samples. A stretch is handed to done(samples, first sample) as soon as it is whole.
class stretch_cutter {
public:
    stretch_cutter(int rate, float peak, std::function<void(std::vector<float>&&, size_t)> done)
        : window_(std::max<size_t>(1, static_cast<size_t>(rate) / 200)),  // 5 ms
          longest_(static_cast<size_t>(CUT_SILENCE_SECONDS * rate)), quiet_range_(QUIET_RANGE * peak), done_(std::move(done)) {}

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
        if (end - from_ >= STRETCH_LIMIT) cut(end);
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

    const size_t window_, longest_;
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

// A stretch waiting to be judged.
struct held_stretch {
    std::vector<float> samples;
    size_t from = 0;             // its first sample in the recording
    stretch_outline outline;
    size_t first_number = 0;     // blocks before it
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
    // is held grows with the longest of them and the threads, not with the recording. Each is
    // judged on its own, whatever came before it, so that the report is the same for any number
    // of threads; a booster block joins the stretch before it, which waits for that reason.
    const unsigned threads = threads_for(options.jobs);
    std::vector<stretch_result> results;
    std::vector<held_stretch> arrived;           // read, not yet outlined
    size_t arrived_samples = 0;
    std::optional<held_stretch> last;            // the latest stretch with blocks, not yet judged
    std::vector<float> after_last;               // the blockless stretches read since it
    bool last_whole = true;                      // after_last holds all of them
    size_t number = 0;                           // blocks of the stretches judged
    const double total_seconds = static_cast<double>(n) / rate;
    size_t told = 0;                             // samples judged, as last told
    period_tally tally;                          // the periods of every stretch judged
    // Told as the stretches judged so far reach further, in order, whichever thread finishes one.
    std::mutex telling;
    auto judge_all = [&](std::vector<held_stretch>& ready) {
        for (held_stretch& h : ready) h.first_number = number, number += h.outline.blocks;
        std::vector<char> finished(ready.size());
        size_t judged_before = 0;
        std::vector<stretch_result> judged = run_parallel<stretch_result>(ready.size(), options.jobs, [&](size_t k) {
            stretch_result r = judge_stretch(ready[k].samples, ready[k].from, ready[k].first_number, file, margin_range());
            if (options.progress) {
                std::lock_guard<std::mutex> one_at_a_time(telling);
                finished[k] = 1;
                size_t before = judged_before;
                while (judged_before < ready.size() && finished[judged_before]) ++judged_before;
                if (judged_before > before) {
                    const held_stretch& h = ready[judged_before - 1];
                    const size_t end = h.from + h.samples.size();
                    if (end > told) {
                        told = end;
                        options.progress(static_cast<double>(end) / rate, total_seconds, h.first_number + h.outline.blocks);
                    }
                }
            }
            return r;
        });
        for (stretch_result& r : judged) {
            f.sound_only = f.sound_only || r.sound;
            tally.add(r.periods);
            r.periods = std::vector<period_sample>();
            if (!r.blocks.empty()) results.push_back(std::move(r));
        }
        ready.clear();
    };
    auto take_arrived = [&](bool at_end) {
        std::vector<stretch_outline> outlines = run_parallel<stretch_outline>(
            arrived.size(), options.jobs, [&](size_t k) { return outline_stretch(arrived[k].samples, file); });
        std::vector<held_stretch> ready;
        for (size_t k = 0; k < arrived.size(); ++k) {
            held_stretch& h = arrived[k];
            h.outline = outlines[k];
            f.sound_only = f.sound_only || h.outline.sound;
            if (h.outline.blocks == 0) {
                // Kept while a booster block may yet join the stretch before it across this one.
                if (last && last_whole && after_last.size() + h.samples.size() <= STRETCH_LIMIT)
                    after_last.insert(after_last.end(), h.samples.begin(), h.samples.end());
                else if (last)
                    last_whole = false;
                continue;
            }
            // Not beyond STRETCH_LIMIT, so that a chain of boosters does not grow without bound.
            if (h.outline.starts_with_booster && last && last_whole &&
                last->samples.size() + after_last.size() + h.samples.size() <= STRETCH_LIMIT) {
                last->samples.insert(last->samples.end(), after_last.begin(), after_last.end());
                last->samples.insert(last->samples.end(), h.samples.begin(), h.samples.end());
                last->outline = outline_stretch(last->samples, file);
                last->outline.starts_with_booster = false;
                after_last = std::vector<float>();
                if (last->outline.blocks == 0) last.reset();
                continue;
            }
            if (last) ready.push_back(std::move(*last));
            last = std::move(h);
            after_last = std::vector<float>();
            last_whole = true;
        }
        arrived.clear();
        arrived_samples = 0;
        if (at_end && last) {
            ready.push_back(std::move(*last));
            last.reset();
        }
        judge_all(ready);
    };
    for_each_stretch(source, channel, peak, [&](std::vector<float>&& part, size_t from) {
        arrived_samples += part.size();
        arrived.push_back(held_stretch{std::move(part), from, {}, 0});
        if (arrived.size() >= threads || arrived_samples >= IN_FLIGHT_SAMPLES) take_arrived(false);
    });
    take_arrived(true);
    if (options.progress && told < n) options.progress(total_seconds, total_seconds, number);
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
