// The checker for the page: audio that the browser decoded, every channel of it, and the periods for its chart.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/channel_choice.h"
#include "audio/recording.h"
#include "check/check_report.h"
#include "check/json_report.h"
#include "check/text_report.h"
#include "check/period_classes.h"
#include "check/emulated_load.h"
#include "decoded_audio.h"
#include "web_api.h"

// The worker passes progress on to the page; a page that runs the module itself may leave it unset.
EM_JS(void, report_progress, (double done, double total), {
    if (Module["onCheckProgress"]) Module["onCheckProgress"](done, total);
});

namespace {

// The recording as the worker hands it over, every channel of it, until the channel is chosen.
std::vector<std::vector<float>> channels;
int audio_channels = 1;
int audio_rate = 0;
std::string audio_format;
channel_choice choice;
std::vector<float> audio;  // the chosen channel
std::string report;
std::string report_json;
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
    // Ten seconds at a time, so that the edges and events held stay small however long the
    // recording; the period that a stretch's start cuts is left out.
    const size_t stretch = static_cast<size_t>(rate) * 10;
    std::vector<float> part;
    for (size_t from = 0; from < samples.size(); from += stretch) {
        part.assign(samples.begin() + static_cast<long>(from),
                    samples.begin() + static_cast<long>(std::min(samples.size(), from + stretch)));
        bool cut = from > 0;
        for (const signal_event& e : input_events(edges_of(part, rate, peak, input_model()))) {
            if (e.kind != event_kind::period || e.open || e.micros <= 0) continue;
            if (cut) {
                cut = false;
                continue;
            }
            int bin = static_cast<int>((e.micros - BIN_FROM_US) / BIN_US);
            if (e.micros < BIN_FROM_US) ++shorter;
            else if (bin >= BINS) ++longer;
            else ++counts[static_cast<size_t>(bin)];
        }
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

void bt_begin(int count, int rate, const char* format) {
    audio_format = format;
    audio_channels = std::max(count, 1);
    channels.assign(static_cast<size_t>(audio_channels), {});
    audio_rate = rate;
    choice = channel_choice();
    std::vector<float>().swap(audio);
}

float* bt_channel(int channel, int frames) {
    if (channel < 0 || static_cast<size_t>(channel) >= channels.size()) return nullptr;
    std::vector<float>& room = channels[static_cast<size_t>(channel)];
    room.assign(static_cast<size_t>(std::max(frames, 0)), 0.0f);
    return room.data();
}

int bt_choose() {
    // On the reader's scale first, so that the channel is chosen from the very samples the command line sees.
    rescale_integer_samples(channels);
    const size_t count = channels.size();
    size_t frames = channels[0].size();
    for (const std::vector<float>& c : channels) frames = std::min(frames, c.size());
    if (count > 1) {
        channel_judge judge(static_cast<int>(count), audio_rate);
        constexpr size_t BLOCK = 1 << 16;
        std::vector<float> block(BLOCK * count);
        for (size_t from = 0; from < frames; from += BLOCK) {
            size_t n = std::min(BLOCK, frames - from);
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < count; ++c) block[i * count + c] = channels[c][from + i];
            judge.add(block.data(), n);
        }
        choice = judge.choice();
    }
    audio.swap(channels[static_cast<size_t>(choice.channel)]);
    audio.resize(frames);
    channels.clear();
    channels.shrink_to_fit();
    return choice.channel;
}

int bt_check(const char* name) {
    const int rate = audio_rate;
    recording r;
    r.rate = rate;
    r.channels = audio_channels;
    r.channel = choice.channel;
    r.identical_channels = choice.identical;
    r.format = audio_format;
    r.samples.swap(audio);
    // A float the browser decoded may be no number; it stands for nothing a player puts out.
    for (float& x : r.samples)
        if (!std::isfinite(x)) x = 0.0f;

    check_options options;
    options.progress = [](double done, double total, size_t) { report_progress(done, total); };
    // Judged once, then written by both reporters: the text and the JSON cannot disagree.
    const findings f = rate < LOWEST_RATE || rate > HIGHEST_RATE ? judge_samples(name, r.samples, rate, options)
                                                                 : judge_recording(name, r, options);
    std::ostringstream text, json;
    write_text_report(f, text);
    write_json_report(f, json);
    report = text.str();
    report_json = json.str();
    const check_status status = status_of(f);
    histogram = status == CHECK_UNREADABLE ? "{}" : histogram_json(r.samples, rate);
    return status;
}

const char* bt_report() { return report.c_str(); }

const char* bt_report_json() { return report_json.c_str(); }

const char* bt_histogram() { return histogram.c_str(); }

int bt_identical() { return choice.identical; }

}
