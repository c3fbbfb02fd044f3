/*
 * Gathers samples until a place to cut is found, then moves them out to the sink. What add takes
 * is measured in 5 ms windows; close_window compares each window's span with quiet_range_ and
 * decides where cut splits held_. Positions count from the recording's start, from_ being that of
 * held_[0], and finish must come last to release the tail.
 */
#include "check/recording/stretch_cutter.h"

#include <algorithm>
#include <utility>

#include "check/recording/channel_reading.h"

stretch_cutter::stretch_cutter(int rate, float peak, stretch_sink done)
    : window_(std::max<size_t>(1, static_cast<size_t>(rate) / 200)),  // 5 ms
      longest_(static_cast<size_t>(CUT_SILENCE_SECONDS * rate)), limit_(stretch_limit(rate)), quiet_range_(QUIET_RANGE * peak),
      done_(std::move(done)) {}

void stretch_cutter::add(const float* samples, size_t n) {
    held_.insert(held_.end(), samples, samples + n);
    // The windows closed in these samples, each taken from the samples held.
    for (size_t i = 0; i < n;) {
        const size_t take = std::min(n - i, window_ - in_window_);
        for (size_t k = 0; k < take; ++k) lo_ = std::min(lo_, samples[i + k]), hi_ = std::max(hi_, samples[i + k]);
        i += take;
        in_window_ += take;
        if (in_window_ == window_) close_window(n - i);
    }
}

void stretch_cutter::finish() {
    if (in_window_ > 0) close_window(0);
    cut(from_ + held_.size());
}

void stretch_cutter::close_window(size_t ahead) {
    // A cut takes from held_ what it adds to from_, so this sum stays right when one add closes
    // several windows.
    const size_t end = from_ + held_.size() - ahead;  // one past the window's last sample
    const size_t at = end - in_window_;               // its first
    bool quiet = hi_ - lo_ < quiet_range_;
    if (quiet && !quiet_before_) quiet_from_ = at;
    // Decided only at the first loud window: at 44100 Hz, quiet from sample 22000 to 44000 exceeds
    // 11025 samples and is cut at 33000.
    if (!quiet && quiet_before_ && at - quiet_from_ >= longest_) cut(quiet_from_ + (at - quiet_from_) / 2);
    quiet_before_ = quiet;
    lo_ = INFINITY, hi_ = -INFINITY;
    in_window_ = 0;
    // Noise or hum with no silence in it: cut where it has come to, so that what is held stays bounded.
    if (end - from_ >= limit_) cut(end);
}

void stretch_cutter::cut(size_t at) {
    // After a limit cut inside a silence, that silence's middle can lie at or before from_, with
    // nothing left to hand over.
    if (at <= from_) return;
    const size_t n = at - from_;
    std::vector<float> part;
    if (n == held_.size()) {
        part.swap(held_);
    } else {
        part.assign(held_.begin(), held_.begin() + static_cast<long>(n));
        held_.erase(held_.begin(), held_.begin() + static_cast<long>(n));
    }
    const size_t from = from_;
    from_ = at;
    done_(std::move(part), from);
}

void for_each_stretch(sample_source& source, int channel, float peak, const stretch_sink& done) {
    stretch_cutter cutter(source.rate(), peak, done);
    read_channel(source, channel, [&](const float* x, size_t n) { cutter.add(x, n); });
    cutter.finish();
}
