#include "check/session/reach_without_roms.h"

#include "check/findings/report_words.h"

namespace {

// BASIC's tokens that matter here.
constexpr unsigned char TOKEN_CLOAD = 0xB6, TOKEN_REM = 0x9D;

// What the program before a block does once loaded, on the way to the next.
struct after_load {
    enum { asks, ready, unseen } what = ready;
    int by = 0;       // the program (from 1) that asks, runs, or stops at Ready
    int cload = 0;    // asks: which of the BASIC program's CLOADs
    bool stopped = false;  // ready: ROM 1.0 stopped the BASIC program by after its first CLOAD
};

// The running program that asks for the next parts, if any, and the CLOADs it has used.
struct runner_state {
    int program = 0;   // from 1; 0: none runs
    int cloads = -1;   // a BASIC program's CLOAD commands; -1: machine code, taken to ask for every part
    int used = 0;      // those that have asked
};

// prev (program prev_number) loaded, asked for by the running program or not.
after_load after(const block_finding& prev, int prev_number, bool asked, bool v10, runner_state& runner) {
    const runner_state was = runner;
    runner = {};
    if (!prev.machine_code) {
        // BASIC runs (auto-run, or RUN typed) and asks with its first CLOAD, if it holds one.
        if (prev.cloads <= 0) return {after_load::unseen, prev_number, 0, false};
        runner = {prev_number, prev.cloads, 1};
        return {after_load::asks, prev_number, 1, false};
    }
    if (prev.autostart) {
        // A program that starts itself and calls the ROM's tape load is the loader of the parts
        // after it; of one that does not, only a running ROM shows what it does.
        if (!prev.calls_rom_load) return {after_load::unseen, prev_number, 0, false};
        runner = {prev_number, -1, 1};
        return {after_load::asks, prev_number, 0, false};
    }
    // Machine code that does not start itself: back at Ready, or back in the program that asked.
    if (!asked || was.program == 0) return {after_load::ready, prev_number, 0, false};
    const bool basic = was.cloads >= 0;
    if (v10) return {after_load::ready, was.program, 0, true};  // ROM 1.0's CLOAD ends at Ready, whoever calls it
    if (basic && was.used >= was.cloads) return {after_load::unseen, was.program, 0, false};
    runner = was;
    ++runner.used;
    return {after_load::asks, runner.program, basic ? runner.used : 0, false};
}

// The ROMs' entries a program calls to load the next file from tape: CLOAD ($E7AA on ROM 1.0,
// $E85B on ROM 1.1) and the tape set-up the loaders call (oric::RomFacts::tape_setup).
constexpr unsigned TAPE_LOAD_ENTRIES[] = {0xE7AA, 0xE85B, 0xE6CA, 0xE76A};
// JSR and JMP.
constexpr unsigned char CALLS[] = {0x20, 0x4C};

// Where, in seconds of tape motion, a block begins, and where its ROM-format stage ends.
double tape_seconds(double recording_seconds, double speed) { return recording_seconds / speed; }

// How long before the $24 that ends a sync the ROM must start listening to find it at every
// phase, measured on the bench with both real ROMs (`oric_limits listen`, a sync cut so that
// less and less of it plays after the ROM listens, 208 phases over a sync byte and fractions of
// a cycle): in the fast format 4 sync bytes (27.7 ms; at 3 to 4, 9 to 13 phases of 208), in the
// slow one 6 (261 ms; at 5 to 6, 82 of 104). Then a margin for the stand-in's listening time
// against the real ROMs': on tapes of machine code and of BASIC loaders (ROM 1.0 stopping at
// Ready), names of 1 to 16 letters, syncs of 20 to 259 bytes, first programs of 80 to 89 bytes,
// and the person's figures moved off the keyboard's 10 ms scan (1.342 to 1.359 s, keys of
// 0.271 to 0.286 s), the bench's ROMs listened from 4.6 ms before to 2.0 ms after the stand-in's
// reckoning, for CLOAD"",S from 16.6 ms before to 3.0 ms after: the margin is five times that.
constexpr double FAST_SYNC_NEEDED_SECONDS = 4 * 6.916e-3;
constexpr double SLOW_SYNC_NEEDED_SECONDS = 0.261;
constexpr double LISTENING_MARGIN_SECONDS = 0.015;

// True when a ROM that starts listening at listens (tape seconds), as b's leader plays (in
// either of the ROM's formats), still finds its sync at every phase: sync read surely from
// before then, and time enough to its $24.
bool finds_sync_in_time(const block_finding& b, double listens, double speed) {
    if (b.dollar_seconds < 0 || (b.tape_format != "fast" && b.tape_format != "slow")) return false;
    const double needed = b.tape_format == "slow" ? SLOW_SYNC_NEEDED_SECONDS : FAST_SYNC_NEEDED_SECONDS;
    return tape_seconds(b.sure_sync_seconds, speed) <= listens &&
           listens + needed + LISTENING_MARGIN_SECONDS <= tape_seconds(b.dollar_seconds, speed);
}

// "its second CLOAD".
std::string ordinal_cload(int n) {
    static const char* const words[] = {"first", "second", "third", "fourth", "fifth"};
    return std::string("its ") + (n >= 1 && n <= 5 ? words[n - 1] : std::to_string(n) + "th") + " CLOAD";
}

// How a program asked for by asker's CLOAD number cload (0: a machine-code loader) is reached,
// as the formats tell: BASIC's CLOAD"" never finds a program in the slow format (its reader would
// see runs of eight short periods and of four long ones, never a sync byte); the other way round,
// and a machine-code loader's load of a slow program, only a running ROM shows.
program_reach::how_t asked_how(const block_finding& asker, int cload, const block_finding& asked) {
    const bool slow = asked.tape_format == "slow";
    if (cload == 0) return slow ? program_reach::format_unseen : program_reach::asked;
    const size_t k = static_cast<size_t>(cload) - 1;
    const bool slow_asked = k < asker.slow_cloads.size() && asker.slow_cloads[k];
    if (slow && !slow_asked) return program_reach::never_found;
    return slow_asked && !slow ? program_reach::format_unseen : program_reach::asked;
}

// Why a program asked for in a format it is not in may not load (never_found: will not).
std::string format_failure(const std::string& rom, const program_reach& r, size_t number,
                           const std::vector<block_finding>& blocks) {
    const block_finding& asker = blocks[static_cast<size_t>(r.by) - 1];
    const std::string asked = "program " + std::to_string(number);
    const std::string which = r.cload > 0 ? ordinal_cload(r.cload) : "its load";
    const std::string from = "On " + rom + ", program " + std::to_string(r.by) +
                             (asker.machine_code ? " (machine code)" : " (BASIC)") + " asks for " + asked + " with " + which;
    if (r.how == program_reach::never_found)
        return from + ", CLOAD\"\" without ,S: " + asked +
               " is in the ROM's slow format, and a slow program is never found by CLOAD\"\"; it needs CLOAD\"\",S typed";
    if (asker.machine_code)
        return from + ": " + asked + " is in the ROM's slow format, and whether that load asks for the slow format (as CLOAD\"\",S does) is seen only with --roms";
    return from + ", CLOAD with ,S: " + asked + " is in the ROM's fast format, and whether CLOAD\"\",S finds it is seen only with --roms; it needs CLOAD\"\" typed";
}

}  // namespace

