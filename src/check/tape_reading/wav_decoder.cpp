#include "check/tape_reading/wav_decoder.h"

#include "check/tape_reading/decoder_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "check/tape_reading/period_classes.h"
#include "loader/loader_image.h"

namespace {

constexpr unsigned char LOW = 48;
constexpr unsigned char HIGH = 208;
constexpr unsigned char SILENT = 128;

// 1s the ROM may pass over while it waits for a byte's start bit.
constexpr int IDLE_ONES = 8;

std::string micros_text(double us) { return std::to_string(std::lround(us)) + " us"; }

// Microseconds to a tenth, as a ROM-format bit is told against its limits.
std::string us_text(double us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", us);
    std::string t = text;
    if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.resize(t.size() - 2);
    return t + " us";
}

// A measured period told against limits: to a tenth, or to as many more decimals as keep it on
// its side of each.
std::string us_beside(double us, std::initializer_list<double> limits) {
    char text[32];
    for (int places = 1; places <= 3; ++places) {
        std::snprintf(text, sizeof text, "%.*f", places, us);
        const double shown = std::atof(text);
        if (std::all_of(limits.begin(), limits.end(), [&](double l) { return (shown < l) == (us < l) && (shown > l) == (us > l); }))
            return places == 1 ? us_text(us) : std::string(text) + " us";
    }
    return std::string(text) + " us";
}

// Who may read a period of us after one of before_us either way, and what the ROMs judged read
// as 1 and as 0: a 0's limit ROM by ROM where they differ.
std::string either_way_text(double us, const rom_stage_limits& limits, bool start, double before) {
    const std::string one = "(a 1 up to " + us_text(limits.sure_one_us) + ", a 0 from ";
    const double zero_10 = rom_zero_limit_us(ROM_10_STAGE, start, before), zero_11 = rom_zero_limit_us(ROM_11_STAGE, start, before);
    if (!limits.both_roms || zero_10 == zero_11)
        return "which the ROM may read as 1 or as 0 " + one + us_text(rom_zero_limit_us(limits, start, before)) + ")";
    const bool only_10 = us >= zero_11;
    return std::string(only_10 ? "which ROM 1.0 may read as 1 or as 0 " : "which the ROMs may read as 1 or as 0 ") + one +
           us_text(zero_10) + " on ROM 1.0 and from " + us_text(zero_11) + " on ROM 1.1)";
}

uint32_t le(const std::vector<unsigned char>& file, size_t offset, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | file[offset + static_cast<size_t>(i)];
    return value;
}

std::string describe(const signal_event& e) {
    switch (e.kind) {
    case event_kind::period:
        if (e.open) return "the last pulse before the signal stops";
        if (e.micros > 0) return "a period of " + micros_text(e.micros);
        return "a period of " + std::to_string(e.length);
    case event_kind::standard_cell: return "a standard-speed cell of " + std::to_string(e.length);
    case event_kind::silence: return std::to_string(e.length) + " samples of silence";
    }
    return "?";
}

// The one encoding the converter uses for a byte: groups most significant first, a pair period 7
// for the most significant two adjacent groups of 3 (two pair periods for $FF only).
std::vector<int> own_literal(int value) {
    if (value == 0xFF) return {5, 7, 7};
    int groups[4] = {(value >> 6) & 3, (value >> 4) & 3, (value >> 2) & 3, value & 3};
    int pair = -1;
    for (int i = 0; i < 3 && pair < 0; ++i)
        if (groups[i] == 3 && groups[i + 1] == 3) pair = i;
    std::vector<int> periods{5};
    for (int i = 0; i < 4; ++i) {
        if (i == pair) {
            periods.push_back(7);
            ++i;
        } else {
            periods.push_back(3 + groups[i]);
        }
    }
    return periods;
}

size_t run_end(const std::vector<unsigned char>& s, size_t from, unsigned char level) {
    while (from < s.size() && s[from] == level) ++from;
    return from;
}

// Where the stretch of low samples that ends at q gives way to the next event: a period keeps one
// low sample of its own ahead of its pulse, a standard-speed cell (9 high) begins with its pulse.
size_t next_event_start(const std::vector<unsigned char>& s, size_t q) {
    if (q < s.size() && s[q] == HIGH && run_end(s, q, HIGH) - q != 9) return q - 1;
    return q;
}

}  // namespace

decode_error::decode_error(size_t sample_, const std::string& message)
    : std::runtime_error(message), sample(sample_), detail(message) {}

