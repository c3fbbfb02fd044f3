#include "decoded_audio.h"

#include <cmath>
#include <optional>

namespace {

// The byte a decoded 8-bit sample came from, under either scale of its positive half.
std::optional<int> byte_of(float s) {
    for (float scale : {128.0f, 127.0f}) {
        float v = s * (s > 0 ? scale : 128.0f);
        float whole = std::round(v);
        if (std::fabs(v - whole) < 1e-3f && whole >= -128 && whole <= 127) return static_cast<int>(whole) + 128;
    }
    return std::nullopt;
}

}  // namespace

void rescale_8_bit_samples(std::vector<float>& samples) {
    std::vector<float> rescaled;
    rescaled.reserve(samples.size());
    for (float s : samples) {
        std::optional<int> b = byte_of(s);
        if (!b) return;
        rescaled.push_back((static_cast<float>(*b) - 128.0f) / 128.0f);
    }
    samples.swap(rescaled);
}