bool calls_rom_load(const std::vector<unsigned char>& code) {
    for (size_t i = 0; i + 2 < code.size(); ++i)
        for (unsigned char op : CALLS)
            for (unsigned entry : TAPE_LOAD_ENTRIES)
                if (code[i] == op && code[i + 1] == (entry & 0xFF) && code[i + 2] == entry >> 8) return true;
    return false;
}

std::vector<bool> basic_slow_cloads(const std::vector<unsigned char>& data, int start) {
    // Lines: next-line pointer (2 bytes, 0 ends the text), line number (2), tokens up to a 0.
    std::vector<bool> slow;
    size_t at = 0;
    while (at + 4 <= data.size()) {
        const int next = data[at] | data[at + 1] << 8;
        if (next == 0) break;
        bool quoted = false, in_cload = false, comma = false;
        for (at += 4; at < data.size() && data[at] != 0; ++at) {
            const unsigned char c = data[at];
            if (c == '"') quoted = !quoted;
            else if (quoted) continue;
            else if (c == TOKEN_REM) {
                while (at + 1 < data.size() && data[at + 1] != 0) ++at;
            } else if (c == TOKEN_CLOAD) {
                slow.push_back(false), in_cload = true, comma = false;
            } else if (c == ':') {
                in_cload = false;
            } else if (in_cload && c == ',') {
                comma = true;
            } else if (in_cload && comma && c == 'S') {
                slow.back() = true;
            } else if (c != ' ') {
                comma = false;
            }
        }
        ++at;
        if (next - start != static_cast<int>(at)) break;  // the links no longer follow the text
    }
    return slow;
}

