#include "check/judging/unplaced_loads.h"

#include <algorithm>

#include "check/findings/report_words.h"
#include "check/judging/rom_program_judgement.h"
#include "loader/stage_shapes.h"

namespace {

// The load of program i at the first phase (else at the lowest that loaded it), ROM 1.1's where
// it has one.
const oric::LoadReport* first_load(const std::vector<rom_session>& sessions, size_t i) {
    const oric::LoadReport* load = nullptr;
    for (const rom_session& s : sessions)
        if (const oric::LoadReport* l = load_of(s, i); l && (!load || !s.v10)) load = l;
    return load;
}

// The block the reading left at a program's place: one of its own where the reading holds
// another program there.
block_finding& place_of(findings& f, size_t i, const oric::LoadReport& load) {
    if (i < f.blocks.size() && (!f.blocks[i].header || f.blocks[i].start == load.start)) return f.blocks[i];
    block_finding b;
    b.number = f.blocks.size() + 1;
    f.blocks.push_back(b);
    return f.blocks.back();
}

// What is known of a program from its load, where the reading left it unknown.
void describe(block_finding& b, const oric::LoadReport& load) {
    if (!b.named) {
        b.named = true;
        b.name = printable(std::vector<unsigned char>(load.name.begin(), load.name.end()));
    }
    if (!b.header) {
        b.header = true;
        b.start = load.start, b.end = load.end;
        b.declared = load.end - load.start + 1;
        b.machine_code = load.type & 0x80;
        b.autostart = load.autorun != 0;
    }
    if (!b.read.known) b.read.name = load.name;
    b.oric_only = true;
    b.oric_seconds = load.seconds;
    b.program = "program " + std::to_string(b.number) + (b.name.empty() ? "" : " " + b.name);
}

// The converter's own format carries no check of its bytes: where the reading found some of
// them gone (the signal dropping out, the file ending), the Oric's taking the block in, even at
// every phase, does not make them right.
bool bytes_lost(const block_finding& b) {
    return b.tape_format.empty() && b.verdict == verdict_kind::fails &&
           (b.cause == cause_kind::dropout || b.cause == cause_kind::file_ends);
}

// Where the reading found the ROM misreading the first loader stage, what the Oric took in at
// some phases is that stage read wrong (ROM 1.0 keeps no error flag), not the tape's program.
// It lies within the loader's page, where both stages lie (the page it is assembled for when the
// reading found none).
bool stage_misread(const block_finding& b, const oric::LoadReport& load) {
    if (!b.tape_format.empty() || b.verdict != verdict_kind::fails || b.cause != cause_kind::rom_misread) return false;
    const int loader = b.page ? b.page : ASSEMBLED_PAGE;
    return load.end >= load.start && load.start >> 8 == loader && load.end >> 8 == loader;
}

// Whether every phase of every ROM loaded program i.
bool loaded_at_every_phase(const std::vector<rom_session>& sessions, size_t i) {
    for (const rom_session& s : sessions)
        if (phase_tally{s.rom, s.phases, i < s.loaded.size() ? s.loaded[i] : 0}.count() != s.phases) return false;
    return true;
}

// Such a block keeps the reading's verdict and cause; the Oric's bytes are kept for a TAP, each
// one doubtful, for why.
void keep_lost(block_finding& b, const std::vector<rom_session>& sessions, size_t i, const oric::LoadReport& load,
               const char* why) {
    const block_finding reading = b;
    describe(b, load);
    b.phases.clear();
    for (const rom_session& s : sessions) b.phases.push_back({s.rom, s.phases, 0});  // what it took in is not the program
    take_session_bytes(b, sessions, i);
    b.verdict = reading.verdict, b.cause = reading.cause, b.what = reading.what, b.at_seconds = reading.at_seconds;
    b.doubtful.clear();
    for (int a = load.start; a <= load.end && b.read.known; ++a)
        b.doubtful.push_back({a & 0xFFFF, why});
}

// Lists each byte of the load from address from on that is not listed yet, for why.
void doubt_from(block_finding& b, const oric::LoadReport& load, int from, const char* why) {
    std::vector<bool> listed(static_cast<size_t>(load.end - load.start + 1), false);
    for (const doubtful_byte& d : b.doubtful)
        if (const int a = (d.address - load.start) & 0xFFFF; a < static_cast<int>(listed.size())) listed[static_cast<size_t>(a)] = true;
    for (int a = from; a <= load.end; ++a)
        if (!listed[static_cast<size_t>(a - load.start)]) b.doubtful.push_back({a & 0xFFFF, why});
    std::sort(b.doubtful.begin(), b.doubtful.end(), [](const doubtful_byte& x, const doubtful_byte& y) { return x.address < y.address; });
}

// Taken in at some start phases only, with no reading to hold its bytes to, nothing vouches for
// any of them: the phases that failed show the signal can go wrong anywhere in it.
void doubt_all(block_finding& b, const oric::LoadReport& load) {
    if (b.read.known) doubt_from(b, load, load.start, "loaded at some start phases only, with nothing to hold its bytes to");
}

// In the converter's format the loader reads on from a slip, so where the reading failed and
// the phases' loads part somewhere, the bytes after that place are no surer where they agree.
void doubt_after_first(block_finding& b, const oric::LoadReport& load) {
    if (b.doubtful.empty() || !b.read.known) return;
    int first = load.end + 1;
    for (const doubtful_byte& d : b.doubtful)
        if (const int a = (d.address - load.start) & 0xFFFF; a <= load.end - load.start) first = std::min(first, load.start + a);
    doubt_from(b, load, first, "read after a place where the start phases' loads part");
    if (!b.what.empty()) b.what = std::to_string(b.doubtful.size()) + " bytes are doubtful, though it loaded at every phase";
}

}  // namespace

