// The recording the check's worker holds (the browser's decoded channels, or a WAV file's bytes),
// read into the module's memory a chunk at a time, so that the module keeps only what the checker
// keeps of it.
#pragma once
#include <atomic>
#include <cstddef>
#include <vector>

#include "audio/sample_source.h"
#include "decoded_audio.h"

/// Frames the worker hands over on request, as the checker's own reader gives them: on its
/// scale, and a sample that is no number as 0.
class page_source : public sample_source {
public:
    /// channels channels at rate Hz, frames frames as the worker counted them; on_reader_scale
    /// when the worker read them as the command line's reader does (a WAV file), else found
    /// from a pass over them first.
    page_source(int rate, int channels, size_t frames, bool on_reader_scale);
    page_source(const page_source&) = delete;
    page_source& operator=(const page_source&) = delete;
    /// Waits for the frames asked ahead, which the worker may still be writing.
    ~page_source() override;
    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    size_t read(float* interleaved, size_t frames) override;
    void restart() override;
    /// The frames the worker holds: what it decoded or read, not what a header claims.
    size_t frames() const { return frames_; }
    /// Largest absolute sample of channel, once a pass has read every frame; -1 before.
    float peak(int channel) const;

private:
    /// Up to frames frames from those held, asking the worker for more once they are used up.
    size_t next_frames(float* interleaved, size_t frames);
    /// Asks the worker for the next frames into ahead_, without waiting for them.
    void ask_ahead();
    /// Waits for the frames asked ahead and returns their number (0 at the end).
    size_t wait_ahead();
    /// Waits for any frames asked ahead, and leaves them.
    void settle() noexcept;

    int rate_;
    int channels_;
    size_t frames_;
    integer_scale scale_;
    bool rescale_ = false;      ///< the samples are put back on the reader's scale
    std::vector<float> peaks_;  ///< of each channel, over the pass so far
    bool read_whole_ = false;   ///< a pass has reached the end: peaks_ holds the recording's
    std::vector<float> held_;   ///< frames the worker gave, interleaved
    size_t held_frames_ = 0;    ///< of them, those it gave last time
    size_t held_at_ = 0;        ///< of those, the first not yet read
    bool at_end_ = false;       ///< the worker has given every frame of this pass
    /// Frames asked of the worker ahead of need, read there while the check works on held_.
    std::vector<float> ahead_;
    std::atomic<int> ahead_done_{0};  ///< their number once written: -1 until then
    bool asking_ = false;             ///< frames are asked ahead and not yet taken
};
