#include "audio/channel_choice.h"

#include <algorithm>
#include <cmath>

// A tape signal is made of a handful of period lengths (the loader's classes, the ROM's two bit
// cells, leaders and gaps of one period repeated), so most of its periods come close to one of the
// few just before them; noise and hum cross at periods of every length, and match far less often.
// Each channel is read through a comparator like the Oric's (hysteresis a tenth of the peak so far)
// and scores its regular periods less its irregular ones: a silent channel scores nothing, noise
// below nothing, the signal well above. Loudness decides between channels that read
// about as well, and when none reads as a signal.

namespace {

// Hysteresis of the comparator, a fraction of the channel's peak.
constexpr double HYSTERESIS = 0.10;
// Longer than this between edges is a pause, not a period.
constexpr double LONGEST_PERIOD_US = 1500;
// Two periods are alike within this many microseconds, plus RELATIVE_TOLERANCE of their length.
constexpr double ABSOLUTE_TOLERANCE_US = 3;
constexpr double RELATIVE_TOLERANCE = 0.03;
// Scores within this fraction of the best one read as well as it.
constexpr double CLOSE_SCORE = 0.95;
// Channels differing by no more than this fraction of full scale hold the same samples (a
// lossy codec's rounding of a copied channel included).
constexpr float SAME_SAMPLE = 1.0f / 4096;

float finite(float x) { return std::isfinite(x) ? x : 0.0f; }

}  // namespace

channel_judge::channel_judge(int channels, int rate)
    : channels_(std::max(channels, 1)), us_per_frame_(1e6 / std::max(rate, 1)), tallies_(static_cast<size_t>(channels_)) {}

void channel_judge::add(const float* interleaved, size_t frames) {
    const size_t n = static_cast<size_t>(channels_);
    for (size_t c = 0; c < n; ++c) {
        tally& t = tallies_[c];
        for (size_t i = 0; i < frames; ++i) {
            const float x = finite(interleaved[i * n + c]);
            t.peak = std::max(t.peak, std::fabs(x));
            t.energy += double(x) * x;
            if (c > 0) t.largest_difference = std::max(t.largest_difference, std::fabs(x - finite(interleaved[i * n])));
        }
        const double h = HYSTERESIS * t.peak;
        if (h <= 0) continue;  // silence so far: no edge, no period
        for (size_t i = 0; i < frames; ++i) {
            const double x = finite(interleaved[i * n + c]);
            if (!t.high && x > h) {
                t.high = true;
                // Where the rise crossed the threshold, between the sample before and this one.
                double at = frames_seen_ + static_cast<double>(i) - 1 + (h - t.previous) / (x - t.previous);
                if (t.last_edge >= 0) {
                    double us = (at - t.last_edge) * us_per_frame_;
                    if (us <= LONGEST_PERIOD_US) {
                        double tolerance = ABSOLUTE_TOLERANCE_US + RELATIVE_TOLERANCE * us;
                        bool alike = false;
                        for (int k = 0; k < t.recent_count; ++k) alike = alike || std::fabs(t.recent[k] - us) <= tolerance;
                        (alike ? t.regular : t.irregular) += 1;
                        t.recent[t.recent_next] = us;
                        t.recent_next = (t.recent_next + 1) % static_cast<int>(std::size(t.recent));
                        t.recent_count = std::min(t.recent_count + 1, static_cast<int>(std::size(t.recent)));
                    } else {
                        t.recent_count = 0;  // after a pause, a new stretch
                    }
                }
                t.last_edge = at;
            } else if (t.high && x < -h) {
                t.high = false;
            }
            t.previous = x;
        }
    }
    frames_seen_ += static_cast<double>(frames);
}

channel_choice channel_judge::choice() const {
    channel_choice choice;
    const size_t n = tallies_.size();
    bool identical = n > 1;
    for (size_t c = 1; c < n; ++c) identical = identical && tallies_[c].largest_difference <= SAME_SAMPLE;
    if (identical) {
        choice.identical = true;
        return choice;
    }
    auto score = [](const tally& t) { return t.regular - t.irregular; };
    double top = 0;
    for (const tally& t : tallies_) top = std::max(top, score(t));
    // Channels that read about as well as the best (a copy, an inverted copy) are one signal: the
    // louder of them has the more bits above the noise.
    size_t best = n;
    for (size_t c = 0; c < n; ++c) {
        const tally& t = tallies_[c];
        bool contends = top <= 0 || score(t) >= CLOSE_SCORE * top;
        if (contends && (best == n || t.energy > tallies_[best].energy)) best = c;
    }
    choice.channel = static_cast<int>(best);
    return choice;
}

channel_choice choose_channel(const float* interleaved, size_t frames, int channels, int rate) {
    channel_judge judge(channels, rate);
    judge.add(interleaved, frames);
    return judge.choice();
}