std::vector<unsigned char> wav_samples(const std::vector<unsigned char>& file) {
    auto bad = [](size_t offset, const std::string& what) {
        return decode_error(offset, "header byte " + std::to_string(offset) + ": " + what);
    };
    if (file.size() < 44) throw bad(file.size(), "file of " + std::to_string(file.size()) + " bytes, shorter than the header");
    auto tag = [&](size_t offset, const char* text) {
        if (!std::equal(text, text + 4, file.begin() + static_cast<long>(offset))) throw bad(offset, std::string("expected \"") + text + "\"");
    };
    auto field = [&](size_t offset, int bytes, uint32_t expected, const char* what) {
        uint32_t got = le(file, offset, bytes);
        if (got != expected)
            throw bad(offset, std::string(what) + " is " + std::to_string(got) + ", expected " + std::to_string(expected));
    };
    tag(0, "RIFF");
    field(4, 4, static_cast<uint32_t>(file.size() - 8), "RIFF chunk size");
    tag(8, "WAVE");
    tag(12, "fmt ");
    field(16, 4, 16, "fmt chunk size");
    field(20, 2, 1, "audio format");
    field(22, 2, 1, "channels");
    field(24, 4, 44100, "sample rate");
    field(28, 4, 44100, "byte rate");
    field(32, 2, 1, "block align");
    field(34, 2, 8, "bits per sample");
    tag(36, "data");
    field(40, 4, static_cast<uint32_t>(file.size() - 44), "data chunk size");
    return std::vector<unsigned char>(file.begin() + 44, file.end());
}

std::vector<signal_event> signal_events(const std::vector<unsigned char>& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != LOW && s[i] != HIGH && s[i] != SILENT)
            throw fail(i, "sample value " + std::to_string(s[i]) + ", expected 48, 128 or 208");
    std::vector<signal_event> events;
    events.reserve(s.size() / 4);
    size_t p = 0;
    while (p < s.size()) {
        if (s[p] == SILENT) {
            size_t q = run_end(s, p, SILENT);
            events.push_back({event_kind::silence, p, q - p, 0.0, false});
            p = q;
        } else if (s[p] == LOW) {
            if (p + 1 >= s.size() || s[p + 1] != HIGH) throw fail(p + 1, "expected the pulse of a period after its one low sample");
            size_t high_end = run_end(s, p + 1, HIGH);
            size_t width = high_end - (p + 1);
            if (width == 11) {
                // A period of 3 runs straight into the high half of a standard-speed cell.
                events.push_back({event_kind::period, p, 3, 0.0, false});
                p += 3;
                continue;
            }
            if (width != 2) throw fail(p + 1, "pulse of " + std::to_string(width) + " high samples, expected 2");
            size_t next = next_event_start(s, run_end(s, high_end, LOW));
            events.push_back({event_kind::period, p, next - p, 0.0, false});
            p = next;
        } else {
            size_t high_end = run_end(s, p, HIGH);
            if (high_end - p != 9)
                throw fail(p, "pulse of " + std::to_string(high_end - p) +
                                  " high samples without a low sample ahead, expected a standard-speed cell of 9");
            size_t next = next_event_start(s, run_end(s, high_end, LOW));
            size_t lows = next - high_end;
            if (lows != 9 && lows != 18)
                throw fail(high_end, "standard-speed cell with " + std::to_string(lows) + " low samples, expected 9 or 18");
            events.push_back({event_kind::standard_cell, p, next - p, 0.0, false});
            p = next;
        }
    }
    return events;
}

event_reader::event_reader(const std::vector<signal_event>& events, size_t end_sample, timing mode,
                           const rom_stage_limits& limits, int rate)
    : events_(events), end_sample_(end_sample), mode_(mode), limits_(limits), rate_(rate) {}

bool event_reader::measured() const { return mode_ == timing::measured; }

int event_reader::fast_length(const signal_event& e) const {
    if (!measured()) return static_cast<int>(e.length);
    // Nothing reads the period ahead of a stop in the signal; take it as the shortest.
    return e.open ? 3 : fast_class_of(e.micros);
}

std::string event_reader::seen() const {
    const signal_event& e = events_[next_ - 1];
    if (!measured()) return describe(e);
    if (e.open) return describe(e);
    return "a period of " + micros_text(e.micros) + ", read as " + std::to_string(fast_class_of(e.micros));
}

bool event_reader::at_end() const { return next_ >= events_.size(); }

size_t event_reader::sample() const { return at_end() ? end_sample_ : events_[next_].start; }

event_kind event_reader::next_kind() const { return events_[next_].kind; }

