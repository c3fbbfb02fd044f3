// The booster rule between stretches: a stretch whose first block is a booster needs the loader
// the block before it left, so it is judged joined to the stretch with blocks before it.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "check/recording/judge_stretch.h"

/// A stretch waiting to be judged.
struct held_stretch {
    std::vector<float> samples;  ///< its samples
    size_t from = 0;             ///< its first sample in the recording
    stretch_outline outline;     ///< what it holds, found quickly
    size_t first_number = 0;     ///< blocks before it
};

/// Takes the stretches outlined, in recording order, and lets each go to be judged once no
/// booster block can join it any more.
class booster_joining {
public:
    /// Joins the stretches of the recording file.
    explicit booster_joining(const recording_context& file) : file_(file) {}
    /// Takes the next stretch outlined: the stretch it lets go to be judged, if any.
    std::optional<held_stretch> join(held_stretch&& h);
    /// After the last stretch: the latest stretch with blocks, which waited for a booster that did not come.
    std::optional<held_stretch> close();
    /// Samples kept here: the latest stretch with blocks and the blockless ones read since.
    size_t kept() const { return (last_ ? last_->samples.size() : 0) + after_last_.size(); }
    /// Some stretch taken holds sound that is no Oric tape signal.
    bool sound() const { return sound_; }
    /// Some such sound is a tape signal whose short pulses are gone.
    bool highs_cut() const { return highs_cut_; }

private:
    const recording_context& file_;
    std::optional<held_stretch> last_;  // the latest stretch with blocks, not yet let go
    std::vector<float> after_last_;     // the blockless stretches read since it
    bool last_whole_ = true;            // after_last_ holds all of them
    bool sound_ = false;
    bool highs_cut_ = false;
};
