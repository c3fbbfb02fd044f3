// Cutting a recording into stretches at the silences between blocks, so that each stretch can
// be judged on its own and what is held stays bounded.
#pragma once
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "audio/sample_source.h"

/// Samples after which a stretch with no long silence in it is cut anyway (95 s at 44.1 kHz, 87 s
/// at 48 kHz): longer than any block, and what bounds the memory a stretch takes.
constexpr size_t STRETCH_LIMIT = size_t(1) << 22;
/// Seconds a stretch always holds before it is cut anyway, whatever the rate: longer than any block.
constexpr size_t LONGEST_BLOCK_SECONDS = 60;
/// Samples after which a stretch at rate Hz is cut anyway: STRETCH_LIMIT, or a minute where that
/// is more (above 69.9 kHz), so that a block is never cut in two.
inline size_t stretch_limit(int rate) {
    const size_t minute = LONGEST_BLOCK_SECONDS * static_cast<size_t>(rate > 0 ? rate : 0);
    return minute > STRETCH_LIMIT ? minute : STRETCH_LIMIT;
}
/// Samples a program of the ROM's own formats may be joined up to across cuts, 50 minutes at
/// 44.1 kHz: the most an Oric holds, 47 KB, lasts 35 minutes in the slow format.
constexpr size_t ROM_PROGRAM_LIMIT = size_t(1) << 27;
/// True when the last of programs read in a stretch runs on past its end.
template <class Programs>
bool open_at_end(const Programs& rom) {
    return !rom.empty() && !rom.back().whole && rom.back().header_read;
}
/// A silence this long lies between two blocks (a block closes with 0.34 s of it).
constexpr double CUT_SILENCE_SECONDS = 0.25;
/// A stretch whose samples span less than this fraction of the peak is silence.
constexpr float QUIET_RANGE = 0.25f;

/// What a stretch cut is handed to: its samples and its first sample in the recording.
using stretch_sink = std::function<void(std::vector<float>&&, size_t)>;

/// Cuts the recording, handed over in order, into stretches judged one at a time: in the middle of
/// every silence long enough to lie between two blocks, and anyway once a stretch reaches
/// stretch_limit(rate) samples. A stretch is handed to done(samples, first sample) as soon as it is whole.
class stretch_cutter {
public:
    /// Cuts a recording at rate Hz whose largest absolute sample value is peak.
    stretch_cutter(int rate, float peak, stretch_sink done);
    /// Takes the next n samples.
    void add(const float* samples, size_t n);
    /// Hands over what is held, after the last sample.
    void finish();

private:
    /// Closes the window that ends ahead samples before the last sample held.
    void close_window(size_t ahead);
    /// Hands over the samples held before sample at.
    void cut(size_t at);

    const size_t window_, longest_, limit_;
    const float quiet_range_;
    stretch_sink done_;
    std::vector<float> held_;  // from sample from_ on
    size_t from_ = 0;
    size_t in_window_ = 0;
    float lo_ = INFINITY, hi_ = -INFINITY;
    size_t quiet_from_ = 0;
    bool quiet_before_ = false;
};

/// Every stretch of the channel of source, cut as stretch_cutter cuts it, in order.
void for_each_stretch(sample_source& source, int channel, float peak, const stretch_sink& done);
