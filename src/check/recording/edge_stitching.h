// The comparator's edges of a whole recording, made a stretch at a time as the whole would make
// them: a stretch cut short inside a signal (at the length bound) leaves its rebuilt wave and its
// comparator without what lies across the cut. Each stretch's edges are made with the samples
// before it, and those near its end are taken from the next stretch's.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>

#include "oric/tape_input.h"

/// Samples ahead of a stretch that its edges are made with: the comparator finds its level in
/// them, and the rebuilt wave (16 samples either way) is whole from the stretch's start.
constexpr size_t EDGE_LEAD_SAMPLES = 4096;
/// Samples before a stretch's end whose edges are taken from the next stretch's, made with what
/// follows them.
constexpr size_t EDGE_TRAIL_SAMPLES = 64;

/// What a run of edges is handed to: the level before its first edge, then the edges' times in
/// samples from the recording's start, increasing.
using edge_sink = std::function<void(bool first_level, const std::vector<double>& times)>;

/// Stitches the edges of the stretches of one recording, handed over in order.
class edge_stitching {
public:
    /// The samples to make the next stretch's edges with: the lead before it, then its own; lead
    /// is set to the lead's length.
    std::vector<float> with_lead(const std::vector<float>& stretch, size_t& lead);
    /// Takes the edges made of with_lead's samples for the stretch of that length from from, and
    /// hands those it is sure of to sink.
    void take(const oric::TapeEdges& edges, size_t from, size_t lead, size_t length, const edge_sink& sink);
    /// After the last stretch: hands the edges kept back to sink.
    void finish(const edge_sink& sink);

private:
    std::vector<float> tail_;   // the recording's last EDGE_LEAD_SAMPLES samples handed to with_lead
    bool started_ = false;      // a stretch's edges were handed on
    std::vector<double> kept_;  // the last stretch's edges in its trail, kept back
    bool kept_level_ = false;   // the level before them
};
