#include "check/wav_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "check/period_classes.h"
#include "loader/loader_image.h"

namespace {

constexpr unsigned char LOW = 48;
constexpr unsigned char HIGH = 208;
constexpr unsigned char SILENT = 128;

constexpr int GAP_PERIODS = 100;
constexpr size_t LEAD_SILENCE = 3000;
constexpr size_t LOADER_SILENCE = 500;
constexpr size_t BLOCK_SILENCE = 15000;
constexpr size_t LONG_PAUSE = 205000;
// Pulses ahead of the first sync byte the ROM may pass over while it hunts for it.
constexpr int SYNC_HUNT = 24;
// 1s the ROM may pass over while it waits for a byte's start bit.
constexpr int IDLE_ONES = 8;

std::string hex2(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", value & 0xFF);
    return text;
}

decode_error fail(size_t sample, const std::string& what) {
    decode_error e(sample, "sample " + std::to_string(sample) + ": " + what);
    e.detail = what;
    return e;
}

std::string micros_text(double us) { return std::to_string(std::lround(us)) + " us"; }

// Microseconds to a tenth, as a ROM-format bit is told against its limits.
std::string us_text(double us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", us);
    std::string t = text;
    if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.resize(t.size() - 2);
    return t + " us";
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
                           const rom_stage_limits& limits)
    : events_(events), end_sample_(end_sample), mode_(mode), limits_(limits) {}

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

int event_reader::rom_byte(rom_speed speed) {
    auto cell = [&](const std::string& role) {
        if (measured()) {
            const double before = next_ > 0 && events_[next_ - 1].kind == event_kind::period ? events_[next_ - 1].micros
                                                                                            : ROM_SHORTEST_ONE_US;
            const signal_event& e = take(event_kind::period, "a ROM-format bit");
            const bool start = role == "start bit";
            int bit = e.open ? 1 : rom_bit_of(e.micros, limits_, start, before);
            if (bit < 0)
                throw fail(e.start, role + ": " + us_text(e.micros) + ", which the ROM may read as 1 or as 0 (a 1 up to " +
                                        us_text(limits_.sure_one_us) + ", a 0 from " +
                                        us_text(!start ? limits_.sure_zero_us
                                                : before < ROM_SHORTEST_ONE_US ? limits_.sure_first_us
                                                                               : limits_.sure_start_us) +
                                        ")");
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
    if (cell("start bit") != 0) throw fail(at, "start bit is 1" + as_rom());
    int value = 0, ones = 0;
    for (int i = 0; i < 8; ++i) {
        int bit = cell("data bit");
        value |= bit << i;
        ones += bit;
    }
    at = sample();
    if (cell("parity bit") != ((1 + ones) & 1)) throw fail(at, "parity bit breaks odd parity of " + hex2(value) + as_rom());
    int stops = speed == rom_speed::standard ? 3 : 2;
    for (int i = 0; i < stops; ++i) {
        // The ROM does not wait for stop bits that a stop in the signal cuts off.
        if (measured() && (at_end() || events_[next_].kind != event_kind::period)) break;
        at = sample();
        if (cell("stop bit") != 1) throw fail(at, "stop bit " + std::to_string(i + 1) + " of " + hex2(value) + " is 0" + as_rom());
    }
    return value;
}

int event_reader::period() {
    const signal_event& e = take(event_kind::period, "a fast-format period");
    if (measured() && e.open) {
        if (at_end()) throw fail(end_sample_, "the file ends; expected a fast-format period");
        throw fail(e.start, "the signal stops for " + std::to_string(events_[next_].length) + " samples; expected a fast-format period");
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
    if (periods != own_literal(value)) throw fail(start, "literal token of " + hex2(value) + " is not that byte's own encoding");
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

std::array<unsigned char, 9> decoded_block::program_header() const {
    std::array<unsigned char, 9> h{};
    std::copy(descriptor.begin() + 1, descriptor.begin() + 10, h.begin());
    return h;
}

std::array<unsigned char, 16> decoded_block::descriptor_name() const {
    std::array<unsigned char, 16> n{};
    for (int i = 0; i < 16; ++i) n[static_cast<size_t>(i)] = descriptor[static_cast<size_t>(30 - i)];
    return n;
}

namespace {

void expect_gap(event_reader& r, int periods, const char* what) {
    size_t at = r.sample();
    int got = r.periods_of_3();
    // The loader needs one pulse to sync on; it passes over any number of periods of 3.
    if (r.measured() ? got < 1 : got != periods)
        throw fail(at, std::string(what) + ": " + std::to_string(got) + " periods of 3, expected " + std::to_string(periods));
}

// A piece sent last byte first, put back in memory order.
std::vector<unsigned char> reversed_piece(event_reader& r, int bytes) {
    std::vector<unsigned char> piece(static_cast<size_t>(bytes));
    for (int i = bytes - 1; i >= 0; --i) piece[static_cast<size_t>(i)] = static_cast<unsigned char>(r.literal());
    return piece;
}

// Expands the tokens, holding them to the order the encoder keeps: no run first or after a run,
// no literal for a repeated byte, a single repeat of entries 0 to 4 as their token once more.
void decode_data(event_reader& r, decoded_block& b) {
    enum { none, literal, dictionary, repeated, run } before = none;
    int before_index = -1;
    for (;;) {
        data_token t = r.token();
        int last = b.data.empty() ? -1 : b.data.back();
        switch (t.kind) {
        case data_token::end:
            return;
        case data_token::literal:
            if (t.value == last) throw fail(t.start, "literal token repeats the byte before it, " + hex2(last));
            b.data.push_back(static_cast<unsigned char>(t.value));
            ++b.counts.literals;
            before = literal;
            break;
        case data_token::dictionary: {
            int value = b.dictionary[static_cast<size_t>(t.value)];
            if (value == last) {
                if (before != dictionary || before_index != t.value || t.value > 4)
                    throw fail(t.start, "dictionary token " + std::to_string(t.value) + " repeats the byte before it, " + hex2(last));
                before = repeated;
            } else {
                before = dictionary;
            }
            before_index = t.value;
            b.data.push_back(static_cast<unsigned char>(value));
            ++b.counts.dictionary;
            break;
        }
        case data_token::run:
            if (before == none) throw fail(t.start, "run token with no byte before it");
            if (before == run || before == repeated) throw fail(t.start, "run token where a different byte must follow");
            if (t.value == 1 && before == dictionary && before_index <= 4)
                throw fail(t.start, "run of 1 after dictionary token " + std::to_string(before_index) + ", which goes again instead");
            b.data.insert(b.data.end(), static_cast<size_t>(t.value), static_cast<unsigned char>(last));
            ++b.counts.runs;
            b.counts.run_bytes += t.value;
            before = run;
            break;
        }
        b.counts.samples += t.length;
    }
}

}  // namespace

decoded_block decode_block(event_reader& r) {
    decoded_block b;
    decode_block_into(r, b);
    return b;
}

void decode_block_into(event_reader& r, decoded_block& b) {
    b = decoded_block();
    b.first_sample = r.sample();
    if (r.at_end()) throw fail(b.first_sample, "the file ends; expected a program block");
    b.speed = r.next_kind() == event_kind::standard_cell ? rom_speed::standard : rom_speed::f16;
    if (r.measured()) {
        // A 1 at F16 speed lasts 113 us, at standard speed 408 us; the first sync byte has three
        // ones, where a stray short pulse ahead of it has one.
        int short_ones = 0;
        for (size_t i = 0; i < 12; ++i)
            if (const signal_event* e = r.peek(i); e && e->kind == event_kind::period && !e->open && e->micros < 260)
                ++short_ones;
        b.speed = short_ones >= 2 ? rom_speed::f16 : rom_speed::standard;
    }
    auto rom = [&](int expected, const std::string& what) {
        size_t at = r.sample();
        int value = r.rom_byte(b.speed);
        if (expected >= 0 && value != expected) throw fail(at, what + " is " + hex2(value) + ", expected " + hex2(expected));
        return value;
    };

    if (r.measured()) {
        // The ROM waits for a 0 and settles for a few sync bytes; a short pulse where the
        // signal starts may come first.
        for (int i = 0; i < 2; ++i)
            if (const signal_event* e = r.peek(0); e && e->kind == event_kind::period && (e->open || e->micros < 300))
                r.skip();
        // The ROM hunts for its sync byte bit by bit: a pulse lost or gained where the signal
        // starts puts the frames elsewhere, not out of reach.
        for (int k = 0; k < SYNC_HUNT; ++k) {
            event_reader attempt(r);
            for (int j = 0; j < k; ++j) attempt.skip();
            try {
                int found = 0, next = 0;
                while ((next = attempt.rom_byte(b.speed)) == 0x16) ++found;
                if (found >= 3 && next == 0x24) {
                    for (int j = 0; j < k; ++j) r.skip();
                    break;
                }
            } catch (const decode_error&) {
            }
        }
        int syncs = 0, byte = 0;
        size_t at = r.sample();
        while ((byte = rom(-1, "")) == 0x16) {
            ++syncs;
            at = r.sample();
        }
        if (syncs < 3) throw fail(at, std::to_string(syncs) + " sync bytes, expected at least 3");
        if (byte != 0x24) throw fail(at, "byte after the sync bytes is " + hex2(byte) + ", expected $24");
    } else {
        for (int i = 0; i < 30; ++i) rom(0x16, "sync byte " + std::to_string(i + 1));
        rom(0x24, "byte after the sync bytes");
    }
    size_t header_at = r.sample();
    for (auto& byte : b.loader_tape_header) byte = static_cast<unsigned char>(rom(-1, ""));
    const auto& h = b.loader_tape_header;
    if (h[0] != 0 || h[1] != 0 || h[2] != 0x80 || h[3] != 0xC7 || h[8] != 0xFF || h[4] != h[6])
        throw fail(header_at, "loader tape header is not 00 00 80 C7 P .. P .. FF");
    if (h[5] == 0xB3 && h[7] == 0x2E) b.variant = block_variant::full;
    else if (h[5] == 0xAE && h[7] == 0x8C) b.variant = block_variant::booster;
    else throw fail(header_at, "loader tape header declares neither first loader stage: " + hex2(h[5]) + " " + hex2(h[7]));
    b.page = h[4];
    for (;;) {
        int byte = rom(-1, "");
        if (byte == 0) break;
        b.rom_name.push_back(static_cast<unsigned char>(byte));
    }
    expect_gap(r, GAP_PERIODS, "gap after the name");

    int stage_bytes = h[5] - h[7] + 1;
    for (int i = 0; i < stage_bytes; ++i) {
        int byte = rom(-1, "");
        if (b.variant == block_variant::full && i >= LOADER_MASK_FIRST && i <= LOADER_MASK_LAST) byte ^= LOADER_MASK;
        b.first_stage.push_back(static_cast<unsigned char>(byte));
    }
    // The ROM has stopped reading: a pulse or two that the signal's fall into silence makes go by.
    for (int i = 0; r.measured() && i < 2 && !r.at_end() && r.next_kind() == event_kind::period; ++i) r.skip();
    size_t at = r.sample();
    if (r.at_end() || r.next_kind() != event_kind::silence)
        throw fail(at, "expected silence after the " + std::to_string(stage_bytes) + " bytes of the first loader stage");
    if (size_t got = r.silence(); got != LOADER_SILENCE && !r.measured())
        throw fail(at, "silence of " + std::to_string(got) + " after the first loader stage, expected 500");

    if (b.variant == block_variant::full) {
        expect_gap(r, GAP_PERIODS, "gap after the silence");
        b.area_0 = reversed_piece(r, 39);
        b.area_0a = reversed_piece(r, 22);
        expect_gap(r, 30 + GAP_PERIODS, "lead and gap ahead of the descriptor");
    } else {
        expect_gap(r, GAP_PERIODS + 30 + GAP_PERIODS, "gaps and lead ahead of the descriptor");
    }
    at = r.sample();
    for (auto& byte : b.descriptor) byte = static_cast<unsigned char>(r.literal());
    for (size_t i : {0, 10, 11, 12, 13, 14, 31})
        if (b.descriptor[i] != 0) throw fail(at, "descriptor byte " + std::to_string(i) + " is " + hex2(b.descriptor[i]) + ", expected 0");
    b.area_2 = reversed_piece(r, 60);
    expect_gap(r, GAP_PERIODS, "gap ahead of the dictionary stage");
    b.area_0b = reversed_piece(r, 5);
    // Odd entries first, then even ones.
    for (size_t k = 0; k < 7; ++k) b.dictionary[2 * k + 1] = static_cast<unsigned char>(r.literal());
    for (size_t k = 0; k < 7; ++k) b.dictionary[2 * k] = static_cast<unsigned char>(r.literal());
    b.area_3 = reversed_piece(r, 61);
    b.data_sample = r.sample();
    decode_data(r, b);
    expect_gap(r, GAP_PERIODS, "gap after the end marker");
    b.area_4 = reversed_piece(r, 63);
    b.closing_0a = reversed_piece(r, 22);
    expect_gap(r, 2, "closing periods");
    at = r.sample();
    if (r.measured() && r.at_end()) {
        b.end_sample = r.sample();
        return;
    }
    b.trailing_silence = r.silence();
    if (!r.measured() && b.trailing_silence != BLOCK_SILENCE && b.trailing_silence != BLOCK_SILENCE + LONG_PAUSE)
        throw fail(at, "closing silence of " + std::to_string(b.trailing_silence) + ", expected 15000 or 220000");
    b.end_sample = r.sample();
}

decoded_wav decode_events(const std::vector<signal_event>& events, size_t end_sample, timing mode) {
    decoded_wav w;
    w.data_size = end_sample;
    try {
        event_reader r(events, end_sample, mode);
        if (mode == timing::exact) {
            w.lead_silence = r.silence();
            if (w.lead_silence != LEAD_SILENCE)
                throw fail(0, "lead silence of " + std::to_string(w.lead_silence) + ", expected 3000");
        } else if (!r.at_end() && r.next_kind() == event_kind::silence) {
            w.lead_silence = r.silence();
        }
        while (!r.at_end()) {
            w.has_broken = true;
            decode_block_into(r, w.broken);
            w.blocks.push_back(w.broken);
            w.has_broken = false;
        }
    } catch (const decode_error& e) {
        w.error = e.what();
        w.error_detail = e.detail;
        w.error_sample = e.sample;
    }
    return w;
}

decoded_wav decode_wav(const std::vector<unsigned char>& file) {
    size_t data_size = 0;
    try {
        std::vector<unsigned char> samples = wav_samples(file);
        data_size = samples.size();
        return decode_events(signal_events(samples), samples.size(), timing::exact);
    } catch (const decode_error& e) {
        decoded_wav w;
        w.data_size = data_size;
        w.error = e.what();
        w.error_detail = e.detail;
        w.error_sample = e.sample;
        return w;
    }
}
