#include "check/margins/rom_format_margins.h"

#include "check/margins/margin_search.h"
#include "check/playing/emulated_load.h"
#include "check/tape_reading/tape_format_reader.h"

namespace {

// The same programs, every byte of each read surely and as before.
bool reads_as(const std::vector<program_reading>& base, const std::vector<program_reading>& now) {
    std::vector<const program_reading*> rom;
    for (const program_reading& p : now)
        if (p.format != tape_format::own) rom.push_back(&p);
    if (rom.size() != base.size()) return false;
    for (size_t i = 0; i < base.size(); ++i) {
        const program_reading& a = base[i];
        const program_reading& b = *rom[i];
        if (!b.whole || b.doubtful() > 0 || b.header != a.header || b.data != a.data) return false;
    }
    return true;
}

// The stretch's ROM-format programs read from events at the player's speed.
std::vector<program_reading> read_at(const std::vector<signal_event>& events, size_t samples, int rate, double speed,
                                     const check_options& options) {
    reading_context c;
    c.samples = samples;
    c.rate = rate;
    c.speed = speed;
    c.rom_10 = options.rom_10;
    c.rom_11 = options.rom_11;
    return read_tape(events, c).programs;
}

}  // namespace

margin_range rom_format_margins(const std::vector<float>& samples, int rate, float peak, const oric::RebuiltWave* wave,
                                const std::vector<program_reading>& read, const check_options& options) {
    auto events_at = [&](double hysteresis) {
        input_model model{hysteresis, options.highpass_hz, options.speed};
        return input_events(wave ? wave->edges(hysteresis) : edges_of(samples, rate, peak, model));
    };
    const std::vector<signal_event> events = events_at(options.hysteresis);
    auto at_speed = [&](double speed) { return reads_as(read, read_at(events, samples.size(), rate, speed, options)); };
    auto at_hysteresis = [&](double h) { return reads_as(read, read_at(events_at(h), samples.size(), rate, options.speed, options)); };
    margin_range m;
    const double s = options.speed;
    m.fast = reach_from(0, MARGIN_SPEED_BOUND, MARGIN_SPEED_STEP, [&](double d) { return at_speed(s * (1 + d)); });
    m.slow = reach_from(0, MARGIN_SPEED_BOUND, MARGIN_SPEED_STEP, [&](double d) { return at_speed(s * (1 - d)); });
    const double h = options.hysteresis;
    m.top = h + reach_from(0, MARGIN_HYSTERESIS_BOUND - h, MARGIN_HYSTERESIS_STEP, [&](double d) { return at_hysteresis(h + d); });
    m.bottom = h - reach_from(0, h, MARGIN_HYSTERESIS_STEP, [&](double d) { return at_hysteresis(h - d); });
    return m;
}
