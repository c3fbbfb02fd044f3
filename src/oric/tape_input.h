// The tape signal as the Oric's CB1 input sees it: a WAV file's samples on the emulated clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace oric {

/// A WAV file's first channel, each sample as a high or low level.
struct TapeAudio {
    uint32_t rate = 0;           ///< samples per second
    std::vector<uint8_t> high;   ///< 1 where the sample lies above the middle level
};

/// Reads a PCM WAV file (8-bit unsigned or 16-bit signed, any rate and channel count);
/// false with a message in error when it cannot.
bool read_tape_wav(const std::string& path, TapeAudio& audio, std::string& error);
/// The same from the bytes of a whole file.
bool parse_tape_wav(const std::vector<uint8_t>& file, TapeAudio& audio, std::string& error);

/// The tape's level along the emulated time, one step per 1 MHz cycle of tape motion.
///
/// Sample i plays from i / (rate * speed) seconds of tape motion on, speed being 1 for a
/// player at its nominal rate (1.02: 2% fast, so every period comes out 2% shorter).
class TapeTimeline {
public:
    /// The tape of audio, played at speed times its nominal rate.
    TapeTimeline(const TapeAudio& audio, double speed = 1.0);
    /// Moves the tape on by one cycle.
    void advance() {
        if (++position_ >= next_edge_) catch_up();
    }
    /// Moves the tape on by n cycles.
    void advance_by(uint64_t n) {
        position_ += n;
        if (position_ >= next_edge_) catch_up();
    }
    /// Cycles from the current position to the next change of level; UINT64_MAX when none is left.
    uint64_t cycles_to_edge() const { return next_edge_ == UINT64_MAX ? UINT64_MAX : next_edge_ - position_; }
    /// The level at the current position.
    bool level() const { return level_; }
    /// Cycles of tape motion so far.
    uint64_t position() const { return position_; }
    /// True once the last sample has played.
    bool finished() const { return position_ >= length_; }
    /// Cycles of tape motion the whole file lasts.
    uint64_t length() const { return length_; }
    /// The cycle of tape motion at which sample index plays.
    uint64_t cycle_of_sample(uint64_t index) const;
    /// Moves the tape to the cycle at which sample index plays.
    void seek_sample(uint64_t index);

private:
    /// Applies every edge up to the position.
    void catch_up();

    std::vector<uint64_t> edges_;  // cycles at which the level changes
    size_t next_ = 0;
    uint64_t next_edge_ = UINT64_MAX;  // edges_[next_], cached for the per-cycle test
    bool first_level_ = false;
    bool level_ = false;
    uint64_t position_ = 0;
    uint64_t length_ = 0;
    double cycles_per_sample_ = 0;
};

}  // namespace oric
