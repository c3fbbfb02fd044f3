// Reading one channel of a recording in passes, a piece at a time, never holding it whole.
#pragma once
#include <cmath>
#include <cstddef>
#include <vector>

#include "audio/sample_source.h"

/// Frames read from a source at a time.
constexpr size_t CHUNK_FRAMES = size_t(1) << 14;

/// One pass over the channel of source, from its first frame, a piece at a time to take(samples,
/// n); a value that is no number (a float file may hold one) stands for nothing a player puts out.
template <class Take>
void read_channel(sample_source& source, int channel, Take take) {
    const size_t width = static_cast<size_t>(source.channels());
    const size_t at = static_cast<size_t>(channel);
    std::vector<float> frames(CHUNK_FRAMES * width), one(CHUNK_FRAMES);
    source.restart();
    for (size_t n; (n = source.read(frames.data(), CHUNK_FRAMES)) > 0;) {
        for (size_t i = 0; i < n; ++i) {
            float x = frames[i * width + at];
            one[i] = std::isfinite(x) ? x : 0.0f;
        }
        take(one.data(), n);
    }
}
