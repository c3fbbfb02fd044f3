// Where the checker's samples come from: a recording read in order, as often as a judgement needs
// passes over it, so that no more of it than a pass holds is ever in memory.
#pragma once
#include <cstddef>
#include <vector>

/// Frames of a recording, read in order; a new pass starts again at the first frame.
class sample_source {
public:
    virtual ~sample_source() = default;
    virtual int rate() const = 0;                         ///< frames per second
    virtual int channels() const = 0;                     ///< channels per frame
    virtual size_t read(float* interleaved, size_t frames) = 0;  ///< up to frames frames; 0 at the end
    virtual void restart() = 0;                           ///< back to the first frame, for another pass
};

/// Samples already in memory (one channel, or frames of interleaved channels), not copied: they
/// must outlive the source.
class memory_source : public sample_source {
public:
    /// Over samples at rate Hz, channels to a frame.
    memory_source(const std::vector<float>& samples, int rate, int channels = 1);
    int rate() const override;                            ///< as given
    int channels() const override;                        ///< as given
    size_t read(float* interleaved, size_t frames) override;  ///< copies the next frames
    void restart() override;                              ///< back to the first frame

private:
    const std::vector<float>& samples_;
    int rate_;
    int channels_;
    size_t at_ = 0;  ///< next sample (not frame) to read
};
