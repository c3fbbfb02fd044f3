/*
 * Turns one program read off the tape into a block_finding. judge_rom_program first copies over
 * what the reading says, then picks the verdict: not reached after an earlier failure, by the
 * reading alone when no sessions are given, or else by the phases at which each ROM loaded it. A
 * failing verdict gets its cause from tell_cause, where the first test that holds wins.
 * take_session_bytes works on a finding already made: it puts an emulated load's bytes in place of
 * the reading's and may lower a loading verdict to one that may fail.
 */
#include "check/judging/rom_program_judgement.h"

#include "check/session/reach_without_roms.h"

#include <algorithm>
#include <cmath>

#include "check/findings/report_words.h"
#include "check/tape_reading/rom_tape_format.h"

namespace {

// Addresses listed in a cause's words, at most.
constexpr size_t LISTED = 4;

// Samples count from the start of the stretch, so the offset is added to give a time in the whole
// recording: sample 44100 with offset 88200 at 44100 Hz is 3 seconds.
double seconds(const rom_program_context& c, size_t sample) { return static_cast<double>(sample + c.offset) / c.rate; }

// What the program says of itself: header, name, bytes, where it lies, its doubtful bytes.
block_finding describe(const program_reading& p, size_t number, const rom_program_context& c) {
    block_finding b;
    b.number = number;
    b.named = p.header_read;
    b.name = printable(p.name);
    b.header = p.header_read;
    b.start = p.start(), b.end = p.end(), b.declared = p.declared();
    b.machine_code = p.machine_code();
    b.autostart = p.autorun();
    b.whole = p.whole;
    b.decoded = static_cast<size_t>(std::count_if(p.doubts.begin(), p.doubts.end(), [](byte_doubt d) { return d != byte_doubt::missing; }));
    b.from_seconds = seconds(c, p.first_sample);
    // A length, not a place: the offset would cancel out, so seconds() is not used.
    b.load_seconds = static_cast<double>(p.end_sample - p.first_sample) / c.rate;
    b.tape_format = p.format == tape_format::rom_slow ? "slow" : "fast";
    b.command = load_command(p.format);
    // Addresses wrap at 16 bits: byte 3 of a program starting at FFFE is listed at 0001. displaced
    // may be shorter than doubts, and a byte past its end counts as not displaced.
    for (size_t i = 0; i < p.doubts.size(); ++i)
        if (p.doubts[i] != byte_doubt::none)
            b.doubtful.push_back({(p.start() + static_cast<int>(i)) & 0xFFFF, doubt_words(p.doubts[i]), i < p.displaced.size() && p.displaced[i]});
    if (p.header_read) {
        const oric::TapProgram t = p.program();
        b.read = {true, t.start, t.end, t.type, t.autorun, t.name, t.data, "the recording"};
        // Who asks for the programs after it, as the stand-in reckons it; the ROM must be listening
        // before the leader's sync bytes have gone by, which end where the data begins at the latest.
        if (!b.machine_code && p.whole) b.cloads = basic_cloads(p.data, b.start);
        if (!b.machine_code && p.whole) b.slow_cloads = basic_slow_cloads(p.data, b.start);
        if (b.machine_code && p.whole) b.calls_rom_load = calls_rom_load(p.data);
    }
    b.fast_seconds = seconds(c, p.data_sample > 0 ? p.data_sample : p.end_sample);
    // Sample 0 stands for not found, and then both times keep their defaults.
    if (p.dollar_sample > 0) b.dollar_seconds = seconds(c, p.dollar_sample), b.sure_sync_seconds = seconds(c, p.sure_sync_sample);
    b.program = "program " + std::to_string(number) + (b.name.empty() ? "" : " " + b.name);
    return b;
}

// The first byte of a doubt at least as bad as least, from index from; the size when none.
size_t first_doubt(const program_reading& p, byte_doubt least, size_t from = 0) {
    // Relies on byte_doubt being declared from mild to bad. A phase doubt is passed over whatever
    // least is.
    for (size_t i = from; i < p.doubts.size(); ++i)
        if (p.doubts[i] >= least && p.doubts[i] != byte_doubt::phase) return i;
    return p.doubts.size();
}

// Why a program that the reading shows broken will not load, in plain words.
void tell_cause(const program_reading& p, const rom_program_context& c, block_finding& b) {
    auto at_byte = [&](size_t i) { return seconds(c, i < p.byte_samples.size() ? p.byte_samples[i] : p.end_sample); };
    // Above 1 the player runs fast: one bits a tenth shorter than nominal give 1 / 0.9, about
    // 1.11, told as fast. With no typical length the speed counts as right and is never blamed.
    const double speed = p.typical_one_us > 0 ? ROM_FAST_ONE_US / p.typical_one_us : 1;
    // Each index is that of the first doubt of this kind or worse, so one byte may set several of
    // them. A kind not found gives the size, which is never less than another index and so fails
    // the tests below.
    const size_t missing = first_doubt(p, byte_doubt::missing), lost = first_doubt(p, byte_doubt::lost);
    const size_t bad = first_doubt(p, byte_doubt::parity), damaged = first_doubt(p, byte_doubt::odd_period);
    if (p.upside_down) {
        b.cause = cause_kind::upside_down;
        b.at_seconds = seconds(c, p.first_sample);
        b.what = "the signal is upside down: the ROM times its periods from the other edge and never finds this "
                 "program's sync; invert the recording (sox IN.wav OUT.wav vol -1) or record it again the other way round";
    } else if (!p.header_read || (p.header_doubt >= byte_doubt::odd_period && p.header_doubt != byte_doubt::missing)) {
        b.cause = p.header_read ? cause_kind::damaged : cause_kind::file_ends;
        b.at_seconds = seconds(c, p.header_read ? p.first_sample : p.end_sample);
        b.what = p.header_read ? "its header or name is misread (" + std::string(doubt_words(p.header_doubt)) + ")"
                               : "the file ends before the block does";
    } else if (std::fabs(speed - 1) > ROM_SPEED_TOLD && bad < p.doubts.size()) {
        // Speed is blamed only when it is off by more than ROM_SPEED_TOLD and some byte fails
        // badly enough: at 1.05 the same bytes go on to the tests below.
        b.cause = cause_kind::emulated;
        b.at_seconds = at_byte(bad);
        b.what = "the ROM misreads its bytes: the player runs " + percent(std::fabs(speed - 1)) + (speed > 1 ? " fast" : " slow");
    } else if (lost < missing && lost <= bad) {
        b.cause = cause_kind::dropout;
        // The time is that of the byte before the first lost one, while the words name the address
        // of the lost byte itself.
        b.at_seconds = at_byte(lost > 0 ? lost - 1 : 0);
        b.what = "the signal drops out: the bytes from " + hex4((p.start() + static_cast<int>(lost)) & 0xFFFF) +
                 " on are lost or land at other addresses";
    } else if (bad < missing) {
        // n counts the failing bytes up to the first missing one, but only the first LISTED
        // addresses are written: six failures give "6 bytes fail", four addresses and then the
        // dots.
        std::string list;
        size_t n = 0;
        for (size_t i = bad; i < missing; i = first_doubt(p, byte_doubt::parity, i + 1))
            if (n++ < LISTED) list += (list.empty() ? "" : ", ") + hex4((p.start() + static_cast<int>(i)) & 0xFFFF);
        b.cause = cause_kind::parity;
        b.at_seconds = at_byte(bad);
        b.what = std::to_string(n) + (n == 1 ? " byte fails" : " bytes fail") + " its parity or start bit, at " + list +
                 (n > LISTED ? ", ..." : "");
    } else if (damaged < missing) {
        b.cause = cause_kind::damaged;
        b.at_seconds = at_byte(damaged);
        b.what = "the signal is damaged here: bytes from " + hex4((p.start() + static_cast<int>(damaged)) & 0xFFFF) + " are doubtful";
    } else if (p.whole) {
        b.cause = cause_kind::emulated;
        b.at_seconds = seconds(c, p.first_sample);
        b.what = "the ROM does not load it";
    } else {
        b.cause = cause_kind::file_ends;
        b.at_seconds = seconds(c, p.end_sample);
        b.what = "the file ends before the block does";
    }
}

// Without the real ROMs: the reading with each judged ROM's limits decides.
void judge_by_reading(const program_reading& p, const rom_program_context& c, block_finding& b) {
    const bool phase_only = p.whole && !p.upside_down && p.header_doubt <= byte_doubt::phase &&
                            std::all_of(p.doubts.begin(), p.doubts.end(), [](byte_doubt d) { return d <= byte_doubt::phase; });
    const bool sure = phase_only && b.doubtful.empty() && p.header_doubt == byte_doubt::none;
    // Character 6 of the name is the last digit, which tells the two ROMs apart. The mask holds
    // one bit for each start phase, so 8 phases give 255; 64 needs its own case because shifting a
    // 64-bit value by 64 is undefined. A reading that is not sure claims no phase at all.
    for (const char* rom : {"ROM 1.0", "ROM 1.1"})
        if ((rom[6] == '0' && c.rom_10) || (rom[6] == '1' && c.rom_11))
            b.phases.push_back({rom, c.phases, sure ? (c.phases >= 64 ? ~uint64_t(0) : (uint64_t(1) << c.phases) - 1) : 0});
    if (sure) return;
    if (phase_only) {
        b.verdict = verdict_kind::may_fail;
        b.cause = cause_kind::phase;
        b.at_seconds = b.from_seconds;
        // The doubt may lie in the header alone with no byte listed, hence at least 1.
        b.what = std::to_string(std::max<size_t>(1, b.doubtful.size())) +
                 " bytes are read one way or the other depending on where the processor is when their edges come";
        return;
    }
    b.verdict = verdict_kind::fails;
    tell_cause(p, c, b);
}

}  // namespace

