#include "decoded_audio.h"

#include <cmath>
#include <optional>

namespace {

// The integer a decoded sample came from, its positive half divided by positive_scale.
std::optional<float> value_of(float s, float full, float positive_scale) {
    float v = s * (s > 0 ? positive_scale : full);
    float whole = std::round(v);
    // A float holds 24 bits: a 16-bit value comes back within a few thousandths.
    if (std::fabs(v - whole) < 1e-2f && whole >= -full && whole < full) return whole;
    return std::nullopt;
}

bool on_grid(const std::vector<std::vector<float>>& channels, float full, float positive_scale) {
    for (const std::vector<float>& samples : channels)
        for (float s : samples)
            if (!value_of(s, full, positive_scale)) return false;
    return true;
}

}  // namespace

void rescale_integer_samples(std::vector<std::vector<float>>& channels) {
    // Near full scale a value over 32767 and the next one over 32768 are the same float: the
    // scale is one for the whole recording, the one every sample of every channel fits.
    for (float full : {128.0f, 32768.0f}) {
        for (float positive_scale : {full, full - 1}) {
            if (!on_grid(channels, full, positive_scale)) continue;
            for (std::vector<float>& samples : channels)
                for (float& s : samples) s = *value_of(s, full, positive_scale) / full;
            return;
        }
    }
}
