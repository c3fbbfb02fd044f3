/*
 * Turns measured periods into written lengths of 3 to 9 samples and works out how the recording's
 * timing departs from them. The median ratio gives the stretch, the view adds scatter and total
 * length around that stretch, and the cause is worded from the view. The tally does the same from
 * histograms instead of stored periods, so its median must be taken before its view, and its view
 * before its timing table.
 */
#include "check/judging/period_timing.h"

#include <algorithm>
#include <cmath>

#include "check/findings/report_words.h"
#include "check/tape_reading/period_classes.h"

// The length a tenth of the way up the sorted periods is taken as three samples, which makes the
// scale follow the recording's own speed. With 69 us there, a sample is 23 us and a period of 113
// us, 4.91 samples, is written as 5. Lengths that round outside 3 to 9 are dropped.
std::vector<period_sample> fast_periods(const std::vector<signal_event>& events) {
    std::vector<float> us;
    for (const signal_event& e : events)
        if (e.kind == event_kind::period && !e.open && e.micros > 0 && e.micros < 260) us.push_back(static_cast<float>(e.micros));
    std::vector<period_sample> out;
    if (us.empty()) return out;
    std::vector<float> sorted = us;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 10), sorted.end());
    double sample = sorted[sorted.size() / 10] / 3.0;
    // Frees the sorted copy before the result is reserved, to keep peak memory down.
    sorted = std::vector<float>();
    out.reserve(us.size());
    for (float u : us) {
        long n = std::lround(u / sample);
        if (n >= 3 && n <= 9) out.push_back({static_cast<int8_t>(n), u});
    }
    return out;
}

// Takes the upper of the two middle ratios when the count is even. A middle ratio of 1.02 gives
// 0.02; no periods give 0.
double median_stretch(const std::vector<period_sample>& periods) {
    if (periods.empty()) return 0;
    std::vector<float> ratios;
    ratios.reserve(periods.size());
    for (const period_sample& p : periods) ratios.push_back(static_cast<float>(p.us / (p.written * SAMPLE_US)));
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
    return ratios[ratios.size() / 2] - 1;
}

// Periods a quarter longer, a stretch of 0.25, give 1 / 1.25 - 1 = -0.2, a player 20% slow. A
// stretch of -1 would divide by zero.
double speed_of(double stretch) { return 1 / (1 + stretch) - 1; }

void grid_count::add(const grid_count& other) {
    on_grid += other.on_grid;
    all += other.all;
}

// Nine in ten periods must lie on the grid: 90 of 100 pass, 89 do not. Evenly scattered lengths
// would put about four in ten there, since the band is 0.2 of a sample to either side.
bool grid_count::snapped(int rate) const {
    // On a grid that holds the converter's own (88.2 kHz, ...) every edge stays where it was written.
    return rate % 44100 != 0 && all > 0 && on_grid * 10 >= all * 9;
}

grid_count grid_of(const std::vector<signal_event>& events, int rate) {
    grid_count g;
    for (const signal_event& e : events) {
        if (e.kind != event_kind::period || e.open || e.micros <= 0 || e.micros >= 260) continue;
        // At 48000 Hz a period of 125 us is 6.0 samples and on the grid, while 130 us is 6.24 and
        // off it.
        double samples = e.micros * rate / 1e6;
        ++g.all;
        if (std::fabs(samples - std::round(samples)) < 0.2) ++g.on_grid;
    }
    return g;
}

// Compares the mean of the last four periods with the first mean of the current run, so a slow
// drift cannot carry the pace along. The first mean needs four periods and each later one adds a
// period, so 60 agreeing means take 63 unbroken periods.
bool has_steady_run(const std::vector<signal_event>& events) {
    // Four periods averaged: a resampler's snapping moves single edges, not the run's pace.
    constexpr size_t AVERAGED = 4;
    constexpr double TOLERANCE = 0.1;
    constexpr double LONGEST_US = 260;
    double window = 0, pace = 0;
    size_t in_window = 0, run = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const signal_event& e = events[i];
        if (e.kind != event_kind::period || e.open || e.micros <= 0 || e.micros >= LONGEST_US) {
            // Clearing the window here guarantees that the event four places back, subtracted
            // below, is a period of the same unbroken row.
            window = 0, in_window = 0, run = 0;
            continue;
        }
        window += e.micros;
        if (++in_window > AVERAGED) window -= events[i - AVERAGED].micros, in_window = AVERAGED;
        if (in_window < AVERAGED) continue;
        double mean = window / AVERAGED;
        if (run > 0 && std::fabs(mean - pace) < TOLERANCE * pace) {
            if (++run >= STEADY_PERIODS) return true;
        } else {
            // The mean that breaks a run starts the next one and counts as its first.
            run = 1, pace = mean;
        }
    }
    return false;
}

