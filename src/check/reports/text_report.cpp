#include "check/reports/text_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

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

void header(const findings& f, std::ostream& out) {
    const double length = f.rate > 0 ? static_cast<double>(f.samples) / f.rate : 0;
    if (!f.from_file) {
        out << f.name << ": " << f.rate << " Hz, " << seconds_text(length) << "\n";
        return;
    }
    out << f.name << ": " << f.format << ", ";
    if (f.channels == 1) out << "mono";
    else if (f.identical_channels) out << f.channels << " identical channels (read as one)";
    else
        out << f.channels << " channels (channel " << f.channel + 1
            << (f.channels == 2 ? (f.channel == 0 ? ", left" : ", right") : "") << ", which reads best, is used)";
    out << " at " << f.rate << " Hz, " << seconds_text(length)
        << (f.cut_short ? " (cut short: the header declares more audio)" : "") << "\n";
}

// "loads at 35 of 40 start phases on ROM 1.0, 38 of 40 on ROM 1.1": the ROMs where some failed.
std::string phases_text(const std::vector<phase_tally>& phases) {
    std::string text;
    for (const phase_tally& t : phases) {
        if (t.count() == t.tried) continue;
        text += text.empty() ? "loads at " + std::to_string(t.count()) + " of " + std::to_string(t.tried) + " start phases on "
                             : ", " + std::to_string(t.count()) + " of " + std::to_string(t.tried) + " on ";
        text += t.rom;
    }
    return text;
}

// Why a file whose blocks all load somewhere may fail: the phases where some failed, else what the
// first block that may fail says (bytes doubtful, though it loaded at every phase).
std::string may_fail_reason(const findings& f) {
    const std::string phases = phases_text(f.phases);
    if (!phases.empty()) return phases;
    for (const block_finding& b : f.blocks)
        if (b.verdict == verdict_kind::may_fail && !b.what.empty()) return b.what;
    return phases_text(f.blocks.empty() ? f.phases : f.blocks[0].phases);
}

void session(const session_finding& s, std::ostream& out) {
    // Each CLOAD as typed, where a slow program had CLOAD"",S typed for it.
    const bool slow = std::find(s.typed_slow.begin(), s.typed_slow.end(), true) != s.typed_slow.end();
    out << "  The session on " << s.rom << ", from power-on:" << (slow ? "" : " CLOAD\"\" typed at");
    for (size_t k = 0; k < s.typed_seconds.size(); ++k) {
        out << (k ? ", " : " ");
        if (slow) out << (s.typed_slow[k] ? "CLOAD\"\",S" : "CLOAD\"\"") << (k ? " at " : " typed at ");
        out << format("%.2f s", s.typed_seconds[k]);
    }
    out << "\n";
    for (size_t i = 0; i < s.programs.size(); ++i) {
        const session_program& p = s.programs[i];
        out << "    program " << i + 1 << ": ";
        if (!p.loaded) {
            out << "not loaded\n";
            continue;
        }
        out << "loaded at " << format("%.2f s", p.seconds)
            << (p.typed ? (p.slow ? " (CLOAD\"\",S typed)" : " (CLOAD\"\" typed)") : " (asked for by program " + std::to_string(p.asked_by) + ")")
            << (p.started ? ", started" : "") << ", then " << p.next << "\n";
    }
}

// The bytes of a ROM-format program not read surely: "$0812 (parity error), $0813 ..." (the first few).
void doubtful_bytes(const block_finding& b, std::ostream& out) {
    constexpr size_t SHOWN = 8;
    if (b.doubtful.empty()) return;
    out << "    " << b.doubtful.size() << (b.doubtful.size() == 1 ? " doubtful byte: " : " doubtful bytes: ");
    for (size_t i = 0; i < b.doubtful.size() && i < SHOWN; ++i)
        out << (i ? ", " : "") << hex4(b.doubtful[i].address) << " (" << b.doubtful[i].why << ")";
    out << (b.doubtful.size() > SHOWN ? ", ..." : "") << "\n";
}

