#include "check/text_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "check/report_words.h"

namespace {

void header(const findings& f, std::ostream& out) {
    const double length = f.rate > 0 ? static_cast<double>(f.samples) / f.rate : 0;
    if (!f.from_file) {
        out << f.name << ": " << f.rate << " Hz, " << seconds_text(length) << "\n";
        return;
    }
    out << f.name << ": " << f.format << ", ";
    if (f.channels == 1) out << "mono";
    else
        out << f.channels << " channels (the loudest, channel " << f.channel + 1
            << (f.channels == 2 ? (f.channel == 0 ? ", left" : ", right") : "") << ", is used)";
    out << " at " << f.rate << " Hz, " << seconds_text(length)
        << (f.cut_short ? " (cut short: the header declares more audio)" : "") << "\n";
}

void block(const block_finding& b, std::ostream& out) {
    out << "  Block " << b.number << ": " << (b.named ? "\"" + b.name + "\"" : "(its name was not read)") << "\n";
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
    switch (b.verdict) {
    case verdict_kind::not_reached: out << "    verdict: not reached\n"; return;
    case verdict_kind::only_just:
        out << "    verdict: loads, but only just: periods come within " << format("%.1f us", b.nearest_us)
            << " of the loader's limits, and it loaded at every phase of the processor tried, not surely at all\n";
        return;
    case verdict_kind::loads: out << "    verdict: loads\n"; return;
    case verdict_kind::fails: break;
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
    if (!t.measurable) out << "  At " << rate << " Hz the periods cannot keep their timing: no speed is measured.\n";
    else if (!t.shifted) out << "  The periods are spread around their classes, not shifted together: no speed is measured.\n";
    else out << "  The player runs " << player_speed(t.stretch) << ".\n";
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
    if (f.blocks.empty()) out << "  No program block found.\n";
    out << "  Playing time: " << format("%.2f s", static_cast<double>(f.samples) / f.rate) << "\n";
    level(f.level, out);
    timing(f.timing, f.rate, out);
    margins(f.margins, out);
    if (f.player_off != 0) {
        if (f.margins.state == margin_finding::found)
            out << "  The player is too " << (f.player_off > 0 ? "slow" : "fast") << " by " << percent(f.player_off) << ".\n";
        else
            out << "  The player is too " << (f.player_off > 0 ? "slow" : "fast") << " by about " << percent(f.player_off) << ".\n";
    }
    out << "  Result: " << (f.all_load ? "every block loads." : "this file will not load.") << "\n";
}
