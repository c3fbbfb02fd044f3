#include "check/pulse_finder.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

// The largest (or smallest) of the values pushed so far whose index lies within w of a centre;
// the values come in order, the centres too, so the recording's own length of it is never held.
class sliding_extreme {
public:
    explicit sliding_extreme(bool want_max) : want_max_(want_max) {}
    void push(size_t index, float v) {
        while (!q_.empty() && (want_max_ ? v >= q_.back().second : v <= q_.back().second)) q_.pop_back();
        q_.emplace_back(index, v);
    }
    float at(size_t centre, size_t w) {
        while (q_.front().first + w < centre) q_.pop_front();
        return q_.front().second;
    }

private:
    bool want_max_;
    std::deque<std::pair<size_t, float>> q_;
};

// The highest and lowest sample within w of each index in turn, and their difference.
class local_range {
public:
    local_range(const std::vector<float>& x, size_t w) : x_(x), w_(w) {}
    // Moves to index p, the next one after the last.
    void at(size_t p) {
        for (; pushed_ < x_.size() && pushed_ <= p + w_; ++pushed_) {
            hi_.push(pushed_, x_[pushed_]);
            lo_.push(pushed_, x_[pushed_]);
        }
        high = hi_.at(p, w_);
        low = lo_.at(p, w_);
    }
    float high = 0, low = 0;

private:
    const std::vector<float>& x_;
    size_t w_;
    size_t pushed_ = 0;
    sliding_extreme hi_{true}, lo_{false};
};

// The value at rank k (ascending) of the local ranges of x, to within a 65536th of its largest.
float range_quantile(const std::vector<float>& x, size_t w, size_t k) {
    // No local range exceeds the whole recording's.
    auto [least, most] = std::minmax_element(x.begin(), x.end());
    const float top = *most - *least;
    if (!(top > 0)) return 0;
    constexpr size_t BINS = 1 << 16;
    std::vector<size_t> count(BINS + 1);
    local_range r(x, w);
    for (size_t i = 0; i < x.size(); ++i) {
        r.at(i);
        count[std::min(BINS, static_cast<size_t>((r.high - r.low) / top * BINS))]++;
    }
    size_t seen = 0;
    for (size_t b = 0; b <= BINS; ++b) {
        seen += count[b];
        if (seen > k) return top * static_cast<float>(b) / BINS;
    }
    return top;
}

// The signal between samples as a player's converter puts it out: windowed sinc interpolation.
double between(const std::vector<float>& x, double t) {
    constexpr int HALF = 16;
    constexpr double PI = 3.14159265358979323846;
    long base = static_cast<long>(std::floor(t));
    double f = t - static_cast<double>(base);
    if (f < 1e-9) return x[static_cast<size_t>(base)];
    double s = std::sin(PI * f) / PI, sum = 0;
    for (int k = -HALF + 1; k <= HALF; ++k) {
        long m = base - k;  // the sample at distance f + k
        if (m < 0 || m >= static_cast<long>(x.size())) continue;
        double d = f + k, w = 1 - (d / HALF) * (d / HALF);
        sum += x[static_cast<size_t>(m)] * ((k & 1) ? -s : s) / d * w * w;
    }
    return sum;
}

// Where the signal crosses level between samples j and j + 1 (x[j] <= level < x[j + 1]): regula
// falsi on the interpolated signal, the Illinois way, to well under a hundredth of a sample.
double crossing(const std::vector<float>& x, size_t j, float level) {
    double a = static_cast<double>(j), b = a + 1;
    double fa = x[j] - level, fb = x[j + 1] - level;
    int side = 0;
    for (int i = 0; i < 6 && fb - fa > 0; ++i) {
        double m = b - fb * (b - a) / (fb - fa);
        double fm = between(x, m) - level;
        if (std::fabs(fm) < 1e-6) return m;
        if (fm > 0) {
            b = m, fb = fm;
            if (side == 1) fa /= 2;
            side = 1;
        } else {
            a = m, fa = fm;
            if (side == -1) fb /= 2;
            side = -1;
        }
    }
    return fb - fa > 0 ? b - fb * (b - a) / (fb - fa) : (a + b) / 2;
}

}  // namespace