void block(const block_finding& b, std::ostream& out) {
    out << "  Block " << b.number << ": " << (b.named ? "\"" + b.name + "\"" : "(its name was not read)") << "\n";
    if (!b.tape_format.empty())
        out << "    the ROM's " << (b.tape_format == "slow" ? "slow format (CSAVE ,S)" : "fast format (CSAVE)") << ": load it with "
            << b.command << "\n";
    if (b.header) {
        out << "    addresses " << hex4(b.start) << " to " << hex4(b.end) << ", " << std::max(b.declared, 0) << " bytes"
            << (b.machine_code ? ", machine code" : ", BASIC") << (b.autostart ? ", starts itself" : "") << "\n";
        if (b.whole)
            out << "    decoded " << b.decoded << " bytes of the " << std::max(b.declared, 0) << " declared"
                << (static_cast<int>(b.decoded) != b.declared ? " (they differ: the Oric loads the bytes sent)" : "")
                << "\n";
    }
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
    switch (b.verdict) {
    case verdict_kind::not_reached: out << "    verdict: not reached\n"; return;
    case verdict_kind::only_just:
        out << "    verdict: loads, but only just: periods come within " << format("%.1f us", b.nearest_us)
            << " of the loader's limits, and it loaded at every phase of the processor tried, not surely at all\n";
        return;
    case verdict_kind::loads: out << "    verdict: loads\n"; return;
    case verdict_kind::may_fail:
        out << "    verdict: may fail: " << (b.what.empty() ? phases_text(b.phases) : b.what) << "\n";
        if (!b.emulated_on.empty()) out << "    the emulated Oric (" << b.emulated_on << "): " << b.emulated_failure << "\n";
        return;
    case verdict_kind::fails: break;
    }
    if (b.cause == cause_kind::never_asked) {
        out << "    verdict: WILL NOT LOAD. " << b.what << ".\n";
        return;
    }
    out << "    verdict: WILL NOT LOAD. At " << seconds_text(b.at_seconds) << ", in " << b.program << ", " << b.what << ".\n";
    if (!b.emulated_on.empty()) out << "    the emulated Oric (" << b.emulated_on << "): " << b.emulated_failure << "\n";
}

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

void timing(const timing_finding& t, int rate, std::ostream& out) {
    if (t.rows.empty()) return;
    out << "  Fast-format periods against the loader's classes:\n";
    out << "    written      its class       measured: shortest  typical  longest    count  in another class\n";
    for (const period_row& r : t.rows) {
        // The class's limits as whole microseconds within it.
        std::string window = r.written == 3 ? format("up to %.0f us", r.class_high_us - 0.5)
                                            : format("%.0f", r.class_low_us + 0.5) + format(" to %.0f us", r.class_high_us - 0.5);
        char line[160];
        std::snprintf(line, sizeof line, "    %d (%3.0f us)  %-15s %17.0f %8.0f %8.0f %8zu  %zu\n", r.written, r.written_us,
                      window.c_str(), r.shortest, r.typical, r.longest, r.count, r.outside);
        out << line;
    }
    out << "  How far the periods are off what was written:\n";
    size_t top = 0;
    for (const offset_bin& b : t.offsets) top = std::max(top, b.count);
    for (const offset_bin& b : t.offsets) {
        std::string label = (b.percent == -t.bins ? "<=" : b.percent == t.bins ? ">=" : "  ") + format("%+3.0f%%", b.percent);
        size_t bar = (b.count * 40 + top - 1) / top;
        out << "    " << label << " " << std::string(bar, '#') << " " << b.count << "\n";
    }
    if (!t.measurable) {
        out << "  At " << rate << " Hz the periods cannot keep their timing: no speed is measured.\n";
    } else if (t.snapped) {
        out << "  Every edge lies on the file's " << rate << " Hz sample grid, not where it was written: no speed is measured.\n";
    } else if (!t.shifted) {
        out << "  The periods are spread around their classes, not shifted together: no speed is measured.\n";
    } else {
        if (t.asked == 1)
            out << "  The player runs " << player_speed(t.speed) << ".\n";
        else
            out << "  The player runs " << player_speed(t.speed) << " in the file, " << player_speed(t.heard)
                << " at the speed asked (" << format("%.4g", t.asked) << ").\n";
    }
}

