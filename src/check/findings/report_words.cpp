/*
 * Turns numbers and tallies into the short phrases that judging and the reporters share, most of
 * them through format() and its single printf conversion.
 */
#include "check/findings/report_words.h"

#include <cmath>
#include <cstdio>

// f must hold exactly one conversion, for a double; text beyond 63 characters is cut.
std::string format(const char* f, double a) {
    char text[64];
    std::snprintf(text, sizeof text, f, a);
    return text;
}

std::string hex2(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", v & 0xFF);
    return text;
}

std::string hex4(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", v & 0xFFFF);
    return text;
}

std::string seconds_text(double seconds) { return format("%.3f s", seconds); }

// The sign is dropped, so a caller that needs the direction adds it in words, as player_speed()
// does.
std::string percent(double fraction) { return format("%.1f%%", std::fabs(fraction) * 100); }

std::string player_speed(double fast) {
    // Below 0.05% the figure would round to 0.0%.
    if (std::fabs(fast) < 0.0005) return "at the right speed";
    return percent(fast) + (fast > 0 ? " fast" : " slow");
}

std::string a_class(int c) { return (c == 8 ? "an " : "a ") + std::to_string(c); }

// "loads at 35 of 40 start phases on ROM 1.0, 38 of 40 on ROM 1.1": the ROMs where some failed.
std::string phases_text(const std::vector<phase_tally>& phases) {
    std::string text;
    for (const phase_tally& t : phases) {
        // A ROM that loaded at every phase tried is left out, so the text is empty when none
        // failed.
        if (t.count() == t.tried) continue;
        text += text.empty() ? "loads at " + std::to_string(t.count()) + " of " + std::to_string(t.tried) + " start phases on "
                             : ", " + std::to_string(t.count()) + " of " + std::to_string(t.tried) + " on ";
        text += t.rom;
    }
    return text;
}