std::vector<signal_event> find_pulses(const std::vector<float>& x, int rate) {
    if (x.empty()) return {};
    // The window spans the longest cell, a standard-speed 0 of 612 us, so that it always holds
    // both levels while there is signal.
    size_t w = static_cast<size_t>(std::lround(700e-6 * rate));
    // The signal's swing, robust to a few clicks; much less than it is silence or hiss.
    float swing = range_quantile(x, w, x.size() - 1 - x.size() / 200);
    if (swing <= 0) return {{event_kind::silence, 0, x.size(), 0.0, false}};

    // Where the window holds only one level and silence, as where a signal stops, its range is
    // half the swing around it; such a stretch is no signal. The ranges run ahead of the index
    // by that window's half width, kept in a ring.
    const size_t around_w = static_cast<size_t>(std::lround(20e-3 * rate));
    local_range ahead(x, w);
    sliding_extreme around(true);
    std::vector<float> ring_hi(around_w + 2), ring_lo(around_w + 2);
    size_t produced = 0;

    std::vector<double> edges;
    enum { unknown, low, high } state = unknown;
    for (size_t i = 0; i < x.size(); ++i) {
        for (; produced < x.size() && produced <= i + around_w; ++produced) {
            ahead.at(produced);
            ring_hi[produced % ring_hi.size()] = ahead.high;
            ring_lo[produced % ring_lo.size()] = ahead.low;
            around.push(produced, ahead.high - ahead.low);
        }
        const float hi = ring_hi[i % ring_hi.size()], lo = ring_lo[i % ring_lo.size()];
        const float range = hi - lo;
        if (range < 0.4f * swing || range < 0.65f * around.at(i, around_w)) {
            state = unknown;
            continue;
        }
        float mid = (hi + lo) / 2, band = 0.1f * range;
        if (x[i] < mid - band) {
            state = low;
        } else if (x[i] > mid + band && state != high) {
            // A rise out of silence is an edge too, as for the Oric's input (a standard-speed
            // cell begins with one), when it is a real step and not hiss.
            if (i == 0) {
                edges.push_back(0.0);  // the recording starts inside a pulse
            } else if (state == low || x[i] > mid + 3 * band) {
                size_t j = i - 1;
                while (j > 0 && x[j] > mid && i - j < 8) --j;
                edges.push_back(x[j] <= mid ? crossing(x, j, mid) : static_cast<double>(j));
            }
            state = high;
        }
    }

    return pulse_events(edges, x.size(), rate);
}

std::vector<signal_event> pulse_events(const std::vector<double>& edges, size_t samples, int rate) {
    std::vector<signal_event> events;
    events.reserve(edges.size() + 2);
    double us_per_sample = 1e6 / rate;
    auto at = [](double t) { return static_cast<size_t>(std::max(0.0, std::floor(t))); };
    if (edges.empty()) return {{event_kind::silence, 0, samples, 0.0, false}};
    if (at(edges[0]) > 0) events.push_back({event_kind::silence, 0, at(edges[0]), 0.0, false});
    for (size_t e = 0; e < edges.size(); ++e) {
        double next = e + 1 < edges.size() ? edges[e + 1] : static_cast<double>(samples);
        double us = (next - edges[e]) * us_per_sample;
        size_t start = at(edges[e]);
        if (e + 1 < edges.size() && us <= SILENCE_US) {
            events.push_back({event_kind::period, start, at(next) - start, us, false});
        } else {
            // Nothing closes this period: the signal stops after its pulse.
            size_t pulse = std::min(at(next) - start, static_cast<size_t>(std::lround(SILENCE_US / us_per_sample)));
            events.push_back({event_kind::period, start, pulse, 0.0, true});
            if (at(next) > start + pulse) events.push_back({event_kind::silence, start + pulse, at(next) - start - pulse, 0.0, false});
        }
    }
    return events;
}
