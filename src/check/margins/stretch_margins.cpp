#include "check/margins/stretch_margins.h"

#include <algorithm>
#include <functional>

#include "check/judging/block_judgement.h"
#include "check/margins/margin_search.h"
#include "check/playing/parallel_runs.h"

void margin_range::narrow(const margin_range& other) {
    fast = std::min(fast, other.fast), slow = std::min(slow, other.slow);
    top = std::min(top, other.top), bottom = std::max(bottom, other.bottom);
}

margin_range find_margins(const stretch_play& st, const check_options& options, const oric_roms& roms,
                          const margin_range& so_far) {
    const std::vector<float>& samples = st.samples;
    const std::vector<signal_event>& input = st.input;
    const std::vector<signal_event>& events = input;
    const std::vector<found_block>& played = st.played;
    const size_t n = samples.size(), blocks = st.blocks;
    margin_range result;
    // The stand-ins run the same loader and differ only in the first stage: with both asked for, the
    // stage is read as both read it, and the rest played on one.
    check_options probe = options;
    const bool both_stand_ins = roms.v10.empty() && options.rom_10 && options.rom_11;
    if (both_stand_ins) probe.rom_10 = false;
    auto stages_read = [&](const std::vector<signal_event>& heard, size_t samples_heard, double speed) {
        if (!both_stand_ins) return true;
        const std::vector<found_block> read = find_blocks(heard, samples_heard, st.rate, speed, stage_limits(true, true));
        return read.size() >= played.size() &&
               std::all_of(read.begin(), read.end(), [](const found_block& f) { return f.stage_read; });
    };
    // The waveform does not depend on the hysteresis: rebuilt once, each hysteresis tried takes
    // it as it is (there is none with a high-pass, which changes every point).
    const oric::RebuiltWave* wave = st.wave;
    auto loads = [&](double speed, double hysteresis) {
        if (hysteresis == options.hysteresis)
            return stages_read(input, st.tape.samples, speed) &&
                   judge(st.tape, input, speed, st.programs, st.expected, probe, roms, blocks, true, true).all_load();
        oric::TapeEdges other = wave ? wave->edges(hysteresis)
                                     : edges_of(samples, st.rate, st.peak, input_model{hysteresis, options.highpass_hz, speed});
        const std::vector<signal_event> heard = input_events(other);
        return stages_read(heard, other.samples, speed) &&
               judge(other, heard, speed, st.programs, st.expected, probe, roms, blocks, true, true).all_load();
    };
    std::vector<block_spans> spans;
    for (size_t i = 0; i < played.size(); ++i) {
        const found_block& f = played[i];
        size_t end = i + 1 < played.size() ? played[i + 1].block.first_sample : n;
        spans.push_back({f.block.first_sample, f.fast_start, f.fast_start, end});
    }
    const double s = options.speed, h = options.hysteresis;
    speed_limits guess = predicted_limits(events, spans, stage_limits(options.rom_10, options.rom_11));
    const double fast_bound = so_far.fast, slow_bound = so_far.slow;
    const double top_bound = std::max(so_far.top, h) - h, bottom_bound = h - std::min(so_far.bottom, h);
    const double top_guess = std::min(smallest_pulse(samples, events, spans, wave) - h, top_bound);
    // Four searches, each on its own and each running its probes ahead where threads are free:
    // what each finds is what it finds one probe at a time.
    const std::vector<double> found = run_parallel<double>(4, options.jobs, [&](size_t k) {
        using probe = std::function<bool(double)>;
        switch (k) {
        case 0:
            return search_in_parallel(
                [&](const probe& loads) {
                    return held_margin(allowed_fast(guess, s), fast_bound, 1, MARGIN_SPEED_STEP, loads);
                },
                [&](double f) { return loads(s * (1 + f), h); }, options.jobs);
        case 1:
            return search_in_parallel(
                [&](const probe& loads) {
                    return held_margin(allowed_slow(guess, s), slow_bound, -1, MARGIN_SPEED_STEP, loads);
                },
                [&](double f) { return loads(s * (1 + f), h); }, options.jobs);
        case 2:
            return search_in_parallel(
                [&](const probe& loads) { return reach_from(top_guess, top_bound, MARGIN_HYSTERESIS_STEP, loads); },
                [&](double d) { return loads(s, h + d); }, options.jobs);
        default:
            return search_in_parallel(
                [&](const probe& loads) { return reach_from(bottom_bound, bottom_bound, MARGIN_HYSTERESIS_STEP, loads); },
                [&](double d) { return loads(s, h - d); }, options.jobs);
        }
    });
    result.fast = found[0];
    result.slow = found[1];
    result.top = h + found[2];
    result.bottom = h - found[3];
    return result;
}
