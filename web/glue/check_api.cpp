// The checker for the page: audio that the browser decoded, every channel of it, and the periods for its chart.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "audio/channel_choice.h"
#include "audio/recording.h"
#include "check/check_report.h"
#include "check/period_classes.h"
#include "check/emulated_load.h"
#include "decoded_audio.h"
#include "web_api.h"

// The worker passes progress on to the page; a page that runs the module itself may leave it unset.
EM_JS(void, report_progress, (double done, double total), {
    if (Module["onCheckProgress"]) Module["onCheckProgress"](done, total);
});

namespace {

std::vector<float> audio;  // the frames handed over, interleaved
int audio_channels = 0;
std::string report;
std::string histogram;
std::string channel_json = "{}";

// Bins of the chart, in microseconds: every fast-format class and the ROM's F16 1.
constexpr int BIN_FROM_US = 40;
constexpr int BIN_US = 2;
constexpr int BINS = 120;

// The periods the checker judges by: those the Oric's input comparator makes of the samples.
std::string histogram_json(const std::vector<float>& samples, int rate) {
    std::vector<long> counts(BINS);
    long shorter = 0, longer = 0;
    float peak = 0;
    for (float x : samples) peak = std::max(peak, std::fabs(x));
    for (const signal_event& e : input_events(edges_of(samples, rate, peak, input_model()))) {
        if (e.kind != event_kind::period || e.open || e.micros <= 0) continue;
        int bin = static_cast<int>((e.micros - BIN_FROM_US) / BIN_US);
        if (e.micros < BIN_FROM_US) ++shorter;
        else if (bin >= BINS) ++longer;
        else ++counts[static_cast<size_t>(bin)];
    }
    std::string out = "{\"from_us\":" + std::to_string(BIN_FROM_US) + ",\"bin_us\":" + std::to_string(BIN_US) +
                      ",\"shorter\":" + std::to_string(shorter) + ",\"longer\":" + std::to_string(longer) +
                      ",\"counts\":[";
    for (int i = 0; i < BINS; ++i) out += (i ? "," : "") + std::to_string(counts[static_cast<size_t>(i)]);
    out += "],\"classes\":[";
    for (int i = 0; i < BINS; ++i)
        out += (i ? "," : "") + std::to_string(fast_class_of(BIN_FROM_US + (i + 0.5) * BIN_US));
    return out + "]}";
}

}  // namespace

extern "C" {

float* bt_audio(int frames, int channels) {
    audio_channels = std::max(channels, 1);
    audio.assign(static_cast<size_t>(std::max(frames, 0)) * static_cast<size_t>(audio_channels), 0.0f);
    return audio.data();
}

int bt_check(const char* name, int rate) {
    const size_t channels = static_cast<size_t>(audio_channels);
    const size_t frames = audio.size() / channels;
    recording r;
    r.rate = rate;
    r.channels = audio_channels;
    r.format = "decoded by the browser";
    channel_choice choice = choose_channel(audio.data(), frames, audio_channels, rate);
    r.channel = choice.channel;
    r.samples.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        float x = audio[i * channels + static_cast<size_t>(choice.channel)];
        r.samples[i] = std::isfinite(x) ? x : 0.0f;
    }
    std::vector<float>().swap(audio);  // the other channels are not needed past here
    rescale_integer_samples(r.samples);
    channel_json = "{\"channels\":" + std::to_string(audio_channels) + ",\"channel\":" + std::to_string(choice.channel) +
                   ",\"identical\":" + (choice.identical ? "true" : "false") + "}";

    check_options options;
    options.progress = [](double done, double total) { report_progress(done, total); };
    std::ostringstream out;
    check_status status = rate < LOWEST_RATE || rate > HIGHEST_RATE
                              ? check_samples(name, r.samples, rate, options, out)
                              : check_recording(name, r, options, out);
    report = out.str();
    histogram = status == CHECK_UNREADABLE ? "{}" : histogram_json(r.samples, rate);
    return status;
}

const char* bt_report() { return report.c_str(); }

const char* bt_histogram() { return histogram.c_str(); }

const char* bt_channel() { return channel_json.c_str(); }

}
