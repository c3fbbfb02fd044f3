/*
 * Reports what merging several takes of one tape gave, as one line of JSON or as indented text.
 * The JSON branch writes and returns, and the text follows for the other case. Both walk the
 * programs in order and number them from 1, but the text cuts a long list of doubtful bytes short
 * where the JSON gives them all.
 */
#include "check/reports/takes_report.h"

#include "check/findings/report_words.h"

namespace {

// Control characters are dropped, not escaped: a name with a tab between a and b comes out as ab.
// The cast keeps bytes from 0x80 up, which a signed char would make negative.
std::string quoted_json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 32) continue;
        out += c;
    }
    return out + "\"";
}

}  // namespace

void write_takes_report(const merged_tape& t, const std::vector<std::string>& names, const std::string& saved,
                        const std::string& error, bool json, std::ostream& out) {
    // Limits the text only: of 20 doubtful bytes it shows 8 and an ellipsis, after the full count.
    constexpr size_t SHOWN = 8;
    if (json) {
        out << "{\"takes\":[";
        for (size_t k = 0; k < names.size(); ++k) out << (k ? "," : "") << quoted_json(names[k]);
        out << "],\"programs\":[";
        for (size_t i = 0; i < t.programs.size(); ++i) {
            const merged_program& m = t.programs[i];
            out << (i ? "," : "") << "{\"number\":" << i + 1 << ",\"name\":" << quoted_json(printable(m.program.name))
                << ",\"start\":" << m.program.start << ",\"end\":" << m.program.end << ",\"per_take\":[";
            for (size_t k = 0; k < m.takes.size(); ++k) out << (k ? "," : "") << quoted_json(m.takes[k]);
            out << "],\"doubtful_bytes\":[";
            for (size_t d = 0; d < m.doubtful.size(); ++d)
                out << (d ? "," : "") << "{\"address\":" << m.doubtful[d].address << ",\"why\":" << quoted_json(m.doubtful[d].why) << "}";
            out << "]}";
        }
        // The exit value is 1 when a byte stays doubtful or no TAP could be written, else 0.
        out << "],\"saved_tap\":" << (saved.empty() ? "null" : quoted_json(saved))
            << ",\"save_error\":" << (error.empty() ? "null" : quoted_json(error)) << ",\"exit\":" << (t.doubtful() || !error.empty() ? 1 : 0)
            << "}\n";
        return;
    }
    out << "Takes of one tape: " << names.size() << "\n";
    for (size_t i = 0; i < t.programs.size(); ++i) {
        const merged_program& m = t.programs[i];
        out << "  program " << i + 1 << " \"" << printable(m.program.name) << "\", " << hex4(m.program.start) << " to "
            << hex4(m.program.end) << ":";
        // A program's takes are matched to the names by position, so names must be at least as
        // long as m.takes.
        for (size_t k = 0; k < m.takes.size(); ++k) out << (k ? "; " : " ") << names[k] << " " << m.takes[k];
        out << "\n";
        if (m.doubtful.empty()) {
            out << "    every byte read surely by some take\n";
            continue;
        }
        out << "    " << m.doubtful.size() << " bytes stay doubtful:";
        for (size_t d = 0; d < m.doubtful.size() && d < SHOWN; ++d)
            out << (d ? ", " : " ") << hex4(m.doubtful[d].address) << " (" << m.doubtful[d].why << ")";
        out << (m.doubtful.size() > SHOWN ? ", ..." : "") << "\n";
    }
    if (!saved.empty()) out << "  The programs merged are written to " << saved << ".\n";
    if (!error.empty()) out << "  No TAP written: " << error << ".\n";
}
