/*
 * Finds how far speed and hysteresis can each move from the options' values with a stretch's
 * blocks still loading. Each trial setting is judged by playing the whole stretch, and the four
 * searches change one setting at a time. The margins passed in as so_far bound them, so no search
 * need look past what is already known. Fast and slow are fractions of the speed; top and bottom
 * are hysteresis levels.
 */
#include "check/stretch_margins.h"

#include <algorithm>

#include "check/block_judgement.h"
#include "check/margin_search.h"

void margin_range::narrow(const margin_range& other) {
    fast = std::min(fast, other.fast), slow = std::min(slow, other.slow);
    // Top and bottom enclose the working hysteresis, so the narrower range has the lower top and
    // the higher bottom.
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
    // On the stand-in ROMs the margins are those of one of them, 1.1 unless only 1.0 is asked for.
    check_options probe = options;
    if (roms.v10.empty() && probe.rom_11) probe.rom_10 = false;
    auto loads = [&](double speed, double hysteresis) {
        // The stretch's own edges serve while only speed changes; another hysteresis moves the
        // crossings, so the edges are made again from the samples.
        if (hysteresis == options.hysteresis)
            return judge(st.tape, input, speed, st.programs, st.expected, probe, roms, blocks, true, true).all_load();
        oric::TapeEdges other = edges_of(samples, st.rate, st.peak, input_model{hysteresis, options.highpass_hz, speed});
        return judge(other, input_events(other), speed, st.programs, st.expected, probe, roms, blocks, true, true).all_load();
    };
    std::vector<block_spans> spans;
    for (size_t i = 0; i < played.size(); ++i) {
        const found_block& f = played[i];
        size_t end = i + 1 < played.size() ? played[i + 1].block.first_sample : n;
        spans.push_back({f.block.first_sample, f.fast_start, f.fast_start, end});
    }
    const double s = options.speed, h = options.hysteresis;
    speed_limits guess = predicted_limits(events, spans);
    const double fast_bound = so_far.fast, slow_bound = so_far.slow;
    // Levels become distances from h, never negative: with h 0.10, a top of 0.30 gives 0.20 and
    // one of 0.05 gives 0.
    const double top_bound = std::max(so_far.top, h) - h, bottom_bound = h - std::min(so_far.bottom, h);
    // The predicted limit, as a fraction of s, is capped at the bound: at s 1, a guess of 1.08
    // under a bound of 0.05 starts at 0.05.
    result.fast = reach_from(std::min(guess.fast / s - 1, fast_bound), fast_bound, MARGIN_SPEED_STEP,
                             [&](double f) { return loads(s * (1 + f), h); });
    result.slow = reach_from(std::min(1 - guess.slow / s, slow_bound), slow_bound, MARGIN_SPEED_STEP,
                             [&](double f) { return loads(s * (1 - f), h); });
    result.top = h + reach_from(std::min(smallest_pulse(samples, events, spans) - h, top_bound), top_bound,
                                MARGIN_HYSTERESIS_STEP, [&](double d) { return loads(s, h + d); });
    result.bottom = h - reach_from(bottom_bound, bottom_bound, MARGIN_HYSTERESIS_STEP,
                                   [&](double d) { return loads(s, h - d); });
    return result;
}