int basic_cloads(const std::vector<unsigned char>& data, int start) {
    return static_cast<int>(basic_slow_cloads(data, start).size());
}

std::vector<program_reach> reach_without_roms(const std::vector<block_finding>& blocks, bool v10, double speed,
                                              const person_figures& person) {
    std::vector<program_reach> out(blocks.size());
    runner_state runner;
    bool asked = false;
    for (size_t i = 1; i < blocks.size(); ++i) {
        const block_finding& prev = blocks[i - 1];
        program_reach& r = out[i];
        r.how = program_reach::asked;
        if (!prev.whole || !prev.header) {
            // Not knowing what the program before is, nor where it ends, claims nothing for the rest.
            for (size_t k = i; k < blocks.size(); ++k) out[k].how = program_reach::unread, out[k].by = static_cast<int>(i);
            break;
        }
        const after_load a = after(prev, static_cast<int>(i), asked, v10, runner);
        asked = a.what == after_load::asks;
        r.by = a.by;
        r.cload = a.cload;
        r.stopped = a.stopped;
        r.block_seconds = tape_seconds(blocks[i].from_seconds, speed);
        if (a.what == after_load::asks) {
            r.how = asked_how(blocks[static_cast<size_t>(a.by) - 1], a.cload, blocks[i]);
            continue;
        }
        // Ready at once after the handover (for a program that starts itself: should it return at once).
        const double handover = tape_seconds(prev.from_seconds + prev.load_seconds, speed);
        r.ready_seconds = handover + READY_AFTER_HANDOVER_SECONDS;
        r.slow = blocks[i].tape_format == "slow";
        r.typed_seconds = r.ready_seconds + seconds_to_return(person, r.slow);
        const double listens = listening_seconds(handover, person, r.slow);
        r.if_it_returns = a.what == after_load::unseen;
        const bool in_sync = a.what == after_load::ready && finds_sync_in_time(blocks[i], listens, speed);
        if (listens <= r.block_seconds || in_sync) r.how = program_reach::typed_again;
        else if (a.what == after_load::unseen) r.how = program_reach::unseen;
        else if (listens >= tape_seconds(blocks[i].fast_seconds, speed)) r.how = program_reach::late;
        else r.how = program_reach::near;
        if (listens > r.block_seconds && blocks[i].dollar_seconds >= 0)
            r.sync_end_seconds = tape_seconds(blocks[i].dollar_seconds, speed);
        if (r.how != program_reach::typed_again) r.fix = retyping_fix(person);
    }
    return out;
}

std::string reach_failure(const std::string& rom, const program_reach& r, size_t number,
                          const std::vector<block_finding>& blocks, const person_figures& person) {
    const std::string by = "program " + std::to_string(r.by);
    if (r.how == program_reach::never_found || r.how == program_reach::format_unseen)
        return format_failure(rom, r, number, blocks);
    if (r.how == program_reach::unread)
        return "On " + rom + ", program " + std::to_string(r.by) +
               " was not read whole from the recording: what it does once loaded, and so how program " +
               std::to_string(number) + " is reached, only --roms shows";
    if (r.how == program_reach::unseen)
        return "On " + rom + ", " + by +
               (blocks[static_cast<size_t>(r.by) - 1].machine_code ? " starts itself and calls no tape load of the ROM's"
                                                                    : " (BASIC) runs with no CLOAD left") +
               ": whether it asks for program " + std::to_string(number) +
               " is seen only with --roms; should it return to Ready, CLOAD\"\" typed again at " +
               format("%.2f s", r.typed_seconds) + " comes after that program's block began, at " +
               format("%.2f s", r.block_seconds) + ": " + r.fix;
    const bool basic = r.by > 0 && !blocks[static_cast<size_t>(r.by) - 1].machine_code;
    const std::string who = r.stopped ? by + (basic ? " (BASIC)" : " (machine code)") + " stops at Ready after its first CLOAD"
                                      : by + " does not start itself and the Oric is back at Ready";
    if (r.how == program_reach::near)
        return "On " + rom + ", " + who + " (Ready at " + format("%.2f s", r.ready_seconds) + "); " + retyped_command(r.slow) +
               " typed again at " +
               format("%.2f s", r.typed_seconds) + " has the ROM listen as program " + std::to_string(number) +
               "'s leader plays: whether it still finds it is seen only with --roms; " + r.fix;
    return typed_late_reason(rom, who, r.ready_seconds, r.typed_seconds, number, r.block_seconds, person, r.slow);
}
