#include "check/tape_reading/rom_tape_routine.h"

#include <algorithm>

#include "check/tape_reading/pulse_events.h"
#include "check/tape_reading/rom_tape_format.h"

namespace {

// A period this much shorter than a 1, or longer than the format's 0, is none the format writes
// at any speed a player keeps (a tenth either way): a click, a burst of noise, a dropout's edge.
constexpr double ODD_SHORT_FACTOR = 0.6;
constexpr double ODD_LONG_FACTOR = 1.5;
// Names longer than this are no name: the reading is lost in noise.
constexpr size_t LONGEST_NAME = 64;

}  // namespace

std::vector<rom_period> rom_periods(const std::vector<signal_event>& events, int rate, double speed) {
    std::vector<rom_period> out;
    out.reserve(events.size());
    const double us_per_sample = 1e6 / rate / speed;
    bool open = false;  // a period under way that no edge has closed yet
    for (const signal_event& e : events) {
        if (e.kind == event_kind::period && !e.open && e.micros > 0) {
            if (open) open = false;
            out.push_back({e.micros / speed, e.start, false});
            continue;
        }
        // A pulse that nothing closes, and the silence after it, are one long period for the ROM.
        if (e.kind == event_kind::period) {
            out.push_back({static_cast<double>(e.length) * us_per_sample, e.start, true});
            open = true;
        } else if (open && !out.empty()) {
            out.back().us += static_cast<double>(e.length) * us_per_sample;
        } else if (out.empty()) {
            // The routine already waits for an edge in the silence ahead of the tape, and times
            // that wait as a period of its own: in the slow format it decides where bits begin.
            out.push_back({static_cast<double>(e.length) * us_per_sample, e.start, true});
            open = true;
        }
    }
    return out;
}

rom_tape_routine::rom_tape_routine(const std::vector<rom_period>& periods, bool slow, const rom_stage_limits& limits,
                                   size_t from)
    : periods_(periods), slow_(slow), limits_(limits), odd_short_us_(ODD_SHORT_FACTOR * ROM_FAST_ONE_US),
      odd_long_us_(ODD_LONG_FACTOR * (slow ? ROM_SLOW_ZERO_US : ROM_FAST_ZERO_US)), next_(from) {}

void rom_tape_routine::note(byte_doubt d) { doubt_ = std::max(doubt_, d); }

bool rom_tape_routine::period(bool start) {
    // Past the end the input stays still: the routine would wait for ever, and reads a 0.
    if (at_end()) {
        note(byte_doubt::missing);
        return false;
    }
    const rom_period& p = periods_[next_++];
    if (p.silence) {
        gap_ = true;
        note(byte_doubt::odd_period);
        return false;
    }
    const double zero = start ? limits_.sure_start_us : limits_.sure_zero_us;
    if (p.us <= limits_.sure_one_us) {
        if (p.us < odd_short_us_) note(byte_doubt::odd_period);
        return true;
    }
    if (p.us >= zero) {
        if (p.us > odd_long_us_) note(byte_doubt::odd_period);
        return false;
    }
    note(byte_doubt::phase);
    return p.us < (limits_.sure_one_us + zero) / 2;
}

bool rom_tape_routine::rest_of_bit(bool first, bool start) {
    if (!slow_) return first;
    // Slow: the period just read is passed over; the next says how many to count.
    const int count = period(start) ? 6 : 2;
    int shorts = 0;
    for (int i = 0; i < count; ++i) shorts += period(start);
    return shorts >= 4;
}

rom_byte rom_tape_routine::read_byte() {
    rom_byte b;
    doubt_ = byte_doubt::none;
    period();
    // Waits for a long period: the start bit.
    size_t at = next_;
    bool bit = true;
    while (bit && !at_end()) {
        at = next_;
        bit = period(true);
    }
    b.sample = at < periods_.size() ? periods_[at].sample : periods_.empty() ? 0 : periods_.back().sample;
    if (rest_of_bit(bit, true)) {
        // Its start bit read as a 1: the routine gives up on the byte and keeps the one before.
        note(byte_doubt::start_bit);
        b.value = reg_;
        b.doubt = doubt_;
        return b;
    }
    int ones = 0;
    for (int i = 0; i < 8; ++i) {
        const bool one = read_bit();
        ones += one;
        reg_ = (reg_ >> 1) | (one ? 0x80 : 0);
    }
    if (((ones + read_bit()) & 1) == 0) note(byte_doubt::parity);
    b.value = reg_;
    b.doubt = doubt_;
    return b;
}