timing_view view_of(const std::vector<period_sample>& periods, double stretch, bool snapped) {
    timing_view v;
    v.stretch = stretch;
    v.snapped = snapped;
    std::vector<double> off;
    double measured = 0, written = 0;
    for (const period_sample& p : periods) {
        off.push_back(std::fabs(p.us / (p.written * SAMPLE_US) - 1 - stretch));
        measured += p.us;
        written += p.written * SAMPLE_US;
    }
    if (!off.empty()) {
        // The 95th percentile leaves out the few worst periods. The index stays below the size:
        // 100 periods give 95, the 96th smallest.
        size_t k = off.size() * 95 / 100;
        std::nth_element(off.begin(), off.begin() + static_cast<long>(k), off.end());
        v.spread = off[k];
        // Long periods weigh more in this total than in the median, so the two part when classes
        // are stretched unequally.
        v.length_stretch = measured / written - 1;
    }
    v.shifted = !snapped && v.spread < SMEARED_SPREAD && std::fabs(v.length_stretch - stretch) < LENGTH_AGREEMENT;
    return v;
}

// The first matching cause wins, so the order matters. A snapped view is never shifted, and would
// be reported as smearing if the grid were not tested before it.
std::string cause_of(const timing_view& v, int rate, double asked, size_t values, double highpass_hz) {
    if (rate < 44100)
        return "the file's sample rate, " + std::to_string(rate) +
               " Hz, is below 44.1 kHz and too coarse for the pulses: play a 44.1 kHz file";
    if (values > 0)
        return "the signal is quantised: at this low a level its samples take only " + std::to_string(values) +
               " values, which moves its edges; make the file at full level (or with 16-bit samples)";
    if (v.snapped)
        return "every edge is snapped to the file's " + std::to_string(rate) + " Hz sample grid, up to " +
               format("%.1f us", 5e5 / rate) +
               " from where it was written: a resampler without filtering (nearest sample) made it; "
               "play the 44.1 kHz WAV itself, or resample with a filtering resampler";
    // The coupling asked for is what spreads them, not anything done to the file.
    if (!v.shifted && highpass_hz > 0)
        return "the periods are spread around their classes (by up to " + percent(v.spread) +
               ") rather than all shifted: the coupling high-pass asked for, at " + format("%g Hz", highpass_hz) +
               ", smears the pulses; an Oric whose input couples the signal so would read them so";
    if (!v.shifted)
        return "the periods are spread around their classes (by up to " + percent(v.spread) +
               ") rather than all shifted: a lossy codec (MP3, Ogg), a filter or a sound effect smears the pulses; "
               "play the WAV itself with effects off";
    // Below 0.3% either way no speed error is named, and the result is empty.
    if (std::fabs(v.stretch) >= 0.003)
        return "the player runs about " + player_speed(speed_of(v.stretch)) +
               (asked != 1 ? " (at the speed asked, " + format("%.4g", asked) + ")" : "");
    return "";
}

// The class sent comes from the length with the recording's stretch divided out, the class read
// from the length at the speed asked. m is written only when a misread is found.
bool first_misread(const std::vector<signal_event>& events, size_t from, size_t to, double stretch, double speed, misread& m) {
    for (const signal_event& e : events) {
        if (e.start < from || e.kind != event_kind::period || e.open || e.micros <= 0) continue;
        // Stopping here relies on the events being in order of their start.
        if (e.start >= to) break;
        long sent = std::lround(e.micros / (SAMPLE_US * (1 + stretch)));
        if (sent < 3 || sent > 9) continue;
        int read = fast_class_of(e.micros / speed);
        if (read != sent) {
            m = {e.start, static_cast<int>(sent), read};
            return true;
        }
    }
    return false;
}

namespace {

// Steps in which the tally keeps ratios and microseconds.
constexpr double RATIO_STEPS = 1 << 20;  // per unit
constexpr size_t RATIO_BINS = 4 << 20;   // up to a ratio of 4: a 260 us period written as 3
constexpr double US_STEPS = 1024;        // per microsecond
constexpr size_t US_BINS = 260 * 1024;   // up to the longest fast-format period read

// The bin where the value-th count lies, counting from 0.
size_t bin_of_rank(const std::vector<uint32_t>& bins, size_t rank) {
    size_t seen = 0;
    for (size_t b = 0; b < bins.size(); ++b) {
        seen += bins[b];
        if (seen > rank) return b;
    }
    return bins.empty() ? 0 : bins.size() - 1;
}

}  // namespace

