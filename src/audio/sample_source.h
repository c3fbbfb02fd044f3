// A recording read a block of frames at a time, as often as the checker needs to pass over it.
#pragma once
#include <cstddef>

/// Frames of audio, interleaved, read from the first to the last and again from the first.
class sample_source {
public:
    virtual ~sample_source() = default;
    virtual int rate() const = 0;                         ///< frames per second
    virtual int channels() const = 0;                     ///< channels per frame
    virtual size_t read(float* interleaved, size_t frames) = 0;  ///< up to frames frames; 0 at the end
    virtual void restart() = 0;                           ///< back to the first frame, for another pass
};
