// Judging a whole recording: cut into stretches at long silences, each judged on its own, and
// what the whole says (level, timing, margins, the result).
#include <algorithm>
#include <cmath>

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

// The samples as the converter's own 8-bit file holds them, when every one is such a value.
bool own_format_bytes(const std::vector<float>& samples, int rate, std::vector<unsigned char>& bytes) {
    if (rate != 44100 || samples.empty()) return false;
    size_t own = static_cast<size_t>(std::count_if(samples.begin(), samples.end(),
                                                   [](float x) { return x == -0.625f || x == 0.0f || x == 0.625f; }));
    if (own * 1000 < samples.size() * 999) return false;
    bytes.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        long v = std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 128.0f) + 128;
        bytes[i] = static_cast<unsigned char>(std::clamp(v, 0L, 255L));
    }
    return true;
}

level_finding level_of(const std::vector<float>& samples) {
    signal_level level = measure_level(samples);
    level_finding l;
    l.peak_dbfs = std::max(peak_dbfs(level), -99.0);
    l.clipped_runs = level.clipped_runs;
    l.longest_run = level.longest_run;
    l.very_low = peak_dbfs(level) < VERY_LOW_DBFS;
    l.values = distinct_values(samples);
    return l;
}

// Where the recording may be cut into stretches judged one at a time: the middle of every
// silence long enough to lie between two blocks.
std::vector<size_t> cut_points(const std::vector<float>& samples, int rate, float peak) {
    const size_t window = std::max<size_t>(1, static_cast<size_t>(rate) / 200);  // 5 ms
    const size_t longest = static_cast<size_t>(CUT_SILENCE_SECONDS * rate);
    std::vector<size_t> cuts;
    size_t quiet_from = 0;
    bool quiet_before = false;
    for (size_t at = 0; at < samples.size(); at += window) {
        size_t end = std::min(samples.size(), at + window);
        auto [lo, hi] = std::minmax_element(samples.begin() + static_cast<long>(at), samples.begin() + static_cast<long>(end));
        bool quiet = *hi - *lo < QUIET_RANGE * peak;
        if (quiet && !quiet_before) quiet_from = at;
        if (!quiet && quiet_before && at - quiet_from >= longest) cuts.push_back(quiet_from + (at - quiet_from) / 2);
        quiet_before = quiet;
    }
    return cuts;
}

void judge_into(findings& f, const std::vector<float>& samples, int rate, const check_options& options) {
    const size_t n = samples.size();
    f.rate = rate;
    f.samples = n;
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
    float peak = 0;
    for (float x : samples) peak = std::max(peak, std::fabs(x));
    recording_context file{rate, options, roms, "", n, peak, n};

    // A file in the converter's own format is read sample-exact as well: a single damaged sample
    // shows there, where it is, even when the Oric's view would not notice it at once.
    {
        std::vector<unsigned char> bytes;
        if (own_format_bytes(samples, rate, bytes)) {
            decoded_wav exact;
            try {
                exact = decode_events(signal_events(bytes), n, timing::exact);
            } catch (const decode_error& e) {
                exact.error = e.what();
                exact.error_detail = e.detail;
                exact.error_sample = e.sample;
            }
            if (!exact.error.empty()) {
                file.damage = exact.error_detail;
                file.damage_sample = exact.error_sample;
                f.exact_difference = exact.error_detail;
                f.exact_at_seconds = static_cast<double>(exact.error_sample) / rate;
            }
        }
    }

    // With the real ROMs, the whole recording is one session on each, from power-on, at every
    // start phase: a program loads only when the machine asks for it.
    std::vector<rom_session> sessions;
    if (!roms.v10.empty()) {
        input_model model{options.hysteresis, options.highpass_hz, options.speed};
        const oric::TapeEdges tape = edges_of(samples, rate, peak, model);
        const std::vector<found_block> found = find_blocks(input_events(tape), n, rate, 1);
        std::vector<oric::TapProgram> expected = options.programs;
        std::vector<uint64_t> load_by;
        for (const found_block& b : found) {
            if (!b.program_read) break;
            if (options.programs.empty()) expected.push_back(carried_program(b.block));
            load_by.push_back(b.block.end_sample);
        }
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

    // Stretches between long silences are judged one at a time, so that what the analysis holds
    // grows with the longest of them, not with the recording; a booster block joins the stretch before it.
    std::vector<size_t> cuts = cut_points(samples, rate, peak);
    cuts.push_back(n);
    std::vector<stretch_result> results;
    std::vector<size_t> starts;
    size_t from = 0, number = 0;
    margin_range so_far;
    // The margins of the stretches judged so far.
    auto found_so_far = [&]() {
        margin_range m;
        for (const stretch_result& r : results)
            if (r.margins) m.narrow(r.found_margins);
        return m;
    };
    for (size_t cut : cuts) {
        if (cut <= from) continue;
        std::vector<float> part(samples.begin() + static_cast<long>(from), samples.begin() + static_cast<long>(cut));
        stretch_result r = judge_stretch(part, from, number, file, so_far);
        if (r.starts_with_booster && !results.empty()) {
            number -= results.back().blocks.size();
            part.assign(samples.begin() + static_cast<long>(starts.back()), samples.begin() + static_cast<long>(cut));
            results.pop_back();
            from = starts.back();
            starts.pop_back();
            r = judge_stretch(part, from, number, file, found_so_far());
        }
        f.sound_only = f.sound_only || r.sound;
        number += r.blocks.size();
        if (!r.blocks.empty()) {
            results.push_back(std::move(r));
            so_far = found_so_far();
            starts.push_back(from);
        }
        from = cut;
        if (options.progress) options.progress(static_cast<double>(cut) / rate, static_cast<double>(n) / rate);
    }

    bool all_load = !results.empty();
    std::vector<period_sample> periods;
    grid_count grid;
    bool margins = true, unsure = false;
    for (stretch_result& r : results) {
        all_load = all_load && r.all_load;
        periods.insert(periods.end(), r.periods.begin(), r.periods.end());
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
    const margin_range found = found_so_far();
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

    double stretch = median_stretch(periods);
    timing_view view = view_of(periods, stretch, grid.snapped(rate));
    f.level = level_of(samples);
    f.timing = timing_of(periods, view, rate, options.speed);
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
    judge_into(f, samples, rate, options);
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
    judge_into(f, r.samples, r.rate, options);
    return f;
}

check_status status_of(const findings& f) {
    if (!f.error.empty() || !f.roms_error.empty()) return CHECK_UNREADABLE;
    return f.sure() ? CHECK_LOADS : CHECK_FAILS;
}
