#include "check/reports/text_report.h"

#include <sstream>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "check/findings/report_words.h"

namespace {

// The ROMs judged and what stood for them: "ROM 1.0 and ROM 1.1 (real ROMs)", "ROM 1.1 (the stand-in for ROM 1.1)".
std::string roms_judged(const findings& f) {
    std::string list;
    for (size_t i = 0; i < f.roms.size(); ++i) list += (i == 0 ? "" : i + 1 == f.roms.size() ? " and " : ", ") + f.roms[i];
    const bool one = f.roms.size() == 1;
    if (f.real_roms) return list + (one ? " (real ROM)" : " (real ROMs)");
    return list + (one ? " (the stand-in for " + list + ")" : " (the stand-ins for both)");
}

// The opening line of the report. A rate of 0 gives a length of 0 instead of a division by zero,
// and a signal that came from no file has no format or channels to tell.
void header(const findings& f, std::ostream& out) {
    const double length = f.rate > 0 ? static_cast<double>(f.samples) / f.rate : 0;
    if (!f.from_file) {
        out << f.name << ": " << f.rate << " Hz, " << seconds_text(length) << "\n";
        return;
    }
    // Channels are held from 0 and shown from 1. Only a file of two has sides: channel 0 of two
    // reads "channel 1, left", while channel 0 of four is plain "channel 1".
    out << f.name << ": " << f.format << ", ";
    if (f.channels == 1) out << "mono";
    else if (f.identical_channels) out << f.channels << " identical channels (read as one)";
    else
        out << f.channels << " channels (channel " << f.channel + 1
            << (f.channels == 2 ? (f.channel == 0 ? ", left" : ", right") : "") << ", which reads best, is used)";
    out << " at " << f.rate << " Hz, " << seconds_text(length)
        << (f.cut_short ? " (cut short: the header declares more audio)" : "") << "\n";
}


// "CLOAD"" typed again at 4.94 s, 3.87 s after Ready" (with slow, CLOAD"",S).
std::string typed_again(double typed, double ready, bool slow = false) {
    // The first literal is made a std::string because two char pointers cannot be joined with +.
    // ready must be the earlier time: the difference is shown as the wait after Ready.
    return std::string(slow ? "CLOAD\"\",S" : "CLOAD\"\"") + " typed again at " + format("%.2f s", typed) + ", " + format("%.2f s", typed - ready) + " after Ready";
}

// Why a file whose blocks all load somewhere may fail: the phases where some failed, else what the
// first block that may fail says (bytes doubtful, though it loaded at every phase).
std::string may_fail_reason(const findings& f) {
    // Tried in turn: the file's own phase tallies, the first block in doubt that has a text, and
    // last the first block's tallies. The last step may still give an empty string.
    const std::string phases = phases_text(f.phases);
    if (!phases.empty()) return phases;
    for (const block_finding& b : f.blocks)
        if (b.verdict == verdict_kind::may_fail && !b.what.empty()) return b.what;
    return phases_text(f.blocks.empty() ? f.phases : f.blocks[0].phases);
}

// Tells one ROM's session: the commands typed, then each program's outcome. typed_slow is indexed
// along with typed_seconds once it holds a true, so it must then be as long.
void session(const session_finding& s, std::ostream& out) {
    // What follows is the first phase's session; where the others went otherwise, it says so.
    // Each CLOAD as typed, where a slow program had CLOAD"",S typed for it.
    const bool slow = std::find(s.typed_slow.begin(), s.typed_slow.end(), true) != s.typed_slow.end();
    // The note on start phases is only for a session tried at several of them where some did not
    // load every program. With 8 tried and 8 whole the first speaks for all, and nothing is added.
    out << "  The session on " << s.rom
        << (s.phases > 1 && s.whole < s.phases ? " at the first of " + std::to_string(s.phases) + " start phases (every program loaded at " +
                                     std::to_string(s.whole) + " of them)"
                               : "")
        << ", from power-on:" << (slow ? "" : " CLOAD\"\" typed at");
    // Without a slow program the command is named once and the times follow: typed at 0.50 s, 4.94
    // s. With one, each time carries its own command, since they differ.
    for (size_t k = 0; k < s.typed_seconds.size(); ++k) {
        out << (k ? ", " : " ");
        if (slow) out << (s.typed_slow[k] ? "CLOAD\"\",S" : "CLOAD\"\"") << (k ? " at " : " typed at ");
        out << format("%.2f s", s.typed_seconds[k]);
    }
    out << "\n";
    for (size_t i = 0; i < s.programs.size(); ++i) {
        // The program number is the position in the list, counted from 1; asked_by uses the same
        // count to point back to the program that asked.
        const session_program& p = s.programs[i];
        out << "    program " << i + 1 << ": ";
        if (!p.loaded) {
            out << "not loaded";
            // Late only where its block is known to have begun before: else typed in time, and
            // the load failed all the same.
            if (p.typed_seconds >= 0)
                out << " (" << typed_again(p.typed_seconds, p.ready_seconds)
                    << (p.block_seconds >= 0 && p.block_seconds < p.typed_seconds
                            ? ", after its block began at " + format("%.2f s", p.block_seconds)
                            : "")
                    << ")";
            out << "\n";
            continue;
        }
        // The cases are tested in order: a program not typed for names its asker, a time that is
        // not negative means typed again, and what is left was typed for the first time, slow or
        // not. asked_by is read only in the first case.
        out << "loaded at " << format("%.2f s", p.seconds)
            << (!p.typed ? " (asked for by program " + std::to_string(p.asked_by) + ")"
                : p.typed_seconds >= 0 ? " (" + typed_again(p.typed_seconds, p.ready_seconds) + ")"
                : p.slow               ? " (CLOAD\"\",S typed)"
                                       : " (CLOAD\"\" typed)")
            << (p.started ? ", started" : "") << ", then " << p.next << "\n";
    }
}

// The bytes of a ROM-format program not read surely: "$0812 (parity error), $0813 ..." (the first few).
void doubtful_bytes(const block_finding& b, std::ostream& out) {
    // The count before the list is the full one; only the addresses after it stop at 8, with an
    // ellipsis when there are more.
    constexpr size_t SHOWN = 8;
    if (b.doubtful.empty()) return;
    out << "    " << b.doubtful.size() << (b.doubtful.size() == 1 ? " doubtful byte: " : " doubtful bytes: ");
    for (size_t i = 0; i < b.doubtful.size() && i < SHOWN; ++i)
        out << (i ? ", " : "") << hex4(b.doubtful[i].address) << " (" << b.doubtful[i].why << ")";
    out << (b.doubtful.size() > SHOWN ? ", ..." : "") << "\n";
}

// The table starts at "first" for 1, so n - 1 is used only within 1 to 5. Outside it the digits
// are used: 6 gives "6th".
std::string ordinal(int n) {
    static const char* const words[] = {"first", "second", "third", "fourth", "fifth"};
    return n >= 1 && n <= 5 ? words[n - 1] : std::to_string(n) + "th";
}

// One program's way in, as the stand-in reckons it.
std::string reach_line(const program_reach& r) {
    // Both pieces are made before the switch and used by some cases only. Where a case leaves them
    // out, by or block_seconds may hold its mark for none without reaching the report.
    const std::string by = "program " + std::to_string(r.by);
    const std::string after_block = ", after its block began at " + format("%.2f s", r.block_seconds);
    switch (r.how) {
    case program_reach::typed_first: return "CLOAD\"\" typed at the start";
    case program_reach::asked:
        // A cload above 0 says which of the asking program's CLOADs it was; otherwise the asker is
        // told as one that calls the ROM's load itself.
        if (r.cload > 0) return "asked for by " + by + "'s " + ordinal(r.cload) + " CLOAD";
        return "asked for by " + by + ", which starts itself and calls the ROM's tape load";
    case program_reach::typed_again:
        // if_it_returns marks a guess: the program may be asked for by the one before, and the
        // typing holds only if that one goes back to Ready. It therefore adds words both before
        // and after. A negative sync_end_seconds leaves out the last part.
        return (r.if_it_returns ? "asked for by " + by + ", or else " : "") + typed_again(r.typed_seconds, r.ready_seconds, r.slow) +
               (r.if_it_returns ? ", should it return to Ready at once" : "") +
               (r.sync_end_seconds >= 0 ? ", as its leader plays, in time for its sync, which ends at " + format("%.2f s", r.sync_end_seconds) : "");
    case program_reach::late: return "too late: " + typed_again(r.typed_seconds, r.ready_seconds, r.slow) + after_block;
    case program_reach::near:
        return "perhaps too late: " + typed_again(r.typed_seconds, r.ready_seconds, r.slow) + ", as its leader plays from " +
               format("%.2f s", r.block_seconds);
    case program_reach::unread: return "unseen: program " + std::to_string(r.by) + " was not read whole";
    case program_reach::never_found:
        return "never found: " + by + "'s " + ordinal(r.cload) + " CLOAD is CLOAD\"\", which never finds a slow program";
    case program_reach::format_unseen: return "unseen: whether " + by + " asks for it in its format only --roms shows";
    case program_reach::unseen:
        return "unseen: " + by + " starts itself; should it return to Ready at once, " +
               typed_again(r.typed_seconds, r.ready_seconds, r.slow) + after_block;
    }
    return "";
}

// Compares the sentences that would be printed, not the fields. Two ROMs thus count as alike when
// the reader would see the same text: typing times of 4.941 s and 4.943 s both read 4.94 s and do
// not split them. A field that reach_line does not show makes no difference here.
bool same_reach(const stand_in_reach& a, const stand_in_reach& b) {
    if (a.programs.size() != b.programs.size()) return false;
    for (size_t i = 0; i < a.programs.size(); ++i)
        if (reach_line(a.programs[i]) != reach_line(b.programs[i])) return false;
    return true;
}

// Two neighbouring ROMs with the same lines are told under one heading. Only pairs are joined,
// which is enough for two ROMs; a third like them would get its own heading.
void reach(const std::vector<stand_in_reach>& reached, std::ostream& out) {
    for (size_t k = 0; k < reached.size(); ++k) {
        // The bound is tested first, so that the last entry is not compared with one past the end;
        // the heading below reads k + 1 only when this holds.
        const bool both = k + 1 < reached.size() && same_reach(reached[k], reached[k + 1]);
        out << "  How the programs are reached on " << reached[k].rom << (both ? " and " + reached[k + 1].rom : "")
            << (both ? " (the stand-ins" : " (the stand-in") << ", from the headers and the silences):\n";
        for (size_t i = 0; i < reached[k].programs.size(); ++i)
            out << "    program " << i + 1 << ": " << reach_line(reached[k].programs[i]) << "\n";
        // The second of the pair has been told already and is skipped.
        if (both) ++k;
    }
}

// Tells what is known of one block, from its name to its verdict. A part that was not read is left
// out, and the verdict always comes last, because most cases of the switch return from there.
void block(const block_finding& b, std::ostream& out) {
    out << "  Block " << b.number << ": " << (b.named ? "\"" + b.name + "\"" : "(its name was not read)") << "\n";
    if (!b.tape_format.empty())
        out << "    the ROM's " << (b.tape_format == "slow" ? "slow format (CSAVE ,S)" : "fast format (CSAVE)") << ": load it with "
            << b.command << "\n";
    // The size decoded is held against the declared one only with the header read and the block
    // whole; otherwise one of the two figures would mean nothing. A difference is told as
    // information and does not change the verdict.
    if (b.header) {
        out << "    addresses " << hex4(b.start) << " to " << hex4(b.end) << ", " << std::max(b.declared, 0) << " bytes"
            << (b.machine_code ? ", machine code" : ", BASIC") << (b.autostart ? ", starts itself" : "") << "\n";
        if (b.whole)
            out << "    decoded " << b.decoded << " bytes of the " << std::max(b.declared, 0) << " declared"
                << (static_cast<int>(b.decoded) != b.declared ? " (they differ: the Oric loads the bytes sent)" : "")
                << "\n";
    }
    // A page of 0 means that no loader of the converter's was found, as for a ROM-format program,
    // so there is no variant or speed to tell.
    if (b.page > 0) {
        out << "    " << (b.booster ? "booster loader (-m)" : "full loader") << " at " << (b.f16 ? "F16" : "standard")
            << " speed, loader page " << hex2(b.page) << "\n";
        if (!b.loader_difference.empty()) out << "    not the converter's own loader: " << b.loader_difference << "\n";
    }
    if (b.whole)
        out << "    loads in " << format("%.2f s", b.load_seconds) << " (from " << seconds_text(b.from_seconds) << ")\n";
    if (b.oric_only)
        out << "    read by the emulated Oric alone, which loaded it at " << seconds_text(b.oric_seconds)
            << ": the reading could not place it\n";
    doubtful_bytes(b, out);
    // Every verdict but fails prints its line and returns. fails breaks out of the switch to the
    // longer wording below it, so a new verdict must return too or it would be reported as a
    // failure.
    switch (b.verdict) {
    case verdict_kind::not_reached: out << "    verdict: not reached\n"; return;
    case verdict_kind::only_just:
        out << "    verdict: loads, but only just: periods come within " << format("%.1f us", b.nearest_us)
            << " of the loader's limits, and it loaded at every phase of the processor tried, not surely at all\n";
        return;
    case verdict_kind::loads: out << "    verdict: loads\n"; return;
    case verdict_kind::may_fail:
        // For these causes what is printed as a sentence of its own, after a full stop; there is
        // no faulty place in the signal to point to.
        if (b.cause == cause_kind::typed_late || b.cause == cause_kind::asker_unseen) {
            out << "    verdict: may fail. " << b.what << ".\n";
            return;
        }
        // A doubt about the phase, or one with no text, is explained by the tallies of this block;
        // another cause by its own text.
        out << "    verdict: may fail: " << (b.cause == cause_kind::phase || b.what.empty() ? phases_text(b.phases) : b.what) << "\n";
        if (!b.emulated_on.empty()) out << "    the emulated Oric (" << b.emulated_on << "): " << b.emulated_failure << "\n";
        return;
    case verdict_kind::fails: break;
    }
    // These causes lie in how the program is asked for and not in its signal, so the time and
    // place that the general wording gives are left out.
    if (b.cause == cause_kind::never_asked || b.cause == cause_kind::typed_late || b.cause == cause_kind::asker_unseen) {
        out << "    verdict: WILL NOT LOAD. " << b.what << ".\n";
        return;
    }
    // The remaining causes have a place: when it went wrong, in which program, and what happened
    // there. The emulated Oric's own account follows where there is one.
    out << "    verdict: WILL NOT LOAD. At " << seconds_text(b.at_seconds) << ", in " << b.program << ", " << b.what << ".\n";
    if (!b.emulated_on.empty()) out << "    the emulated Oric (" << b.emulated_on << "): " << b.emulated_failure << "\n";
}

// Level and advice. Clipping and a very low level are tested apart from each other, each bringing
// its own advice, while a clean level gets the one line with its peak.
void level(const level_finding& l, std::ostream& out) {
    out << "  Level: peak " << format("%.1f dBFS", l.peak_dbfs);
    if (l.clipped_runs == 0) {
        out << ", not clipped.\n";
    } else {
        out << ", clipped: " << l.clipped_runs << " runs of samples at full scale, the longest " << l.longest_run
            << " samples.\n";
        out << "  The signal is clipped: lower the player's volume (or the recording level), and switch off any\n"
               "  loudness, bass boost or other sound effect.\n";
    }
    if (l.very_low) out << "  The level is very low: raise the player's volume (or the recording level).\n";
}

// Compares measured periods with the loader's classes, draws how far they are off, and tells the
// player's speed or why none is given. With no rows the whole section is left out, the speed too.
void timing(const timing_finding& t, int rate, std::ostream& out) {
    if (t.rows.empty()) return;
    out << "  Fast-format periods against the loader's classes:\n";
    out << "    written      its class       measured: shortest  typical  longest    count  in another class\n";
    // The limits are moved half a microsecond inwards before rounding, so that both figures lie
    // within the class: limits of 299.5 and 416.5 show as 300 to 416 us. The class written as 3
    // shows its upper limit only.
    for (const period_row& r : t.rows) {
        // The class's limits as whole microseconds within it.
        std::string window = r.written == 3 ? format("up to %.0f us", r.class_high_us - 0.5)
                                            : format("%.0f", r.class_low_us + 0.5) + format(" to %.0f us", r.class_high_us - 0.5);
        // snprintf cuts a line that is too long at 159 characters instead of writing past the
        // buffer.
        char line[160];
        std::snprintf(line, sizeof line, "    %d (%3.0f us)  %-15s %17.0f %8.0f %8.0f %8zu  %zu\n", r.written, r.written_us,
                      window.c_str(), r.shortest, r.typical, r.longest, r.count, r.outside);
        out << line;
    }
    out << "  How far the periods are off what was written:\n";
    // The fullest bin sets the scale for the bars, so it must be known before the first is drawn.
    // It is also the divisor below, so at least one bin must hold a period.
    size_t top = 0;
    for (const offset_bin& b : t.offsets) top = std::max(top, b.count);
    for (const offset_bin& b : t.offsets) {
        // t.bins is the percentage of the outermost bins, not their number. Those two are marked
        // <= and >=, as they stand for all that lies at or beyond them.
        std::string label = (b.percent == -t.bins ? "<=" : b.percent == t.bins ? ">=" : "  ") + format("%+3.0f%%", b.percent);
        // Rounded up, so the fullest bin has 40 marks and one with a single period still has a
        // mark: 1 of 1000 gives (40 + 999) / 1000 = 1. An empty bin gives 999 / 1000 = 0.
        size_t bar = (b.count * 40 + top - 1) / top;
        out << "    " << label << " " << std::string(bar, '#') << " " << b.count << "\n";
    }
    // Three things rule out a speed, and the first that applies is told: a rate too low, edges
    // that sit on the sample grid, and periods spread rather than shifted. A figure is given only
    // when none of them holds.
    if (!t.measurable) {
        out << "  At " << rate << " Hz the periods cannot keep their timing: no speed is measured.\n";
    } else if (t.snapped) {
        out << "  Every edge lies on the file's " << rate << " Hz sample grid, not where it was written: no speed is measured.\n";
    } else if (!t.shifted) {
        out << "  The periods are spread around their classes, not shifted together: no speed is measured.\n";
    } else {
        // At an asked speed of 1 what is heard is what is in the file, so one figure will do;
        // otherwise both are told.
        if (t.asked == 1)
            out << "  The player runs " << player_speed(t.speed) << ".\n";
        else
            out << "  The player runs " << player_speed(t.speed) << " in the file, " << player_speed(t.heard)
                << " at the speed asked (" << format("%.4g", t.asked) << ").\n";
    }
}

// What a sure load lacks: "less than 0.1 point of speed to spare fast (0.0%)", "no range of hysteresis (10% up to 10%)".
std::string narrow_margins(const margin_finding& m) {
    // Lists only the margins that are too narrow and joins them like the ROM names above; the
    // string is empty when none is. The least margin is held as a fraction, so times 100 makes it
    // points.
    std::vector<std::string> lacks;
    const std::string least = "less than " + format("%.1f point", SURE_SPEED_MARGIN * 100) + " of speed to spare ";
    if (m.narrow_slow()) lacks.push_back(least + "slow (" + percent(m.slow) + ")");
    if (m.narrow_fast()) lacks.push_back(least + "fast (" + percent(m.fast) + ")");
    if (m.narrow_hysteresis())
        lacks.push_back("no range of hysteresis (" + format("%.0f%%", m.bottom * 100) + " up to " + format("%.0f%%", m.top * 100) + ")");
    std::string text;
    for (size_t i = 0; i < lacks.size(); ++i) text += (i == 0 ? "" : i + 1 == lacks.size() ? " and " : ", ") + lacks[i];
    return text;
}

// Speaks for two of the states. In any other no margins were found, and the section stays silent.
void margins(const margin_finding& m, std::ostream& out) {
    if (m.state == margin_finding::unsure) {
        out << "  Margins: none; some periods already lie so near the loader's limits that the processor's phase\n"
               "  decides how they read.\n";
    } else if (m.state == margin_finding::found) {
        out << "  Margins: every block loads, whatever the processor's phase, from " << percent(m.slow) << " slow to "
            << percent(m.fast) << " fast";
        // Told only when the margins were measured around another speed than the file's own, as
        // the percentages then count from there.
        if (m.around_speed != 1) out << " (around speed " << format("%.4g", m.around_speed) << ")";
        out << ", and with a hysteresis from " << format("%.0f%%", m.bottom * 100) << " up to " << format("%.0f%%", m.top * 100)
            << " of the peak.\n";
    }
}

// A failing block's cause, in a few words.
std::string cause_words(const block_finding& b) {
    // The phrases follow a colon, and often a program's name, in the result line, so they start in
    // lower case and have no full stop.
    switch (b.cause) {
    case cause_kind::none: return "it does not load";
    case cause_kind::refused_page: return "its loader's page runs on no Oric";
    case cause_kind::loader_overwritten: return "it loads over its loader's page";
    case cause_kind::file_ends: return "the file ends before it does";
    case cause_kind::damaged: return "the file is damaged in it";
    case cause_kind::rom_misread: return "the ROM misreads it";
    case cause_kind::loader_misread: return "the loader misreads it";
    case cause_kind::phase: return "its periods lie near the loader's limits";
    case cause_kind::wrong_program: return "not the TAP's program";
    case cause_kind::never_asked: return "never asked for";
    case cause_kind::typed_late: return "CLOAD\"\" typed again too late";
    case cause_kind::asker_unseen: return "it may not be asked for in time";
    case cause_kind::parity: return "bytes fail their parity";
    case cause_kind::dropout: return "the signal drops out in it";
    case cause_kind::upside_down: return "the ROM reads it only the other way up";
    case cause_kind::emulated: return "the emulated Oric goes wrong";
    }
    return "";
}

// How one ROM judged fares: 0 it loads, 1 it may fail, 2 it will not load; and why, in short.
struct rom_fate {
    // A higher fate must be a worse one: fate_on compares them by size, and result uses the number
    // as an index into its three wordings.
    std::string rom;
    int fate = 0;
    std::string why;
};

// Whether a cause belongs to one ROM's session or to the block whatever the ROM.
bool session_cause(cause_kind c) {
    // A session's cause may hold on one ROM and not on another, so fate_on must not charge it to
    // all of them; it finds these through the reach or the tallies instead.
    return c == cause_kind::never_asked || c == cause_kind::typed_late || c == cause_kind::asker_unseen;
}

rom_fate fate_on(const findings& f, const std::string& rom) {
    rom_fate r{rom, 0, ""};
    // Only a strictly worse fate replaces the one held, so the first reason at the worst level
    // stays. If program 2 may fail and programs 3 and 4 will not load, the reason is program 3's.
    auto worse = [&](int fate, const block_finding& b, const std::string& why) {
        if (fate > r.fate) r = {rom, fate, b.program.empty() ? why : b.program + ": " + why};
    };
    // Programs and blocks are matched by position, so both sizes bound the loop. The test on the
    // ROM stands in the loop's condition, and another ROM's list is left at once.
    for (const stand_in_reach& reach : f.reached)
        for (size_t i = 0; reach.rom == rom && i < reach.programs.size() && i < f.blocks.size(); ++i) {
            const program_reach::how_t how = reach.programs[i].how;
            if (how == program_reach::late) worse(2, f.blocks[i], "CLOAD\"\" typed again too late");
            if (how == program_reach::never_found)
                worse(2, f.blocks[i], "a slow program, asked for with CLOAD\"\", which never finds it; it needs CLOAD\"\",S");
            if (how == program_reach::near || how == program_reach::unseen || how == program_reach::unread)
                worse(1, f.blocks[i], "it may not be asked for in time");
            if (how == program_reach::format_unseen) worse(1, f.blocks[i], "it may not be asked for in its format");
        }
    // Holds for one block at a time, over all ROMs and not only the one asked about. It tells a
    // failure that some ROM's tally shows from one that no tally shows.
    bool every_rom_loads_it = true;
    for (const block_finding& b : f.blocks) {
        // A block not reached was never put to the test, so it adds no reason of its own; leaving
        // here also leaves the flag true for the next block.
        if (b.verdict == verdict_kind::not_reached) continue;
        for (const phase_tally& t : b.phases) {
            // Must come before the test on the ROM: another ROM's failed phases have to clear the
            // flag as well, or that ROM's failure would be laid on this one.
            if (t.count() < t.tried) every_rom_loads_it = false;
            if (t.rom != rom || t.count() == t.tried) continue;
            // None loaded is a certain failure, while some is a doubt: 3 of 8 phases gives fate 1
            // and "it loads at 3 of 8 start phases".
            if (t.count() == 0) worse(2, b, b.cause == cause_kind::none ? "it does not load" : cause_words(b));
            else worse(1, b, "it loads at " + std::to_string(t.count()) + " of " + std::to_string(t.tried) + " start phases");
        }
        // A failure no ROM's emulation shows (a refused page, another program) is every ROM's.
        if (b.verdict == verdict_kind::fails && every_rom_loads_it && !session_cause(b.cause)) worse(2, b, cause_words(b));
        // Set back for the next block, or one block's failed phases would hide a later failure
        // that no tally shows.
        every_rom_loads_it = true;
    }
    return r;
}

// Writes the one sentence that sums up the file, from the first case that fits, so the order
// matters. Sure loads come first, then loads with narrow or no margins, then a file with no usable
// signal, where comparing ROMs would explain nothing. Only then do the ROMs count: different
// fates, a shared doubt, and last a failure.
void result(const findings& f, std::ostream& out) {
    const bool fails = std::any_of(f.blocks.begin(), f.blocks.end(), [](const block_finding& b) {
        return b.verdict == verdict_kind::fails || b.verdict == verdict_kind::not_reached;
    });
    std::vector<rom_fate> fates;
    bool differ = false;
    for (const std::string& rom : f.roms) {
        fates.push_back(fate_on(f, rom));
        // Comparing each with the first is enough: if none differs from it, they are all alike.
        differ = differ || fates.back().fate != fates.front().fate;
    }
    if (f.sure()) out << "  Result: every block loads on " << roms_judged(f) << ".\n";
    else if (f.all_load && f.margins.state == margin_finding::found)
        out << "  Result: loads, but only just: " << narrow_margins(f.margins) << ", so it may fail; judged on " << roms_judged(f)
            << ".\n";
    else if (f.all_load)
        out << "  Result: every block loads at every start phase tried, but only just, with no margin: it may fail;"
               " judged on " << roms_judged(f) << ".\n";
    else if (f.sound_only) out << "  Result: this file will not load: no Oric tape signal found.\n";
    else if (f.silent) out << "  Result: this file will not load: it is silent; check that the player plays and that the recording's input is on.\n";
    else if (f.highs_cut) out << "  Result: this file will not load: the highs are cut, so the tape signal's short pulses are gone; " << HIGHS_CUT_FIX << ".\n";
    else if (differ && !f.blocks.empty()) {
        // The ROMs differ: each one's fate, those that load first.
        static const char* const words[] = {"loads on ", "may fail on ", "will not load on "};
        // Goes over the fates from best to worst, keeping the ROMs' own order within each, which
        // gives for example "loads on ROM 1.1; will not load on ROM 1.0: ...".
        out << "  Result: ";
        bool first = true;
        for (int fate = 0; fate <= 2; ++fate)
            for (const rom_fate& r : fates)
                if (r.fate == fate) {
                    out << (first ? "" : "; ") << words[fate] << r.rom << (r.why.empty() ? "" : ": " + r.why);
                    first = false;
                }
        out << "; judged on " << roms_judged(f) << ".\n";
    } else if (!fails && !f.blocks.empty()) {
        // The ROMs share one fate here, so the first speaks for all; there must be at least one.
        // Its reason is used only when the phase tallies have nothing to say.
        const std::string why = fates.front().why;
        out << "  Result: this file may fail: " << (phases_text(f.phases).empty() && !why.empty() ? why : may_fail_reason(f))
            << "; judged on " << roms_judged(f) << ".\n";
    } else {
        // Never asked for on every ROM (a slow program behind CLOAD""): that is the reason.
        const std::string why = fates.empty() ? "" : fates.front().why;
        // The reason is repeated in the result only when some block fails because it is never
        // asked for; for other failures the block's own verdict has told it.
        const bool never = std::any_of(f.blocks.begin(), f.blocks.end(), [](const block_finding& b) {
            return b.verdict == verdict_kind::fails && b.cause == cause_kind::never_asked;
        });
        out << "  Result: this file will not load" << (never && !why.empty() ? ": " + why : "") << "; judged on " << roms_judged(f)
            << ".\n";
    }
}

}  // namespace

