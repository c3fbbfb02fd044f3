// The comparator's edges of one recording as they are made, shared by every machine that plays
// it: added at the end as the recording is read, dropped from the front once every machine has
// passed them, so that a session of any length holds only the edges between its slowest machine
// and the reading.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

namespace oric {

/// A growing, forgetting list of a recording's edges, numbered from the first ever added.
class EdgeStream {
public:
    /// The edges of a recording of samples samples at rate Hz whose level before its first edge is first_level.
    EdgeStream(uint32_t rate, bool first_level, uint64_t samples) : rate_(rate), first_level_(first_level), samples_(samples) {}
    /// Adds an edge at time t (in samples), later than every edge before it.
    void add(double t) { times_.push_back(t); }
    /// Says that every edge has been added.
    void finish() { finished_ = true; }
    /// True once every edge has been added.
    bool finished() const { return finished_; }
    /// One past the number of the last edge added.
    size_t end() const { return first_ + times_.size(); }
    /// The number of the first edge still held.
    size_t first() const { return first_; }
    /// The time of edge number index, which must still be held.
    double at(size_t index) const { return times_[index - first_]; }
    /// Forgets the edges numbered below index.
    void drop_before(size_t index);
    /// Edges held.
    size_t held() const { return times_.size(); }
    /// Samples per second of the recording.
    uint32_t rate() const { return rate_; }
    /// The level before the first edge.
    bool first_level() const { return first_level_; }
    /// Samples in the recording.
    uint64_t samples() const { return samples_; }

private:
    uint32_t rate_;
    bool first_level_;
    uint64_t samples_;
    std::deque<double> times_;
    size_t first_ = 0;
    bool finished_ = false;
};

}  // namespace oric