void margins(const margin_finding& m, std::ostream& out) {
    if (m.state == margin_finding::unsure) {
        out << "  Margins: none; some periods already lie so near the loader's limits that the processor's phase\n"
               "  decides how they read.\n";
    } else if (m.state == margin_finding::found) {
        out << "  Margins: every block loads, whatever the processor's phase, from " << percent(m.slow) << " slow to "
            << percent(m.fast) << " fast";
        if (m.around_speed != 1) out << " (around speed " << format("%.4g", m.around_speed) << ")";
        out << ", and with a hysteresis from " << format("%.0f%%", m.bottom * 100) << " up to " << format("%.0f%%", m.top * 100)
            << " of the peak.\n";
    }
}

}  // namespace

void write_text_report(const findings& f, std::ostream& out) {
    if (!f.error.empty()) {
        out << f.name << ": cannot be read: " << f.error << "\n";
        return;
    }
    header(f, out);
    if (!f.roms_error.empty()) {
        out << "  cannot use the ROMs: " << f.roms_error << "\n";
        return;
    }
    for (const block_finding& b : f.blocks) block(b, out);
    if (!f.low_rate.empty()) out << "  " << f.low_rate << "\n";
    if (f.blocks.empty())
        out << (f.sound_only ? "  No program block found: no Oric tape signal found, only sound (noise, music or speech).\n"
                             : "  No program block found.\n");
    if (!f.exact_difference.empty())
        out << "  Information: at " << seconds_text(f.exact_at_seconds) << " the file is not as the converter writes it: "
            << f.exact_difference << ". The emulated Oric's load decides the verdict.\n";
    for (const session_finding& s : f.sessions) session(s, out);
    if (f.basic_asks_unseen)
        out << "  A BASIC program is followed by more programs: each block is checked on its own, and whether the\n"
               "  program asks for the next ones is seen only with --roms. ROM 1.0 stops a BASIC program at Ready\n"
               "  after its first CLOAD: on ROM 1.0 convert with -p and type CLOAD\"\" for each part.\n";
    out << "  Playing time: " << format("%.2f s", static_cast<double>(f.samples) / f.rate) << "\n";
    level(f.level, out);
    timing(f.timing, f.rate, out);
    margins(f.margins, out);
    if (f.player_off != 0) {
        out << "  The player is too " << (f.player_off > 0 ? "fast" : "slow") << " by "
            << (f.margins.state == margin_finding::found ? "" : "about ") << percent(f.player_off) << ".\n";
    }
    const bool fails = std::any_of(f.blocks.begin(), f.blocks.end(), [](const block_finding& b) {
        return b.verdict == verdict_kind::fails || b.verdict == verdict_kind::not_reached;
    });
    if (f.sure()) out << "  Result: every block loads on " << roms_judged(f) << ".\n";
    else if (f.all_load && f.rom_10_may_stop)
        out << "  Result: every block loads on " << roms_judged(f) << ", but it may fail on ROM 1.0, which stops the BASIC\n"
               "  program at Ready after its first CLOAD: check with --roms to see the whole session.\n";
    else if (f.all_load)
        out << "  Result: every block loads at every start phase tried, but only just, with no margin: it may fail;"
               " judged on " << roms_judged(f) << ".\n";
    else if (f.sound_only) out << "  Result: this file will not load: no Oric tape signal found.\n";
    else if (!fails && !f.blocks.empty())
        out << "  Result: this file may fail: " << may_fail_reason(f) << "; judged on " << roms_judged(f) << ".\n";
    else out << "  Result: this file will not load; judged on " << roms_judged(f) << ".\n";
    if (!f.saved_tap.empty()) out << "  The programs read are written to " << f.saved_tap << ".\n";
    if (!f.save_error.empty()) out << "  No TAP written: " << f.save_error << ".\n";
}