// Gives the result as a bare sentence for use outside this report: the heading, the line breaks at
// the end and any break within are taken out of what result writes.
std::string result_line(const findings& f) {
    std::ostringstream out;
    result(f, out);
    std::string line = out.str();
    const std::string head = "  Result: ";
    // rfind with position 0 looks at the start of the line only, so the heading is removed there
    // and nowhere else.
    if (line.rfind(head, 0) == 0) line.erase(0, head.size());
    while (!line.empty() && line.back() == '\n') line.pop_back();
    // A result over two lines is one sentence.
    std::string joined;
    // A line break and the indent after it become a single space, so "may fail;" and "  judged on"
    // on the next line join as "may fail; judged on".
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\n') {
            joined += line[i];
            continue;
        }
        joined += ' ';
        while (i + 1 < line.size() && line[i + 1] == ' ') ++i;
    }
    return joined;
}

// Sets the order of the report. An input error leaves one line, a ROM error the heading and one
// line; otherwise the details come first and the result after them, with the lines on a saved TAP
// at the very end.
void write_text_report(const findings& f, std::ostream& out) {
    if (!f.error.empty()) {
        out << f.name << (f.unjudged ? ": cannot be judged: " : ": cannot be read: ") << f.error << "\n";
        return;
    }
    header(f, out);
    if (!f.roms_error.empty()) {
        out << "  cannot use the ROMs: " << f.roms_error << "\n";
        return;
    }
    for (const block_finding& b : f.blocks) block(b, out);
    if (!f.low_rate.empty()) out << "  " << f.low_rate << "\n";
    // With no block, the reason is picked in the same order as in result: sound, silence, then cut
    // highs, so the two places agree.
    if (f.blocks.empty())
        out << (f.sound_only  ? "  No program block found: no Oric tape signal found, only sound (noise, music or speech).\n"
                : f.silent    ? "  No program block found: the file is silent.\n"
                : f.highs_cut ? "  No program block found: the signal repeats as a tape's leader does, but its short pulses are gone:\n"
                                "  the highs are cut (a worn or dirty tape head, a tone control, a cheap cable or a filter).\n"
                              : "  No program block found.\n");
    if (!f.exact_difference.empty())
        out << "  Information: at " << seconds_text(f.exact_at_seconds) << " the file is not as the converter writes it: "
            << f.exact_difference << ". The emulated Oric's load decides the verdict.\n";
    for (const session_finding& s : f.sessions) session(s, out);
    reach(f.reached, out);
    out << "  Playing time: " << format("%.2f s", static_cast<double>(f.samples) / f.rate) << "\n";
    level(f.level, out);
    timing(f.timing, f.rate, out);
    margins(f.margins, out);
    // 0 means that there is nothing to correct, and the sign gives the direction, above 0 being
    // too fast. Unless margins were found the figure is called "about".
    if (f.player_off != 0) {
        out << "  The player is too " << (f.player_off > 0 ? "fast" : "slow") << " by "
            << (f.margins.state == margin_finding::found ? "" : "about ") << percent(f.player_off) << ".\n";
    }
    // Stands after all the sections it sums up, so that a reader who wants only the verdict finds
    // it near the end.
    result(f, out);
    if (!f.saved_tap.empty()) out << "  The programs read are written to " << f.saved_tap << ".\n";
    if (!f.save_error.empty()) out << "  No TAP written: " << f.save_error << ".\n";
}
