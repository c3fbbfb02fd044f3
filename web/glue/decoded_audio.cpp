#include "decoded_audio.h"

#include <cmath>
#include <optional>

namespace {

// The grids a browser's integer samples lie on: full scale, and the divisor of the positive half.
struct grid {
    float full;
    float positive_scale;
};
// Near full scale a value over 32767 and the next one over 32768 are the same float: the scale
// is one for the whole recording, the first that every sample of every channel fits.
constexpr grid GRIDS[4] = {{128.0f, 128.0f}, {128.0f, 127.0f}, {32768.0f, 32768.0f}, {32768.0f, 32767.0f}};

// The integer a decoded sample came from, its positive half divided by positive_scale.
std::optional<float> value_of(float s, const grid& g) {
    float v = s * (s > 0 ? g.positive_scale : g.full);
    float whole = std::round(v);
    // A float holds 24 bits: a 16-bit value comes back within a few thousandths.
    if (std::fabs(v - whole) < 1e-2f && whole >= -g.full && whole < g.full) return whole;
    return std::nullopt;
}

}  // namespace

void integer_scale::add(const float* samples, size_t count) {
    for (size_t g = 0; g < std::size(GRIDS); ++g)
        for (size_t i = 0; i < count && fits_[g]; ++i) fits_[g] = value_of(samples[i], GRIDS[g]).has_value();
}

float integer_scale::rescaled(float s) const {
    for (size_t g = 0; g < std::size(GRIDS); ++g) {
        if (!fits_[g]) continue;
        std::optional<float> v = value_of(s, GRIDS[g]);
        return v ? *v / GRIDS[g].full : s;
    }
    return s;
}

void rescale_integer_samples(std::vector<std::vector<float>>& channels) {
    integer_scale scale;
    for (const std::vector<float>& samples : channels) scale.add(samples.data(), samples.size());
    for (std::vector<float>& samples : channels)
        for (float& s : samples) s = scale.rescaled(s);
}
