#include "check/margins/margin_search.h"

#include "check/tape_reading/measured_periods.h"
#include "check/tape_reading/period_classes.h"

namespace {

// Two sync bytes' worth of periods: the converter writes far more sync bytes than the ROM needs.
constexpr int SYNC_HUNT_PERIODS = 24;

}  // namespace

speed_limits predicted_limits(const std::vector<signal_event>& events, const std::vector<block_spans>& spans,
                              const rom_stage_limits& rom) {
    speed_limits l;
    for (const block_spans& b : spans) {
        // A 0 after a 1 is held to the later of the start bit's and the data bit's limits. The
        // ROM hunts for the first sync bytes: what it misreads among them costs nothing.
        double before = ROM_SHORTEST_ONE_US;
        int hunted = 0;
        periods_in(events, b.rom_from, b.rom_to, [&](const signal_event& e) {
            if (hunted++ < SYNC_HUNT_PERIODS) return;
            int bit = rom_bit_of(e.micros, rom);
            if (bit == 1) l.slow = std::max(l.slow, e.micros / rom.sure_one_us);
            if (bit != 1) l.fast = std::min(l.fast, e.micros / rom_sure_zero_us(rom, before));
            before = e.micros;
        });
        periods_in(events, b.fast_from, b.fast_to, [&](const signal_event& e) {
            if (e.micros > fast_class_high_us(9)) return;
            int c = fast_class_of(e.micros);
            if (c > 3) l.fast = std::min(l.fast, e.micros / (fast_class_low_us(c) + fast_sure_above_us(c)));
            l.slow = std::max(l.slow, e.micros / (fast_class_high_us(c) - sure_below_us(events, e, c)));
        });
    }
    return l;
}

double smallest_pulse(const std::vector<float>& samples, const std::vector<signal_event>& events,
                      const std::vector<block_spans>& spans, const oric::RebuiltWave* wave) {
    float peak = 0;
    for (float x : samples) peak = std::max(peak, std::fabs(x));
    if (!(peak > 0)) return 0;
    float least = peak;
    for (const block_spans& b : spans)
        periods_in(events, b.rom_from, b.fast_to, [&](const signal_event& e) {
            // The first period out of a silence is measured from it, not from a pulse of its own.
            if (first_out_of_silence(events, e)) return;
            float top = 0, bottom = 0;
            if (wave) {
                // A pulse of a few samples may peak between them: the comparator sees the wave
                // rebuilt, up to the sample after the period's last.
                const auto [least_point, most_point] = wave->extent(e.start, e.start + e.length);
                top = std::max(top, most_point);
                bottom = std::min(bottom, least_point);
            } else {
                for (size_t i = e.start; i < e.start + e.length && i < samples.size(); ++i) {
                    top = std::max(top, samples[i]);
                    bottom = std::min(bottom, samples[i]);
                }
            }
            // A pulse's own samples may sit on either side: the midline is the file's 0.
            least = std::min(least, std::max(top, -bottom) > 0 ? std::min(std::fabs(top), std::fabs(bottom)) : least);
        });
    return least / peak;
}
