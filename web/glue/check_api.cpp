// The checker for the page: audio the check's worker holds, every channel of it, read a chunk at
// a time, the periods for its chart, and the programs read as a TAP file.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>
#ifdef __EMSCRIPTEN_PTHREADS__
#include <exception>
#include <thread>
#endif

#include "audio/recording.h"
#include "check/findings/takes.h"
#include "check/playing/emulated_load.h"
#include "check/playing/helper_thread.h"
#include "check/playing/parallel_runs.h"
#include "check/recording/check_report.h"
#include "check/reports/json_report.h"
#include "check/reports/tap_file.h"
#include "check/reports/text_report.h"
#include "check/tape_reading/period_classes.h"
#include "page_judge.h"
#include "page_source.h"
#include "web_api.h"

namespace {

// The worker passes progress on to the page; a page that runs the module itself may leave it unset.
// Told from any of the check's threads, on the module's own thread, which the worker's messages leave from.
void report_progress(double done, double total) {
    MAIN_THREAD_ASYNC_EM_ASM({ if (Module["onCheckProgress"]) Module["onCheckProgress"]($0, $1); }, done, total);
}

findings last;
std::string report;
std::string report_json;
std::string histogram;
std::vector<unsigned char> tap_read;
int tap_read_programs = 0;
int tap_read_doubtful = 0;

// Bins of the chart, in microseconds: every fast-format class and the ROM's F16 1.
constexpr int BIN_FROM_US = 40;
constexpr int BIN_US = 2;
constexpr int BINS = 120;

// The periods of one ten-second part of a recording whose largest sample is peak, counted in the
// chart's bins; cut when the part's start cuts a period, which is then left out.
struct period_counts {
    std::vector<long> counts = std::vector<long>(BINS);
    long shorter = 0, longer = 0;
};

period_counts count_periods(const std::vector<float>& part, int rate, float peak, bool cut) {
    period_counts c;
    for (const signal_event& e : input_events(edges_of(part, rate, peak, input_model()))) {
        if (e.kind != event_kind::period || e.open || e.micros <= 0) continue;
        if (cut) {
            cut = false;
            continue;
        }
        int bin = static_cast<int>((e.micros - BIN_FROM_US) / BIN_US);
        if (e.micros < BIN_FROM_US) ++c.shorter;
        else if (bin >= BINS) ++c.longer;
        else ++c.counts[static_cast<size_t>(bin)];
    }
    return c;
}

// Ten-second parts of a recording's channel counted as they are read: on threads of their own,
// as many at once as the check has threads besides the reading, so that the reading never waits
// for the counting; on one thread, each as it comes.
class part_counting {
public:
    part_counting(int rate, float peak, unsigned jobs) : rate_(rate), peak_(peak), threads_(threads_for(jobs)) {}

    void add(std::vector<float>&& part) {
        const bool cut = parts_++ > 0;
        if (threads_ > 1) {
            if (counting_.size() + 1 >= threads_) take_oldest();
            auto c = std::make_unique<counted_part>();
            c->samples = std::move(part);
            c->cut = cut;
            try {
                counted_part* at = c.get();
                c->thread = helper_thread([this, at] {
                    at->counts = count_periods(at->samples, rate_, peak_, at->cut);
                    std::vector<float>().swap(at->samples);
                });
                counting_.push_back(std::move(c));
                return;
            } catch (const std::system_error&) {  // no thread to be had: counted here
                part = std::move(c->samples);
            }
        }
        sum(count_periods(part, rate_, peak_, cut));
    }

    /// Every part's periods, once all are counted.
    period_counts total() {
        while (!counting_.empty()) take_oldest();
        return total_;
    }

private:
    struct counted_part {
        std::vector<float> samples;
        bool cut = false;
        period_counts counts;
        helper_thread thread;
    };

    void take_oldest() {
        counting_.front()->thread.join();
        sum(counting_.front()->counts);
        counting_.pop_front();
    }
    void sum(const period_counts& c) {
        for (size_t i = 0; i < c.counts.size(); ++i) total_.counts[i] += c.counts[i];
        total_.shorter += c.shorter;
        total_.longer += c.longer;
    }