const signal_event* event_reader::peek(size_t ahead) const {
    return next_ + ahead < events_.size() ? &events_[next_ + ahead] : nullptr;
}

const signal_event& event_reader::take(event_kind kind, const char* what) {
    // Measured pulses are all periods, whatever their shape.
    if (measured() && kind == event_kind::standard_cell) kind = event_kind::period;
    if (at_end()) throw fail(end_sample_, std::string("the file ends; expected ") + what);
    const signal_event& e = events_[next_];
    if (e.kind != kind) throw fail(e.start, std::string("expected ") + what + ", found " + describe(e));
    ++next_;
    return e;
}

void event_reader::skip() {
    if (!at_end()) ++next_;
}

void event_reader::read_either_way(bool on) { either_way_ = on; }

const std::vector<unsure_bit>& event_reader::unsure() const { return unsure_; }

void event_reader::forget_unsure(size_t from, size_t to) {
    to = std::min(to, unsure_.size());
    if (from < to) unsure_.erase(unsure_.begin() + static_cast<long>(from), unsure_.begin() + static_cast<long>(to));
}

int event_reader::rom_byte(rom_speed speed, bool last) {
    // A measured bit the ROM may read either way comes back as -1, told in doubt.
    std::string doubt;
    size_t doubt_at = 0;
    auto cell = [&](const std::string& role) {
        if (measured()) {
            const double before = next_ > 0 && events_[next_ - 1].kind == event_kind::period ? events_[next_ - 1].micros
                                                                                            : ROM_SHORTEST_ONE_US;
            const signal_event& e = take(event_kind::period, "a ROM-format bit");
            const bool start = role == "start bit";
            int bit = e.open ? 1 : rom_bit_of(e.micros, limits_, start, before);
            if (bit >= 0) return bit;
            const std::string told = role + ": " +
                                     us_beside(e.micros, {limits_.sure_one_us, rom_zero_limit_us(ROM_10_STAGE, start, before),
                                                          rom_zero_limit_us(ROM_11_STAGE, start, before)}) +
                                     ", " + either_way_text(e.micros, limits_, start, before);
            // The stand-in reads it as the nearer value and holds the block to a share of phases.
            if (either_way_) {
                unsure_.push_back({e.start, e.micros, start, before, told});
                return e.micros < (limits_.sure_one_us + rom_zero_limit_us(limits_, start, before)) / 2 ? 1 : 0;
            }
            // Otherwise only a period at the edge of the band reads right at some phases.
            const double zero = rom_zero_limit_us(limits_, start, before);
            const bool edge = e.micros >= zero - ROM_PHASE_ZONE_US || e.micros <= limits_.sure_one_us + ROM_PHASE_ZONE_US;
            if (!edge) throw fail(e.start, told);
            if (!doubt.empty()) throw fail(doubt_at, doubt);
            doubt = told, doubt_at = e.start;
            return bit;
        }
        if (speed == rom_speed::standard) return take(event_kind::standard_cell, "a standard-speed cell").length == 18 ? 1 : 0;
        const signal_event& e = take(event_kind::period, "an F16 cell");
        if (e.length == 5) return 1;
        if (e.length == 23) return 0;
        throw fail(e.start, role + ": F16 cell of " + std::to_string(e.length) + " samples, expected 5 or 23");
    };
    // What the ROM makes of a measured period.
    auto as_rom = [&] {
        if (!measured()) return std::string();
        const signal_event& e = events_[next_ - 1];
        return " (" + micros_text(e.micros) + ", the ROM reads up to " + us_text(limits_.sure_one_us) + " as 1)";
    };
    // Between bytes the ROM waits for a start bit: 1s on the way are idle, as stop bits are.
    for (int idle = 0; measured() && idle < IDLE_ONES && !at_end(); ++idle) {
        const signal_event& e = events_[next_];
        if (e.kind != event_kind::period || e.open || rom_bit_of(e.micros, limits_) != 1) break;
        ++next_;
    }
    size_t at = sample();
    if (cell("start bit") == 1) throw fail(at, "start bit is 1" + as_rom());
    // One doubtful bit in a frame: it is taken as read the right way, the frame's parity showing
    // which; another in the same frame is a misreading.
    int value = 0, ones = 0, doubtful = -1;
    for (int i = 0; i < 8; ++i) {
        int bit = cell("data bit");
        if (bit < 0) doubtful = i, bit = 0;
        value |= bit << i;
        ones += bit;
    }
    at = sample();
    int parity = cell("parity bit");
    if (doubtful >= 0 && parity < 0) throw fail(doubt_at, doubt);
    if (parity < 0) parity = (1 + ones) & 1;
    if (doubtful >= 0 && ((1 + ones) & 1) != parity) value |= 1 << doubtful, ++ones;
    if (parity != ((1 + ones) & 1)) throw fail(at, "parity bit breaks odd parity of " + hex_byte(value) + as_rom());
    int stops = speed == rom_speed::standard ? 3 : 2;
    for (int i = 0; i < stops && !(last && measured()); ++i) {
        // The ROM does not wait for stop bits that a stop in the signal cuts off.
        if (measured() && (at_end() || events_[next_].kind != event_kind::period)) break;
        at = sample();
        if (cell("stop bit") == 0) throw fail(at, "stop bit " + std::to_string(i + 1) + " of " + hex_byte(value) + " is 0" + as_rom());
    }
    return value;
}

