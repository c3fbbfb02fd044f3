// The checker for the page: audio that the browser decoded, and the periods for its chart.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "check/check_report.h"
#include "check/period_classes.h"
#include "check/emulated_load.h"
#include "decoded_audio.h"
#include "web_api.h"

namespace {

std::string report;
std::string histogram;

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

int bt_check(const char* name, const float* samples, int count, int rate) {
    std::vector<float> audio(samples, samples + (count > 0 ? count : 0));
    rescale_8_bit_samples(audio);
    std::ostringstream out;
    check_status status = check_samples(name, audio, rate, out);
    report = out.str();
    histogram = status == CHECK_UNREADABLE ? "{}" : histogram_json(audio, rate);
    return status;
}

const char* bt_report() { return report.c_str(); }

const char* bt_histogram() { return histogram.c_str(); }

}