block_finding judge_rom_program(const program_reading& p, size_t number, const rom_program_context& c) {
    // Done before any verdict, so that even a program never reached is told with its name,
    // addresses and times.
    block_finding b = describe(p, number, c);
    if (c.failed_before) {
        b.verdict = verdict_kind::not_reached;
        return b;
    }
    if (!c.decided) {
        judge_by_reading(p, c, b);
        return b;
    }
    // With the real ROMs the session decides: loaded at every phase is never "will not load".
    bool every = true, some = true;
    // every holds if each ROM loaded the program at all its phases, some if each ROM loaded it at
    // one phase or more. Loaded at 8 of 8 phases by one ROM and at none by the other, it clears
    // both and is told as failing.
    for (const decided_rom& d : *c.decided) {
        // A session that ended before this program has no entry for it, which counts as loaded at
        // no phase.
        const uint64_t loaded = c.index < d.loaded.size() ? d.loaded[c.index] : 0;
        b.phases.push_back({d.rom, d.phases, loaded});
        if (b.phases.back().count() < d.phases) every = false;
        if (loaded == 0) some = false;
    }
    if (every && b.doubtful.empty()) return b;
    if (some) {
        b.verdict = verdict_kind::may_fail;
        b.at_seconds = b.from_seconds;
        b.what = every ? std::to_string(b.doubtful.size()) + " bytes are doubtful, though it loaded at every phase" : "";
        return b;
    }
    b.verdict = verdict_kind::fails;
    tell_cause(p, c, b);
    // Only the first ROM that reports a failure is named; emulated_on being filled keeps later
    // ones out.
    for (const decided_rom& d : *c.decided)
        if (c.index < d.outcome.size() && !d.outcome[c.index].failure.empty() && b.emulated_on.empty()) {
            b.emulated_on = d.rom + (c.index < d.which.size() && !d.which[c.index].empty() ? ", " + d.which[c.index] : "");
            b.emulated_failure = d.outcome[c.index].failure;
        }
    return b;
}

