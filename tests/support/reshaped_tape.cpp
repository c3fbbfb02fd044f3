#include "support/reshaped_tape.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A ROM-format 0 lasts 521 us (F16) or 612 us (standard speed), a 1 113 or 408 us.
constexpr double ZERO_FROM_US = 470;
// Between a block's ROM-format stage and its fast part, and between blocks, the tape is silent.
constexpr double SILENCE_US = 2000;
constexpr double BLOCK_GAP_US = 200'000;
// A start bit is followed by eight data bits and the parity bit.
constexpr int BYTE_BITS = 9;

}  // namespace

oric::TapeEdges reshaped(const oric::TapeEdges& edges, const std::function<double(const tape_period&)>& length_us) {
    const double us_per_sample = 1e6 / edges.rate;
    std::vector<size_t> rises;
    for (size_t k = edges.first_level ? 1 : 0; k < edges.times.size(); k += 2) rises.push_back(k);
    oric::TapeEdges out = edges;
    double shift = 0;  // samples added so far
    bool rom_stage = true;
    int bits_left = 0;  // data and parity bits of the byte under way
    double before = 0;  // the last period's length
    size_t k = 0;
    for (size_t i = 0; i < rises.size(); ++i) {
        // Edges up to this rise move with it.
        for (; k <= rises[i]; ++k) out.times[k] = edges.times[k] + shift;
        if (i + 1 == rises.size()) break;
        const double from = edges.times[rises[i]], to = edges.times[rises[i + 1]];
        const double us = (to - from) * us_per_sample;
        tape_period p{period_role::fast, us, 0, before};
        before = us;
        if (us > SILENCE_US) {
            p.role = period_role::silence;
            // A block's fast part follows the first silence after its ROM-format stage.
            rom_stage = us > BLOCK_GAP_US;
            bits_left = 0;
        } else if (rom_stage) {
            const bool zero = us > ZERO_FROM_US;
            if (bits_left > 0) {
                p.role = zero ? period_role::data_zero : period_role::one;
                --bits_left;
            } else {
                p.role = zero ? period_role::start_bit : period_role::one;
                if (zero) bits_left = BYTE_BITS;
            }
        } else {
            p.written = static_cast<int>(std::lround(us / (1e6 / 44100)));
        }
        const double length = p.role == period_role::silence ? us : length_us(p);
        const double scale = std::min(1.0, length / us);
        // The edges inside the period keep their place after its rise, or close in with it.
        for (; k < rises[i + 1]; ++k) out.times[k] = out.times[rises[i]] + (edges.times[k] - from) * scale;
        shift += (length - us) / us_per_sample;
    }
    for (; k < edges.times.size(); ++k) out.times[k] = edges.times[k] + shift;
    out.samples = static_cast<uint64_t>(std::max(0.0, static_cast<double>(edges.samples) + std::ceil(shift)));
    return out;
}

oric::TapeEdges delayed(const oric::TapeEdges& edges, double cycles) {
    oric::TapeEdges out = edges;
    const double samples = cycles * edges.rate / 1e6;
    for (double& t : out.times) t += samples;
    out.samples += static_cast<uint64_t>(std::ceil(samples));
    return out;
}
