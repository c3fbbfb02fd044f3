#include "check/period_timing.h"

#include <algorithm>
#include <cmath>

#include "check/period_classes.h"
#include "check/report_words.h"

std::vector<period_sample> fast_periods(const std::vector<signal_event>& events) {
    std::vector<float> us;
    for (const signal_event& e : events)
        if (e.kind == event_kind::period && !e.open && e.micros > 0 && e.micros < 260) us.push_back(static_cast<float>(e.micros));
    std::vector<period_sample> out;
    if (us.empty()) return out;
    std::vector<float> sorted = us;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 10), sorted.end());
    double sample = sorted[sorted.size() / 10] / 3.0;
    sorted = std::vector<float>();
    out.reserve(us.size());
    for (float u : us) {
        long n = std::lround(u / sample);
        if (n >= 3 && n <= 9) out.push_back({static_cast<int8_t>(n), u});
    }
    return out;
}

double median_stretch(const std::vector<period_sample>& periods) {
    if (periods.empty()) return 0;
    std::vector<float> ratios;
    ratios.reserve(periods.size());
    for (const period_sample& p : periods) ratios.push_back(static_cast<float>(p.us / (p.written * SAMPLE_US)));
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
    return ratios[ratios.size() / 2] - 1;
}

timing_view view_of(const std::vector<period_sample>& periods, double stretch) {
    timing_view v;
    v.stretch = stretch;
    std::vector<double> off;
    for (const period_sample& p : periods) off.push_back(std::fabs(p.us / (p.written * SAMPLE_US) - 1 - stretch));
    if (!off.empty()) {
        size_t k = off.size() * 95 / 100;
        std::nth_element(off.begin(), off.begin() + static_cast<long>(k), off.end());
        v.spread = off[k];
    }
    v.shifted = v.spread < SMEARED_SPREAD;
    return v;
}

std::string cause_of(const timing_view& v, int rate) {
    if (rate < 44100)
        return "the file's sample rate, " + std::to_string(rate) +
               " Hz, is below 44.1 kHz and too coarse for the pulses: play a 44.1 kHz file";
    if (!v.shifted)
        return "the periods are spread around their classes (by up to " + percent(v.spread) +
               ") rather than all shifted: a lossy codec (MP3, Ogg), a filter or a sound effect smears the pulses; "
               "play the WAV itself with effects off";
    if (std::fabs(v.stretch) >= 0.003) return "the player runs about " + percent(v.stretch) + (v.stretch > 0 ? " slow" : " fast");
    return "";
}

bool first_misread(const std::vector<signal_event>& events, size_t from, size_t to, double stretch, double speed, misread& m) {
    for (const signal_event& e : events) {
        if (e.start < from || e.kind != event_kind::period || e.open || e.micros <= 0) continue;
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

timing_finding timing_of(const std::vector<period_sample>& periods, double stretch, bool shifted, int rate) {
    timing_finding t;
    t.measurable = rate >= 44100;
    t.shifted = shifted;
    t.stretch = stretch;
    if (periods.empty()) return t;
    for (int n = 3; n <= 9; ++n) {
        std::vector<double> us;
        size_t outside = 0;
        for (const period_sample& p : periods)
            if (p.written == n) {
                us.push_back(p.us);
                if (fast_class_of(p.us) != n) ++outside;
            }
        if (us.empty()) continue;
        std::sort(us.begin(), us.end());
        t.rows.push_back({n, n * SAMPLE_US, n == 3 ? 0 : fast_class_low_us(n), fast_class_high_us(n), us.front(),
                          us[us.size() / 2], us.back(), us.size(), outside});
    }
    std::vector<size_t> count(static_cast<size_t>(2 * t.bins + 1));
    for (const period_sample& p : periods) {
        long bin = std::lround((p.us / (p.written * SAMPLE_US) - 1) * 100);
        count[static_cast<size_t>(std::clamp(bin, -static_cast<long>(t.bins), static_cast<long>(t.bins)) + t.bins)]++;
    }
    for (int i = 0; i <= 2 * t.bins; ++i)
        if (count[static_cast<size_t>(i)] > 0) t.offsets.push_back({i - t.bins, count[static_cast<size_t>(i)]});
    return t;
}
