// The converter's WAV for an output that runs at another rate: the page plays this in place of
// letting the browser interpolate between the WAV's samples.
#include <algorithm>
#include <cmath>
#include <vector>

#include "oric/band_limited.h"
#include "web_api.h"

namespace {

constexpr uint32_t WAV_RATE = 44100;
std::vector<float> rendered;

}  // namespace

extern "C" {

int bt_render(const unsigned char* samples, int count, int rate) {
    std::vector<float> audio(static_cast<size_t>(std::max(count, 0)));
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = (static_cast<float>(samples[i]) - 128.0f) / 128.0f;
    rendered = rate > 0 ? oric::resample(audio, WAV_RATE, static_cast<uint32_t>(rate)) : std::vector<float>{};
    // The band-limited waveform peaks between the samples above their own levels: keep it below
    // full scale, where an output or a 16-bit file would clip it.
    float peak = 0;
    for (float v : rendered) peak = std::max(peak, std::fabs(v));
    if (peak > 1) for (float& v : rendered) v /= peak;
    return static_cast<int>(rendered.size());
}

const float* bt_rendered() { return rendered.data(); }

}
