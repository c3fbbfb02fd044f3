#include "audio/channel_choice.h"

#include <algorithm>
#include <cmath>

// A tape signal is made of a handful of period lengths (the loader's classes, the ROM's two bit
// cells, leaders and gaps of one period repeated), so most of its periods come close to one of the
// few just before them; noise and hum cross at periods of every length, and match far less often.
// Each channel is read through a comparator like the Oric's (hysteresis a tenth of the peak so far)
// and scores its regular periods less its irregular ones: a silent channel scores nothing, noise
// below nothing, the signal well above. A period counts as regular only within the lengths the
// ROM's format and the loader use. A steady tone is as regular as can be, but all its periods have
// one length, where a tape's data takes several: a channel whose regular periods keep to one
// length gives way to one that reads as a tape. Loudness decides between channels that read
// about as well, and when none reads as a signal.

namespace {

// Hysteresis of the comparator, a fraction of the channel's peak.
constexpr double HYSTERESIS = 0.10;
// Longer than this between edges is a pause, not a period.
constexpr double LONGEST_PERIOD_US = 1500;
// The periods of a tape signal: from the loader's shortest class, 68 us at 44.1 kHz, to well past
// the ROM format's longest 0, with room for a player running fast or slow.
constexpr double SHORTEST_TAPE_US = 60;
constexpr double LONGEST_TAPE_US = 1300;
// Each bin of period lengths is this much longer than the one before (5%).
constexpr double BIN_RATIO = 1.05;
// Periods within this many bins of the most common length (about 10%) are of its length: a tone
// keeps well within it, even played a little unsteadily.
constexpr int SAME_LENGTH_BINS = 2;
// A channel reads as a tape when at least this share of its regular periods lies away from the
// most common length (a tape's data takes several lengths).
constexpr double OTHER_LENGTHS = 0.05;
// Two periods are alike within this many microseconds, plus RELATIVE_TOLERANCE of their length.
constexpr double ABSOLUTE_TOLERANCE_US = 3;
constexpr double RELATIVE_TOLERANCE = 0.03;
// Scores within this fraction of the best one read as well as it.
constexpr double CLOSE_SCORE = 0.95;
// Channels differing by no more than this fraction of full scale hold the same samples (a
// lossy codec's rounding of a copied channel included).
constexpr float SAME_SAMPLE = 1.0f / 4096;

// Channels whose energies differ by no more than this fraction are as loud.
constexpr double AS_LOUD = 0.01;

float finite(float x) { return std::isfinite(x) ? x : 0.0f; }

// The bin, of bins, of a period of us microseconds, SHORTEST_TAPE_US to LONGEST_TAPE_US.
int length_bin(double us, int bins) {
    static const double per_bin = std::log(BIN_RATIO);
    const int bin = static_cast<int>(std::log(us / SHORTEST_TAPE_US) / per_bin);
    return std::clamp(bin, 0, bins - 1);
}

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
            t.above += x > h;
            t.below += x < -h;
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
                        alike = alike && us >= SHORTEST_TAPE_US && us <= LONGEST_TAPE_US;
                        (alike ? t.regular : t.irregular) += 1;
                        if (alike) t.lengths[length_bin(us, LENGTH_BINS)] += 1;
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

bool channel_judge::several_lengths(const tally& t) {
    double total = 0;
    int most = 0;
    for (int b = 0; b < LENGTH_BINS; ++b) {
        total += t.lengths[b];
        if (t.lengths[b] > t.lengths[most]) most = b;
    }
    double same = 0;
    for (int b = std::max(0, most - SAME_LENGTH_BINS); b <= std::min(LENGTH_BINS - 1, most + SAME_LENGTH_BINS); ++b)
        same += t.lengths[b];
    return total > 0 && total - same >= OTHER_LENGTHS * total;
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
    auto tape_like = [&](const tally& t) { return score(t) > 0 && several_lengths(t); };
    // When some channel reads as a tape, a tone's regularity counts for nothing.
    const bool any_tape = std::any_of(tallies_.begin(), tallies_.end(), tape_like);
    auto counts = [&](const tally& t) { return !any_tape || tape_like(t); };
    double top = 0;
    for (const tally& t : tallies_)
        if (counts(t)) top = std::max(top, score(t));
    // Channels that read about as well as the best (a copy, an inverted copy) are one signal: the
    // louder of them has the more bits above the noise; of two as loud, the one the right way up
    // (a tape's pulses are short high excursions over a longer low), as the converter writes it.
    auto upright = [](const tally& t) { return t.below > t.above; };
    size_t best = n;
    for (size_t c = 0; c < n; ++c) {
        const tally& t = tallies_[c];
        bool contends = counts(t) && (top <= 0 || score(t) >= CLOSE_SCORE * top);
        if (!contends) continue;
        const bool as_loud = best != n && std::fabs(t.energy - tallies_[best].energy) <= AS_LOUD * tallies_[best].energy;
        if (best == n || (as_loud ? upright(t) && !upright(tallies_[best]) : t.energy > tallies_[best].energy)) best = c;
    }
    choice.channel = static_cast<int>(best);
    return choice;
}

channel_choice choose_channel(const float* interleaved, size_t frames, int channels, int rate) {
    channel_judge judge(channels, rate);
    judge.add(interleaved, frames);
    return judge.choice();
}
