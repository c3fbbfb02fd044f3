/*
 * Serves samples already held in memory through the block-by-block reading interface, with one
 * position that reading moves on and restarting puts back.
 */
#include "audio/sample_source.h"

#include <algorithm>

memory_source::memory_source(const std::vector<float>& samples, int rate, int channels)
    : samples_(samples), rate_(rate), channels_(std::max(1, channels)) {}

int memory_source::rate() const { return rate_; }

int memory_source::channels() const { return channels_; }

size_t memory_source::read(float* interleaved, size_t frames) {
    const size_t width = static_cast<size_t>(channels_);
    // A last frame that is not whole is no frame.
    const size_t left = (samples_.size() - std::min(at_, samples_.size())) / width;
    // Seven samples left in stereo make three whole frames: asking for 10 copies 6 samples and
    // returns 3.
    const size_t n = std::min(frames, left);
    std::copy_n(samples_.begin() + static_cast<long>(at_), n * width, interleaved);
    at_ += n * width;
    return n;
}

void memory_source::restart() { at_ = 0; }
