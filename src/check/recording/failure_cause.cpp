#include "check/recording/failure_cause.h"

#include <algorithm>

#include "check/findings/report_words.h"
#include "check/judging/period_timing.h"

namespace {

// A failure this near the end of the recording is the file ending.
constexpr double ENDS_WITHIN_SECONDS = 0.005;

// A stop of the signal shorter than this inside a block is no closing silence (15000 samples at 44.1 kHz).
constexpr double DROPOUT_BELOW_SECONDS = 0.2;

// Why the machine never asked for block i in time, on the ROMs where it did not: one reason for
// them all when they agree but for the ROM's name ("On ROM 1.0 and ROM 1.1, ..."); late when it
// was CLOAD"" typed again too late.
std::string never_asked_on_every_rom(const std::vector<decided_rom>& decided, size_t i, bool& late) {
    std::string first, roms, first_rom;
    bool same = true;
    for (const decided_rom& d : decided) {
        if (i >= d.never_asked.size() || d.never_asked[i].empty()) continue;
        const std::string& why = d.never_asked[i];
        const std::string own = "On " + d.rom + ",";
        const std::string rest = why.rfind(own, 0) == 0 ? why.substr(own.size()) : why;
        if (first.empty()) {
            first = rest;
            roms = first_rom = d.rom;
            late = i < d.typed_late.size() && d.typed_late[i];
        } else if (rest == first) {
            roms += " and " + d.rom;
        } else {
            same = false;
        }
    }
    if (first.empty()) return "";
    return "On " + (same ? roms : first_rom) + "," + first;
}

// The program block overwrites the page its loader runs in.
bool overwrites_loader(const block_finding& bf) {
    return bf.header && bf.page > 0 && bf.start <= (bf.page << 8 | 0xFF) && bf.end >= bf.page << 8;
}

std::string overwritten_words(const block_finding& bf) {
    return "the program (" + hex4(bf.start) + " to " + hex4(bf.end) + ") loads over page " + hex2(bf.page) +
           ", where the loader runs, and overwrites it: convert again with no -r option (the converter "
           "then picks a page the program leaves free) or with -r and a page outside " + hex4(bf.start) + " to " +
           hex4(bf.end);
}

// A stop of the signal inside a block's fast data, shorter than a block's closing silence: none
// is written there, so it is a dropout. Its first sample and length, or false.
// Periods after a stop in the signal that make it a dropout, not a burst of noise in a closing silence.
constexpr size_t RESUMED_PERIODS = 50;

// The signal goes on from e: RESUMED_PERIODS periods before the next silence.
bool signal_goes_on(std::vector<signal_event>::const_iterator e, std::vector<signal_event>::const_iterator end) {
    size_t periods = 0;
    for (; e != end && e->kind != event_kind::silence && periods < RESUMED_PERIODS; ++e) periods += e->kind == event_kind::period;
    return periods >= RESUMED_PERIODS;
}

bool dropout_in(const std::vector<signal_event>& events, size_t fast_start, size_t end, int rate, size_t& at, size_t& length) {
    auto e = std::upper_bound(events.begin(), events.end(), fast_start, [](size_t s, const signal_event& x) { return s < x.start; });
    for (; e != events.end(); ++e) {
        if (e->kind != event_kind::silence) {
            if (e->start >= end) return false;
            continue;
        }
        if (e->length >= static_cast<size_t>(DROPOUT_BELOW_SECONDS * rate) || !signal_goes_on(e + 1, events.end())) continue;
        at = e->start, length = e->length;
        // The silence is told from the last pulse's end, a while after the signal stopped.
        if (e != events.begin() && (e - 1)->kind == event_kind::period && (e - 1)->open) at = (e - 1)->start, length += (e - 1)->length;
        return at < end;
    }
    return false;
}

// Up to where a dropout may be block i's cause: not after the emulated Oric failed, nor after the
// first period the loader misread.
size_t dropout_end(const stretch_view& s, size_t i, const block_outcome& o, size_t block_end) {
    size_t end = block_end;
    if (o.seconds >= 0) end = std::min(end, static_cast<size_t>(o.seconds * s.file.rate) + 1);
    misread m;
    if (first_misread(s.events, s.j.played[i].fast_start, block_end, s.stretch, s.file.options.speed, m)) end = std::min(end, m.sample);
    return end;
}

std::string dropout_words(size_t length, int rate) {
    return "the signal drops out for " + format("%.0f ms", static_cast<double>(length) * 1000 / rate) + " (" +
           std::to_string(length) + " samples): the bytes there are lost";
}

// Periods so near a limit of the loader that the processor's phase decides how they read; a
// player's speed that brought them there is told first, as the cause.
std::string phase_words(const stretch_view& s, const nearest_limit& l) {
    const std::string where = format("%.1f us", l.distance) + " of the loader's limits (" + format("%.1f us", l.us) + " at " +
                              seconds_text(s.time_of(l.sample)) + ", between " + a_class(std::min(l.read, l.other)) +
                              " and " + a_class(std::max(l.read, l.other)) + ")";
    const std::string either = "read either way depending on where the processor is when their edges come";
    if (s.cause.rfind("the player runs", 0) == 0) return s.cause + ", which brings periods within " + where + ", where they " + either;
    return "periods lie within " + where + " and " + either + (s.cause.empty() ? "" : ": " + s.cause);
}

// The cause told by the emulated runs and the readings, the file's end aside.
told_cause first_cause(const stretch_view& s, size_t i, const decoded_block& b, const block_finding& bf, bool damaged,
                       const char* refused_page, size_t block_end) {
    const recording_context& file = s.file;
    const check_options& options = file.options;
    const block_outcome& o = s.j.outcome[i];
    const std::vector<found_block>& played = s.j.played;
    const std::vector<nearest_limit>& nearest = s.j.nearest;
    const std::string with_cause = s.cause.empty() ? "" : ": " + s.cause;
    told_cause c{cause_kind::emulated, s.time_of(static_cast<size_t>(std::max(0.0, o.seconds) * file.rate)), ""};
    bool late = false;
    const std::string never_asked = never_asked_on_every_rom(s.decided, i, late);
    misread m;
    if (!never_asked.empty() && !refused_page && !damaged) {
        c = {late ? cause_kind::typed_late : cause_kind::never_asked, s.time_of(b.first_sample), never_asked};
    } else if (refused_page) {
        c = {cause_kind::refused_page, s.time_of(b.first_sample),
             "the loader runs in page " + hex2(b.page) + ", where no Oric can run it: " + refused_page +
                 " (convert again with another page)"};
    } else if (overwrites_loader(bf)) {
        c = {cause_kind::loader_overwritten, c.at, overwritten_words(bf)};
    } else if (damaged) {
        const bool ends = file.damage.rfind("the file ends", 0) == 0;
        c = {ends ? cause_kind::file_ends : cause_kind::damaged, static_cast<double>(file.damage_sample) / file.rate,
             ends ? "the file ends before the block does" : "the file is damaged here (" + file.damage + ")"};
    } else if (i < played.size() && !played[i].stage_read) {
        c = {cause_kind::rom_misread, s.time_of(played[i].error_sample),
             "the ROM misreads its first loader stage: " + played[i].error + with_cause};
    } else if (o.failure.rfind(STAGE_AT_LIMIT, 0) == 0) {
        // Stage bits at the ROM's limit, so many that it surely misreads one.
        c = {cause_kind::rom_misread, s.time_of(static_cast<size_t>(o.seconds * file.rate)),
             "the ROM misreads its first loader stage: " + o.failure.substr(std::string(STAGE_AT_LIMIT).size()) + with_cause};
    } else if (size_t at = 0, length = 0;
               i < played.size() &&
               dropout_in(s.events, played[i].fast_start, dropout_end(s, i, o, block_end), static_cast<int>(file.rate), at, length)) {
        c = {cause_kind::dropout, s.time_of(at), dropout_words(length, static_cast<int>(file.rate))};
    } else if (i < played.size() && first_misread(s.events, played[i].fast_start, block_end, s.stretch, options.speed, m)) {
        c = {cause_kind::loader_misread, s.time_of(m.sample),
             "the loader read " + a_class(m.read) + " where " + a_class(m.sent) + " was sent" + with_cause};
    } else if (i < nearest.size() && nearest[i].marginal()) {
        c = {cause_kind::phase, c.at, phase_words(s, nearest[i])};
    } else if (i < played.size() && played[i].error.find("the file ends") == 0) {
        c = {cause_kind::file_ends, s.time_of(played[i].error_sample), "the file ends before the block does"};
    } else if (size_t p = o.failure.find("handover: program "); p != std::string::npos && !options.programs.empty()) {
        size_t end = o.failure.find(" at PC=", p);
        c = {cause_kind::wrong_program, c.at,
             "what loaded is not the TAP's program (" +
                 o.failure.substr(p + 18, end == std::string::npos ? std::string::npos : end - p - 18) + ")"};
    } else {
        c.what = o.failure;
    }
    return c;
}

}  // namespace

