#include "check/recording/stretch_joining.h"

#include <utility>

#include "check/recording/stretch_cutter.h"

std::optional<held_stretch> booster_joining::join(held_stretch&& h) {
    sound_ = sound_ || h.outline.sound;
    highs_cut_ = highs_cut_ || h.outline.highs_cut;
    // A program of the ROM's formats runs on across the cut: the stretches are judged as one.
    if (last_ && last_whole_ && last_->outline.open_rom &&
        last_->samples.size() + after_last_.size() + h.samples.size() <= ROM_PROGRAM_LIMIT) {
        last_->samples.insert(last_->samples.end(), after_last_.begin(), after_last_.end());
        last_->samples.insert(last_->samples.end(), h.samples.begin(), h.samples.end());
        last_->outline = outline_stretch(last_->samples, file_);
        after_last_ = std::vector<float>();
        return std::nullopt;
    }
    if (h.outline.blocks == 0) {
        // Kept while a booster block may yet join the stretch before it across this one.
        if (last_ && last_whole_ && after_last_.size() + h.samples.size() <= stretch_limit(file_.rate))
            after_last_.insert(after_last_.end(), h.samples.begin(), h.samples.end());
        else if (last_)
            last_whole_ = false;
        return std::nullopt;
    }
    // Not beyond the stretch limit, so that a chain of boosters does not grow without bound.
    if (h.outline.starts_with_booster && last_ && last_whole_ &&
        last_->samples.size() + after_last_.size() + h.samples.size() <= stretch_limit(file_.rate)) {
        last_->samples.insert(last_->samples.end(), after_last_.begin(), after_last_.end());
        last_->samples.insert(last_->samples.end(), h.samples.begin(), h.samples.end());
        last_->outline = outline_stretch(last_->samples, file_);
        last_->outline.starts_with_booster = false;
        after_last_ = std::vector<float>();
        if (last_->outline.blocks == 0) last_.reset();
        return std::nullopt;
    }
    std::optional<held_stretch> ready;
    if (last_) ready.emplace(std::move(*last_));
    last_ = std::move(h);
    after_last_ = std::vector<float>();
    last_whole_ = true;
    return ready;
}

std::optional<held_stretch> booster_joining::close() {
    std::optional<held_stretch> ready;
    if (last_) ready.emplace(std::move(*last_));
    last_.reset();
    return ready;
}