void period_tally::add(const std::vector<period_sample>& periods) {
    if (periods.empty()) return;
    // The large histograms are allocated with the first periods, so an unused tally stays small.
    if (ratios_.empty()) {
        ratios_.assign(RATIO_BINS, 0);
        us_.assign(7, std::vector<uint32_t>(US_BINS, 0));
        offsets_.assign(2 * timing_finding().bins + 1, 0);
    }
    const long bins = timing_finding().bins;
    for (const period_sample& p : periods) {
        const double ratio = p.us / (p.written * SAMPLE_US);
        ++ratios_[std::min(RATIO_BINS - 1, static_cast<size_t>(std::lround(std::max(0.0, ratio) * RATIO_STEPS)))];
        // The written length must be 3 to 9, as it indexes the seven per-class entries.
        const size_t c = static_cast<size_t>(p.written - 3);
        ++us_[c][std::min(US_BINS - 1, static_cast<size_t>(std::lround(std::max(0.0f, p.us) * US_STEPS)))];
        // A zero count marks the first period of a class, so the count may be raised only after
        // both extremes are set.
        if (by_class_[c] == 0 || p.us < lowest_[c]) lowest_[c] = p.us;
        if (by_class_[c] == 0 || p.us > highest_[c]) highest_[c] = p.us;
        ++by_class_[c];
        if (fast_class_of(p.us) != p.written) ++outside_[c];
        measured_ += p.us;
        written_ += p.written * SAMPLE_US;
        long bin = std::lround((ratio - 1) * 100);
        // A ratio of 1.034 rounds to 3 percent and lands 3 places above the middle entry; anything
        // further out than the range is gathered in the end entries.
        offsets_[static_cast<size_t>(std::clamp(bin, -bins, bins) + bins)]++;
        ++count_;
    }
}

double period_tally::median_stretch() const {
    if (count_ == 0) return 0;
    // The cast to float matches the precision of the ratios kept by the free function of the same
    // name.
    return static_cast<float>(static_cast<double>(bin_of_rank(ratios_, count_ / 2)) / RATIO_STEPS) - 1;
}

// Walks outward from the centre with one cursor on each side, adding the nearer bin until the
// count passes the rank. That bin's distance is the spread, found without storing or sorting the
// deviations.
timing_view period_tally::view(double stretch, bool snapped) const {
    timing_view v;
    v.stretch = stretch;
    v.snapped = snapped;
    if (count_ > 0) {
        // The 95th percentile of how far each ratio lies from 1 + stretch: the bins taken nearest first.
        const size_t rank = count_ * 95 / 100;
        const double centre = (1 + stretch) * RATIO_STEPS;
        long below = static_cast<long>(std::floor(centre)), above = below + 1;
        const long last = static_cast<long>(ratios_.size()) - 1;
        // A centre outside the histogram would start a cursor beyond its end; this brings it back
        // to the nearest bin.
        below = std::min(below, last), above = std::max(above, 0L);
        size_t seen = 0;
        for (;;) {
            const bool low_ok = below >= 0, high_ok = above <= last;
            if (!low_ok && !high_ok) break;
            // A side that has run out is infinitely far, so the other is taken.
            const double low_off = low_ok ? centre - static_cast<double>(below) : INFINITY;
            const double high_off = high_ok ? static_cast<double>(above) - centre : INFINITY;
            const bool take_low = low_off <= high_off;
            const long b = take_low ? below-- : above++;
            seen += ratios_[static_cast<size_t>(b)];
            if (seen > rank) {
                v.spread = (take_low ? low_off : high_off) / RATIO_STEPS;
                break;
            }
        }
        v.length_stretch = measured_ / written_ - 1;
    }
    v.shifted = !snapped && v.spread < SMEARED_SPREAD && std::fabs(v.length_stretch - stretch) < LENGTH_AGREEMENT;
    return v;
}

timing_finding period_tally::timing(const timing_view& view, int rate, double asked) const {
    timing_finding t;
    t.measurable = rate >= 44100;
    t.snapped = view.snapped;
    t.shifted = view.shifted;
    t.stretch = view.stretch;
    t.length_stretch = view.length_stretch;
    t.asked = asked;
    t.speed = speed_of(view.stretch);
    // Divides the speed asked out of the stretch: with a stretch of 0.25 and 1.25 asked, speed is
    // -0.2 but heard is 0.
    t.heard = speed_of((1 + view.stretch) / asked - 1);
    // With nothing added the histograms are still unallocated, so the loops below must not be
    // reached.
    if (count_ == 0) return t;
    for (int n = 3; n <= 9; ++n) {
        const size_t c = static_cast<size_t>(n - 3);
        if (by_class_[c] == 0) continue;
        const double median = static_cast<double>(bin_of_rank(us_[c], by_class_[c] / 2)) / US_STEPS;
        t.rows.push_back({n, n * SAMPLE_US, n == 3 ? 0 : fast_class_low_us(n), fast_class_high_us(n), lowest_[c], median,
                          highest_[c], by_class_[c], outside_[c]});
    }
    for (int i = 0; i <= 2 * t.bins; ++i)
        if (offsets_[static_cast<size_t>(i)] > 0) t.offsets.push_back({i - t.bins, offsets_[static_cast<size_t>(i)]});
    return t;
}