told_cause failure_cause(const stretch_view& s, size_t i, const decoded_block& b, const block_finding& bf, bool damaged,
                         const char* refused_page, size_t block_end) {
    told_cause c = first_cause(s, i, b, bf, damaged, refused_page, block_end);
    // A reading or a load that breaks off where the recording does: the file ends.
    const recording_context& file = s.file;
    const double end_seconds = static_cast<double>(file.samples) / file.rate;
    if (c.kind != cause_kind::refused_page && s.offset + s.samples >= file.samples && c.at >= end_seconds - ENDS_WITHIN_SECONDS)
        c = {cause_kind::file_ends, end_seconds, "the file ends before the block does"};
    return c;
}

std::string stage_at_limit_words(const std::string& bit, double seconds, const std::string& timing_cause) {
    // With the periods at their length on the whole, the player's speed wanders at the stage, or
    // a mains hum's slow swing moves its edges: either stretches single periods.
    const std::string where = "at the ROM's limit, where the tape's start phase decides how they read (at " + seconds_text(seconds) +
                              ", " + bit + ")";
    if (timing_cause.empty())
        return "the player's speed wanders (a deck's wow or flutter) or a hum moves the signal, and puts bits of the first loader stage " +
               where;
    return "bits of the first loader stage lie " + where + ": " + timing_cause;
}
