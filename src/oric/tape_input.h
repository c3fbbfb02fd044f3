// The tape signal as the Oric's CB1 input sees it: the waveform a player puts out, through the
// input's comparator, on the emulated clock.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "oric/edge_stream.h"

namespace oric {

/// One channel of a recording.
struct TapeAudio {
    uint32_t rate = 0;           ///< samples per second
    std::vector<float> samples;  ///< from -1 to 1: 8-bit (v - 128) / 128, 16-bit v / 32768
    float peak = 0;              ///< the largest absolute sample value
};

/// A recording of samples (from -1 to 1) at rate, its peak found.
TapeAudio tape_audio(uint32_t rate, std::vector<float> samples);

/// Reads a PCM WAV file (8-bit unsigned or 16-bit signed, any rate; the first channel);
/// false with a message in error when it cannot.
bool read_tape_wav(const std::string& path, TapeAudio& audio, std::string& error);
/// The same from the bytes of a whole file.
bool parse_tape_wav(const std::vector<uint8_t>& file, TapeAudio& audio, std::string& error);

/// The path from the player to the Oric's tape input.
struct AnalogModel {
    double speed = 1.0;        ///< tape speed against nominal (1.02: 2% fast, every period 2% shorter)
    double hysteresis = 0.10;  ///< the comparator's threshold H, as a fraction of the recording's peak
    double highpass_hz = 0;    ///< corner of a first-order high-pass ahead of it (a coupling capacitor); 0: none
};

/// The comparator's output along the recording at its nominal rate.
struct TapeEdges {
    uint32_t rate = 0;           ///< samples per second of the recording
    bool first_level = false;    ///< the level before the first edge
    std::vector<double> times;   ///< the changes of level, in samples from the start, increasing
    uint64_t samples = 0;        ///< samples in the recording
};

/// The factor by which the waveform is rebuilt between samples at rate: the least that gives
/// at least 352.8 kHz.
int oversampling(uint32_t rate);

/// The comparator's edges for the waveform the samples stand for: rebuilt by windowed-sinc
/// interpolation at oversampling(rate) points per sample, through the high-pass when it has a
/// corner, going high above +H and low below -H (H = hysteresis * peak), each crossing placed
/// by linear interpolation between the rebuilt points. Silence before and after the recording.
TapeEdges comparator_edges(const TapeAudio& audio, double hysteresis, double highpass_hz = 0);
/// The same for count samples at rate whose peak is peak, read where they are.
TapeEdges comparator_edges(const float* samples, size_t count, uint32_t rate, float peak, double hysteresis,
                           double highpass_hz = 0);

/// What RebuiltWave keeps.
struct WaveStore;

/// The waveform of some samples rebuilt once for the comparator at any hysteresis without a
/// high-pass: the least and greatest rebuilt point between each pair of samples, and the points
/// themselves where the wave moves most (at most 8 + 2 * oversampling bytes a sample), so that
/// only the intervals in which the comparator may change level are handed on point by point.
class RebuiltWave {
public:
    /// The wave of count samples at rate whose peak is peak, read where they are (they must outlive it).
    RebuiltWave(const float* samples, size_t count, uint32_t rate, float peak);
    /// The same edges as comparator_edges(samples, count, rate, peak, hysteresis), to the bit.
    TapeEdges edges(double hysteresis) const;
    /// The least and the greatest rebuilt point from sample from to sample to, both included.
    std::pair<float, float> extent(size_t from, size_t to) const;

private:
    const float* samples_;
    size_t count_;
    uint32_t rate_;
    float peak_;
    int factor_;
    std::vector<float> taps_;
    std::shared_ptr<const WaveStore> store_;
};

/// The tape's level along the emulated time, one step per 1 MHz cycle of tape motion.
///
/// A time t (in samples) plays at t / (rate * speed) seconds of tape motion, speed being 1 for
/// a player at its nominal rate.
class TapeTimeline {
public:
    /// The tape of these edges, played at speed times its nominal rate, every edge coming delay
    /// cycles (a fraction of a cycle too) later than the samples place it: the phase at which the
    /// signal meets the processor, which samples the input once a cycle. The edges are read where
    /// they are, not copied: they must outlive the timeline.
    TapeTimeline(const TapeEdges& edges, double speed = 1.0, double delay = 0);
    /// The same for edges that are still being made: read where they are as the tape reaches
    /// them; once more are added, edges_added() must be called.
    TapeTimeline(const EdgeStream& edges, double speed = 1.0, double delay = 0);
    /// The tape of audio through model.
    TapeTimeline(const TapeAudio& audio, const AnalogModel& model);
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
    /// Moves the tape to the cycle at which sample index plays (not on an edge stream).
    void seek_sample(uint64_t index);
    /// Takes note of edges added to its stream.
    void edges_added() { catch_up(); }
    /// The number of the next edge ahead of the tape.
    size_t next_edge_index() const { return next_; }
    /// The cycle of tape motion at which edge time t (in samples) comes.
    uint64_t cycle_of_time(double t) const { return cycle_at(t); }

private:
    /// Applies every edge up to the position.
    void catch_up();
    /// The first cycle at or after time t (in samples).
    uint64_t cycle_at(double t) const;

    /// Starts the tape of edges at its first cycle.
    void start(const TapeEdges& edges, double speed, double delay);

    // Many machines play one recording at once (start phases, ROMs): each reads the same edges,
    // turning them into cycles as the tape reaches them, rather than holding a copy of its own.
    std::shared_ptr<const TapeEdges> owned_;  // the edges, when the timeline made them itself
    const std::vector<double>* times_ = nullptr;  // changes of level, in samples
    const EdgeStream* stream_ = nullptr;          // or the stream that holds them
    size_t next_ = 0;
    uint64_t next_edge_ = UINT64_MAX;  // the cycle of the edge next_, cached for the per-cycle test
    bool first_level_ = false;
    bool level_ = false;
    uint64_t position_ = 0;
    uint64_t length_ = 0;
    double cycles_per_sample_ = 0;
    double delay_ = 0;
};

}  // namespace oric