int event_reader::period() {
    const signal_event& e = take(event_kind::period, "a fast-format period");
    if (measured() && e.open) {
        if (at_end()) throw fail(end_sample_, "the file ends; expected a fast-format period");
        // Amid the fast-format periods the converter writes no silence: a stop there is a dropout.
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.0f ms", static_cast<double>(events_[next_].length) * 1000 / rate_);
        throw fail(e.start, "a dropout: the signal stops for " + std::string(ms) + " (" + std::to_string(events_[next_].length) +
                                " samples) where a fast-format period should come");
    }
    return fast_length(e);
}

void event_reader::expect_periods(int n, int length, const char* what) {
    for (int i = 0; i < n; ++i) {
        size_t at = sample();
        int got = period();
        if (got != length) throw fail(at, std::string(what) + ": " + seen() + ", expected " + std::to_string(length));
    }
}

int event_reader::periods_of_3() {
    int count = 0;
    // A measured period long enough to wrap the loader's timer also reads as a 3, but only a
    // short one belongs to a gap: the ROM-format bits after a gap are long too.
    auto in_gap = [&](const signal_event& e) {
        return e.kind == event_kind::period && fast_length(e) == 3 && (!measured() || e.micros < fast_class_high_us(9));
    };
    while (!at_end() && in_gap(events_[next_])) {
        ++count;
        ++next_;
    }
    return count;
}

size_t event_reader::silence() { return take(event_kind::silence, "silence").length; }

int event_reader::literal() {
    size_t start = sample();
    int first = period();
    // The loader starts a literal token on a 4 as on a 5.
    if (first != 5 && !(measured() && first == 4)) throw fail(start, "expected a literal token (a period of 5), found " + seen());
    std::vector<int> periods{5};
    int value = 0, bits = 0;
    while (bits < 8) {
        size_t at = sample();
        int p = period();
        // Inside a literal token the loader reads an 8 or a 9 as the pair period.
        if (measured() && p > 7) p = 7;
        periods.push_back(p);
        if (p >= 3 && p <= 6) {
            value = (value << 2) | (p - 3);
            bits += 2;
        } else if (p == 7 && bits <= 4) {
            value = (value << 4) | 15;
            bits += 4;
        } else {
            throw fail(at, seen() + " inside a literal token after " + std::to_string(bits) + " bits");
        }
    }
    if (periods != own_literal(value)) throw fail(start, "literal token of " + hex_byte(value) + " is not that byte's own encoding");
    return value;
}

data_token event_reader::token() {
    size_t start = sample();
    int next = at_end() || events_[next_].kind != event_kind::period ? 0 : fast_length(events_[next_]);
    if (next == 5 || (measured() && next == 4)) {
        int value = literal();
        return {data_token::literal, value, start, sample() - start};
    }
    int first = period();
    size_t at = sample();
    if (first == 6 || first == 7) {
        int second = period();
        if (second < 3 || second > 9) throw fail(at, "dictionary token with " + seen() + " second, expected 3 to 9");
        return {data_token::dictionary, 2 * (second - 3) + (first - 6), start, sample() - start};
    }
    if (first == 8) {
        int n = 0;
        for (;;) {
            at = sample();
            int p = period();
            ++n;
            if (p == 4) break;
            if (p != 3) throw fail(at, seen() + " in a run token, expected 3 or 4");
        }
        return {data_token::run, n, start, sample() - start};
    }
    if (first == 9) {
        int second = period();
        if (second != 9) throw fail(at, "end marker with " + seen() + " second, expected 9");
        return {data_token::end, 0, start, sample() - start};
    }
    throw fail(start, seen() + " begins no data token");
}