void take_session_bytes(block_finding& b, const std::vector<rom_session>& sessions, size_t index) {
    const rom_session* from = nullptr;
    // The first usable load is taken, and one from a ROM other than 1.0 replaces it. A load with a
    // mismatch or without bytes is passed over; if none is left, b stays as it was.
    for (const rom_session& s : sessions)
        if (const oric::LoadReport* l = load_of(s, index); l && l->mismatch.empty() && !l->bytes.empty() && (!from || !s.v10))
            from = &s;
    if (!from) return;
    const oric::LoadReport& load = *load_of(*from, index);
    // A copy, since the status line's bytes are patched below while the comparisons still need
    // what the ROM really loaded.
    std::vector<uint8_t> bytes = load.bytes;
    std::vector<const char*> why(bytes.size(), nullptr);
    // The first words given to a byte stay, so the order of the calls below sets which reason is
    // told. Addresses outside the load drop out: 04FF against a start of 0500 gives FFFF, past the
    // end of a shorter load.
    auto doubt = [&](int address, const char* words) {
        const size_t a = static_cast<size_t>((address - load.start) & 0xFFFF);
        if (a < why.size() && !why[a]) why[a] = words;
    };
    // The ROM writes its status over the screen's top line once the load is done: a program
    // there holds the reading's bytes, and the ROM's load none to hold to.
    static const char* const status_line = "the ROM's status line";
    for (size_t a = 0; a < bytes.size(); ++a) {
        const size_t address = (load.start + a) & 0xFFFF;
        if (address < oric::ROM_STATUS_LINE || address >= oric::ROM_STATUS_LINE + 40) continue;
        why[a] = status_line;
        if (b.read.known && b.read.start == load.start && a < b.read.data.size()) bytes[a] = b.read.data[a];
    }
    // The reading's own doubts stand as they are: a mark keeps them from being listed twice.
    static const char* const listed_already = "";
    for (const doubtful_byte& d : b.doubtful) doubt(d.address, listed_already);
    for (const rom_session& s : sessions) {
        if (index < s.differing.size())
            for (int address : s.differing[index]) doubt(address, "differs between start phases");
        // The other ROM's load, and the reading, where they hold other bytes.
        const oric::LoadReport* other = &s != from ? load_of(s, index) : nullptr;
        // Bytes are compared by their place in the load, which means the same address only when
        // both loads start alike.
        if (other && other->start == load.start)
            for (size_t a = 0; a < load.bytes.size() && a < other->bytes.size(); ++a)
                if (other->bytes[a] != load.bytes[a]) doubt(load.start + static_cast<int>(a), "differs between the ROMs");
    }
    if (b.read.known && b.read.start == load.start)
        for (size_t a = 0; a < load.bytes.size() && a < b.read.data.size(); ++a)
            if (b.read.data[a] != load.bytes[a]) doubt(load.start + static_cast<int>(a), "the ROM's load and the reading differ");
    // The status line is doubtful only where no reading gave its bytes.
    const bool read_there = b.read.known && b.read.start == load.start;
    std::vector<doubtful_byte> listed = b.doubtful;
    // The two marks are told apart by pointer, not by text, so the same static objects must be
    // used for setting and testing.
    for (size_t a = 0; a < why.size(); ++a)
        if (why[a] && why[a] != listed_already && (why[a] != status_line || !read_there))
            listed.push_back({(load.start + static_cast<int>(a)) & 0xFFFF, why[a]});
    std::sort(listed.begin(), listed.end(), [](const doubtful_byte& x, const doubtful_byte& y) { return x.address < y.address; });
    b.doubtful = std::move(listed);
    // The reading is overwritten only here: the comparisons and read_there above need its own
    // start and bytes.
    b.read.known = true;
    b.read.start = load.start, b.read.end = load.end, b.read.type = load.type, b.read.autorun = load.autorun;
    b.read.data = std::move(bytes);
    b.read.source = "the emulated Oric (";
    b.read.source += from->rom;
    b.read.source += ")";
    // Only a loading verdict is lowered; one that already fails or may fail keeps its verdict,
    // time and words.
    if (b.verdict == verdict_kind::loads && !b.doubtful.empty()) {
        b.verdict = verdict_kind::may_fail;
        b.at_seconds = b.from_seconds;
        b.what = std::to_string(b.doubtful.size()) + " bytes are doubtful, though it loaded at every phase";
    }
}
