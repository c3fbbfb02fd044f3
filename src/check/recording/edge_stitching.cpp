#include "check/recording/edge_stitching.h"

#include <algorithm>
#include <cmath>

std::vector<float> edge_stitching::with_lead(const std::vector<float>& stretch, size_t& lead) {
    lead = tail_.size();
    std::vector<float> samples(tail_);
    samples.insert(samples.end(), stretch.begin(), stretch.end());
    const size_t keep = std::min(EDGE_LEAD_SAMPLES, samples.size());
    tail_.assign(samples.end() - static_cast<long>(keep), samples.end());
    return samples;
}

void edge_stitching::take(const oric::TapeEdges& edges, size_t from, size_t lead, size_t length, const edge_sink& sink) {
    const double origin = static_cast<double>(from - lead);
    // The edges from the trail before the stretch's start (which the stretch before kept back),
    // or from the recording's start, up to the trail before its end, which the next one gives.
    const double lo = started_ ? static_cast<double>(from) - EDGE_TRAIL_SAMPLES : -INFINITY;
    const double hi = std::max(lo, static_cast<double>(from + length) - EDGE_TRAIL_SAMPLES);
    bool level = edges.first_level;
    std::vector<double> times;
    kept_.clear();
    for (double t : edges.times) {
        const double at = t + origin;
        if (at < lo) level = !level;
        else if (at < hi) times.push_back(at);
        else kept_.push_back(at);
    }
    sink(level, times);
    kept_level_ = times.size() % 2 ? !level : level;
    started_ = true;
}

void edge_stitching::finish(const edge_sink& sink) {
    if (started_) sink(kept_level_, kept_);
    kept_.clear();
}