void take_unplaced_loads(findings& f, const std::vector<rom_session>& sessions) {
    if (sessions.empty()) return;
    const size_t placed = sessions[0].placed, programs = sessions[0].loaded.size();
    if (programs <= placed) return;
    for (size_t i = placed; i < programs; ++i) {
        const oric::LoadReport* load = first_load(sessions, i);
        if (!load) continue;
        block_finding& b = place_of(f, i, *load);
        if (bytes_lost(b)) {
            keep_lost(b, sessions, i, *load, "the signal was lost in this program: the Oric's bytes cannot be checked");
            continue;
        }
        if (stage_misread(b, *load) && !loaded_at_every_phase(sessions, i)) {
            keep_lost(b, sessions, i, *load, "the first loader stage misread: what the Oric took in is no program of the tape's");
            continue;
        }
        const bool reading_failed = b.tape_format.empty() && (b.verdict == verdict_kind::fails || !b.header);
        describe(b, *load);
        b.phases.clear();
        bool every = true;
        for (const rom_session& s : sessions) {
            b.phases.push_back({s.rom, s.phases, i < s.loaded.size() ? s.loaded[i] : 0});
            every = every && b.phases.back().count() == s.phases;
        }
        // Loaded at every phase is never "will not load"; the bytes are the Oric's.
        b.verdict = every ? verdict_kind::loads : verdict_kind::may_fail;
        b.cause = every ? cause_kind::none : cause_kind::emulated;
        b.at_seconds = load->seconds;
        b.what.clear();
        b.emulated_on.clear();
        b.emulated_failure.clear();
        b.doubtful.clear();
        take_session_bytes(b, sessions, i);
        if (reading_failed && !every) doubt_all(b, *load);
        else if (reading_failed) doubt_after_first(b, *load);
    }
    f.all_load = !f.blocks.empty() &&
                 std::all_of(f.blocks.begin(), f.blocks.end(), [](const block_finding& b) { return b.verdict == verdict_kind::loads; });
}
