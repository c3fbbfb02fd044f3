#include "check/tape_reading/own_format_reading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "check/tape_reading/wav_decoder.h"

namespace {

constexpr unsigned char LOW = 48;
constexpr unsigned char HIGH = 208;
constexpr unsigned char SILENT = 128;

// Silent samples in a row, where the format breaks, that make a dropout: longer than any run of
// one level inside the signal (a standard-speed cell's 18 low samples), and a half-period's
// distance from the break at most.
constexpr size_t DROPOUT_SAMPLES = 44;
constexpr size_t DROPOUT_REACH = 12;

std::string seconds_text(size_t sample) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(sample) / 44100);
    return text;
}

// What breaks the format at sample at of held, named a dropout where a long silence lies there:
// told from the dropout's start, with its length.
std::pair<size_t, std::string> with_dropout(const std::vector<unsigned char>& held, size_t from, size_t at, const std::string& what) {
    // A silence of the wrong length where the converter writes one is no dropout.
    if (what.find("silence") != std::string::npos) return {from + at, what};
    const size_t lo = at > DROPOUT_REACH ? at - DROPOUT_REACH : 0, hi = std::min(held.size(), at + DROPOUT_REACH + 1);
    for (size_t i = lo; i < hi; ++i) {
        if (held[i] != SILENT || (i > 0 && held[i - 1] == SILENT)) continue;
        size_t end = i;
        while (end < held.size() && held[end] == SILENT) ++end;
        // One that runs to the end of the block is its closing silence.
        if (end - i < DROPOUT_SAMPLES || end == held.size()) continue;
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.0f ms", static_cast<double>(end - i) * 1000 / 44100);
        return {from + i, "a dropout: the signal is silent for " + std::string(ms) + ", from " + seconds_text(from + i) + " to " +
                              seconds_text(from + end) + "; " + what};
    }
    // The silence may have begun before the break's reach.
    size_t start = lo;
    while (start > 0 && held[start - 1] == SILENT) --start;
    if (start < lo && hi > lo && held[lo] == SILENT) return with_dropout(held, from, start + DROPOUT_REACH, what);
    return {from + at, what};
}

}  // namespace

own_format_reading::own_format_reading(int rate) : reading_(rate == 44100) {}

void own_format_reading::add(const float* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float x = samples[i];
        own_values_ += x == -0.625f || x == 0.0f || x == 0.625f;
    }
    if (!reading_) {
        samples_ += n;
        return;
    }
    if (gave_up_) {
        // Only a stray value can still be told: the converter's three values pass at once.
        size_t i = 0;
        while (i < n && (samples[i] == 0.0f || samples[i] == -0.625f || samples[i] == 0.625f)) ++i;
        samples_ += i;
        samples += i, n -= i;
    }
    for (size_t i = 0; i < n; ++i) {
        const float x = samples[i];
        const size_t at = samples_++;
        if (!reading_) continue;
        unsigned char b;
        if (x == 0.0f) b = SILENT;
        else if (x == -0.625f) b = LOW;
        else if (x == 0.625f) b = HIGH;
        else b = static_cast<unsigned char>(std::clamp(std::lround(std::clamp(x, -1.0f, 1.0f) * 128.0f) + 128, 0L, 255L));
        if (b != LOW && b != HIGH && b != SILENT) {
            // Read whole, the file's first stray value is the break told, wherever the others lie.
            stray_ = {true, at, "sample value " + std::to_string(b) + ", expected 48, 128 or 208"};
            reading_ = false;
            held_ = std::vector<unsigned char>();
            continue;
        }
        if (b != SILENT && silent_run_ >= OWN_BLOCK_SILENCE) {
            // A long silence closes a block; reading it whole here gives what the whole file's reading gives.
            read_held();
            held_.clear();
            held_from_ = at;
            first_ = false;
        }
        silent_run_ = b == SILENT ? silent_run_ + 1 : 0;
        if (gave_up_) continue;
        held_.push_back(b);
        if (held_.size() > OWN_BLOCK_LIMIT) {
            gave_up_ = true;
            held_ = std::vector<unsigned char>();
        }
    }
}

void own_format_reading::read_held() {
    if (gave_up_ || pulse_.found || held_.empty()) return;
    std::vector<signal_event> events;
    try {
        events = signal_events(held_);
    } catch (const decode_error& e) {
        const auto [at, what] = with_dropout(held_, held_from_, e.sample, e.detail);
        pulse_ = {true, at, what};
        return;
    }
    if (layout_.found) return;
    const size_t end = held_.size();
    if (first_) {
        decoded_wav w = decode_events(events, end, timing::exact);
        if (!w.error.empty()) {
            const auto [at, what] = with_dropout(held_, held_from_, w.error_sample, w.error_detail);
            layout_ = {true, at, what};
        }
        return;
    }
    try {
        event_reader r(events, end, timing::exact);
        while (!r.at_end()) {
            decoded_block b;
            decode_block_into(r, b);
        }
    } catch (const decode_error& e) {
        const auto [at, what] = with_dropout(held_, held_from_, e.sample, e.detail);
        layout_ = {true, at, what};
    }
}

void own_format_reading::finish() {
    if (reading_) read_held();
    held_ = std::vector<unsigned char>();
    reading_ = false;
    if (!own()) return;
    const break_at& first = stray_.found ? stray_ : pulse_.found ? pulse_ : layout_;
    if (!first.found) return;
    difference_ = first.what;
    difference_sample_ = first.sample;
}

bool own_format_reading::own() const {
    return samples_ > 0 && own_values_ * 1000 >= samples_ * 999;
}