    int rate_;
    float peak_;
    unsigned threads_;
    size_t parts_ = 0;
    std::deque<std::unique_ptr<counted_part>> counting_;
    period_counts total_;
};

// The periods the checker judges by: those the Oric's input comparator makes of the samples of
// channel, of a recording whose largest sample there is peak; parts counted on jobs threads at once.
std::string histogram_json(sample_source& source, int channel, float peak, unsigned jobs) {
    // Ten seconds at a time, so that the edges and events held stay small however long the
    // recording: each part is counted on its own, so that several are counted at once.
    const size_t stretch = static_cast<size_t>(source.rate()) * 10;
    part_counting counting(source.rate(), peak, jobs);
    std::vector<float> part;
    part.reserve(stretch);
    const size_t count = static_cast<size_t>(source.channels());
    std::vector<float> chunk(PAGE_CHUNK_FRAMES * count);
    source.restart();
    for (size_t n; (n = source.read(chunk.data(), PAGE_CHUNK_FRAMES)) > 0;)
        for (size_t i = 0; i < n; ++i) {
            part.push_back(chunk[i * count + static_cast<size_t>(channel)]);
            if (part.size() < stretch) continue;
            counting.add(std::move(part));
            part = {};
            part.reserve(stretch);
        }
    if (!part.empty()) counting.add(std::move(part));
    const period_counts all = counting.total();
    const std::vector<long>& counts = all.counts;
    const long shorter = all.shorter, longer = all.longer;
    std::string out = "{\"from_us\":" + std::to_string(BIN_FROM_US) + ",\"bin_us\":" + std::to_string(BIN_US) +
                      ",\"shorter\":" + std::to_string(shorter) + ",\"longer\":" + std::to_string(longer) +
                      ",\"counts\":[";
    for (int i = 0; i < BINS; ++i) out += (i ? "," : "") + std::to_string(counts[static_cast<size_t>(i)]);
    out += "],\"classes\":[";
    for (int i = 0; i < BINS; ++i)
        out += (i ? "," : "") + std::to_string(fast_class_of(BIN_FROM_US + (i + 0.5) * BIN_US));
    return out + "]}";
}

// What --save-tap writes of the recording, one take of its tape: nothing when it cannot be read.
void keep_tap_read(const findings& f) {
    merged_tape merged;
    if (f.error.empty()) merged = merge_takes({f}, {f.name});
    tap_read = tap_image(merged.programs);
    tap_read_programs = static_cast<int>(merged.programs.size());
    tap_read_doubtful = static_cast<int>(merged.doubtful());
}

// Judges the recording the worker holds on jobs threads (0: every core) and keeps its reports.
int run_check(const std::string& name, int count, int rate, int frames, const std::string& format,
              bool on_reader_scale, unsigned jobs) {
    check_options options;
    options.jobs = jobs;
    options.progress = [](double done, double total, size_t) { report_progress(done, total); };
    page_source source(rate, count, static_cast<size_t>(std::max(frames, 0)), on_reader_scale);
    // Judged once, then written by both reporters: the text and the JSON cannot disagree.
    if (rate < LOWEST_RATE || rate > HIGHEST_RATE) {
        // Only a WAV file's header gives the page such a rate: refused as the reader refuses it.
        last = findings{};
        last.name = name;
        last.error = refused_rate(rate);
    } else {
        last = judge_page(name, source, options);
    }
    last.format = format;
    std::ostringstream text, json;
    write_text_report(last, text);
    write_json_report(last, json);
    report = text.str();
    report_json = json.str();
    keep_tap_read(last);
    const check_status status = status_of(last);
    if (status == CHECK_UNREADABLE) {
        histogram = "{}";
    } else {
        float peak = source.peak(last.channel);
        if (peak < 0) {
            // No pass has read the recording to its end: one more finds the peak.
            std::vector<float> chunk(PAGE_CHUNK_FRAMES * static_cast<size_t>(source.channels()));
            source.restart();
            while (source.read(chunk.data(), PAGE_CHUNK_FRAMES) > 0) {}
            peak = source.peak(last.channel);
        }
        histogram = histogram_json(source, last.channel, peak, jobs);
    }
    return status;
}

#ifdef __EMSCRIPTEN_PTHREADS__
std::string failure;
#endif

}  // namespace

extern "C" {

int bt_check(const char* name, int count, int rate, int frames, const char* format, int on_reader_scale) {
    return run_check(name, count, rate, frames, format, on_reader_scale != 0, 1);
}

#ifdef __EMSCRIPTEN_PTHREADS__
void bt_check_threads(const char* name, int count, int rate, int frames, const char* format, int on_reader_scale,
                      int threads) {
    // The module's own thread stays free to read the recording for the check and to start its threads.
    std::thread([=, name = std::string(name), format = std::string(format)] {
        int status = -1;
        try {
            status = run_check(name, count, rate, frames, format, on_reader_scale != 0,
                               static_cast<unsigned>(std::max(threads, 1)));
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "the checker stopped";
        }
        MAIN_THREAD_ASYNC_EM_ASM({ Module["onCheckDone"]($0, $1, HEAPF32); }, status, failure.c_str());
    }).detach();
}
#endif

const char* bt_report() { return report.c_str(); }

const char* bt_report_json() { return report_json.c_str(); }

const char* bt_histogram() { return histogram.c_str(); }

int bt_channel_checked() { return last.channel; }

int bt_identical() { return last.identical_channels; }

const unsigned char* bt_tap_read() { return tap_read.data(); }

int bt_tap_read_size() { return static_cast<int>(tap_read.size()); }

int bt_tap_read_programs() { return tap_read_programs; }

int bt_tap_read_doubtful() { return tap_read_doubtful; }

}