bool rom_tape_routine::find_sync() {
    for (;;) {
        // A $16 hunted bit by bit: the bits shifted in from the top.
        while (!at_end()) {
            reg_ = (reg_ >> 1) | (read_bit() ? 0x80 : 0);
            if (reg_ == 0x16) break;
        }
        if (at_end()) return false;
        if (slow_) {
            // Slow, the routine passes over a period, then waits for a long one.
            period();
            while (!at_end() && period()) {
            }
        }
        int framed = 0;
        while (framed < 3 && read_byte().value == 0x16 && !at_end()) ++framed;
        if (framed == 3) return true;
    }
}

program_reading rom_tape_routine::read_program(bool& found) {
    program_reading p;
    p.format = slow_ ? tape_format::rom_slow : tape_format::rom_fast;
    const size_t from = next_;
    found = find_sync();
    if (!found) return p;
    // The sync starts after the last silence before it.
    size_t first = std::min(next_, periods_.size() - 1);
    while (first > from && !periods_[first - 1].silence) --first;
    p.first_sample = periods_[first].sample;
    byte_doubt header = byte_doubt::none;
    // A leader read with a bit wrong here and there is a leader all the same: its sync bytes are
    // counted, not only those in a row.
    p.sync_bytes = 3;  // those find_sync framed
    p.sure_sync_sample = p.first_sample;
    gap_ = false;
    while (!at_end()) {
        const rom_byte b = read_byte();
        if (b.value == 0x24) {
            p.dollar_sample = b.sample;
            break;
        }
        p.sync_bytes += b.value == 0x16;
        // A byte misread or a silence breaks the run a ROM that starts listening late relies on.
        if (b.value != 0x16 || b.doubt != byte_doubt::none || gap_) p.sure_sync_sample = periods_[std::min(next_, periods_.size() - 1)].sample;
        gap_ = false;
    }
    gap_ = false;
    for (unsigned char& h : p.header) {
        const rom_byte b = read_byte();
        h = static_cast<unsigned char>(b.value);
        header = std::max(header, b.doubt);
    }
    p.header_read = !at_end();
    for (;;) {
        const rom_byte b = read_byte();
        header = std::max(header, b.doubt);
        if (b.value == 0 || at_end()) break;
        if (p.name.size() < LONGEST_NAME) p.name.push_back(static_cast<unsigned char>(b.value));
    }
    p.header_doubt = header;
    // The data from the start address up to the end address; one byte when they are reversed.
    const size_t bytes = static_cast<size_t>(std::max(1, p.declared()));
    p.data.assign(bytes, 0);
    p.doubts.assign(bytes, byte_doubt::missing);
    p.displaced.assign(bytes, false);
    bool lost = gap_;
    for (size_t i = 0; i < bytes && !at_end(); ++i) {
        gap_ = false;
        const rom_byte b = read_byte();
        if (i == 0) p.data_sample = b.sample;
        p.byte_samples.push_back(b.sample);
        p.data[i] = static_cast<unsigned char>(b.value);
        p.doubts[i] = lost ? std::max(b.doubt, byte_doubt::lost) : b.doubt;
        p.displaced[i] = lost && b.doubt == byte_doubt::none;
        lost = lost || gap_;
        if (at_end() && b.doubt == byte_doubt::missing) break;
        p.whole = i + 1 == bytes;
    }
    p.end_sample = at_end() ? (periods_.empty() ? 0 : periods_.back().sample) : periods_[next_].sample;
    // The 1s' typical length, for the player's speed: the median of the short periods read.
    std::vector<double> ones;
    for (size_t k = first; k < next_ && k < periods_.size(); ++k)
        if (!periods_[k].silence && periods_[k].us < ROM_READ_THRESHOLD_US && periods_[k].us > odd_short_us_) ones.push_back(periods_[k].us);
    if (!ones.empty()) {
        std::nth_element(ones.begin(), ones.begin() + long(ones.size() / 2), ones.end());
        p.typical_one_us = ones[ones.size() / 2];
    }
    if (!p.whole) {
        p.error = "the file ends before the program does";
        p.error_sample = p.end_sample;
    }
    return p;
}

std::vector<program_reading> read_rom_programs(const std::vector<signal_event>& events, int rate, double speed, bool slow,
                                               const rom_stage_limits& limits) {
    const std::vector<rom_period> periods = rom_periods(events, rate, speed);
    rom_tape_routine routine(periods, slow, limits);
    std::vector<program_reading> programs;
    for (bool found = true; found;) {
        program_reading p = routine.read_program(found);
        if (found && p.sync_bytes >= PLAUSIBLE_SYNC_BYTES) programs.push_back(std::move(p));
    }
    return programs;
}

std::vector<program_reading> rom_routine_reader::read(const std::vector<signal_event>& events, const reading_context& c) const {
    return read_rom_programs(events, c.rate, c.speed, slow_, rom_format_limits(slow_, c.rom_10, c.rom_11));
}
