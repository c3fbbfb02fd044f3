/*
 * Turns a person's reaction and key times into the moment the ROM listens again after a load, the
 * advice built on that moment, and the cycle counts the emulated keyboard types with. The figures
 * go from the option text through parse_person into the options, and person_of fills in the
 * defaults for whatever is unset. The estimates and the bench's typing both start from the same
 * person_figures, so a change to the pacing must be made in both. The functions keep no state
 * between calls.
 */
#include "check/session/person_at_keyboard.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "check/findings/report_words.h"
#include "oric/keyboard.h"

namespace {

constexpr double TYPICAL_HOLD_SECONDS = 0.1;
constexpr double CYCLES_PER_SECOND = 1e6;
// Figures beyond these are no person at a keyboard (and would overflow the bench's clock).
constexpr double MOST_REACTION_SECONDS = 60, LEAST_KEY_SECONDS = 0.03, MOST_KEY_SECONDS = 5;

uint64_t cycles(double seconds) { return static_cast<uint64_t>(std::llround(seconds * CYCLES_PER_SECOND)); }

bool seconds_in(const std::string& text, double low, double high, double& value) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod reads an empty text as 0 with end at its terminator, so only the empty test rejects
    // it. NaN would pass both range comparisons, hence isfinite. value is untouched on failure.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high) return false;
    value = v;
    return true;
}

}  // namespace

const char* const RETYPED = "CLOAD\"\"\r";

const char* retyped_command(bool slow) { return slow ? "CLOAD\"\",S" : "CLOAD\"\""; }

int retyped_keystrokes(bool slow) {
    int keystrokes = 0;
    const std::string typed = std::string(retyped_command(slow)) + "\r";
    for (const char* c = typed.c_str(); *c; ++c) {
        oric::Key key;
        bool shift = false;
        oric::Keyboard::key_for(*c, key, shift);
        // A quote costs two, SHIFT and the key, so CLOAD"" and RETURN make 5 + 4 + 1 = 10.
        keystrokes += shift ? 2 : 1;
    }
    return keystrokes;
}

double seconds_to_return(const person_figures& person, bool slow) {
    // The first key goes down as the reaction ends, so n keystrokes span n - 1 intervals: 1.35 + 9
    // * 0.28 = 3.87 s by default.
    return person.reaction_seconds + (retyped_keystrokes(slow) - 1) * person.key_seconds;
}

double hold_seconds(const person_figures& person) { return std::min(TYPICAL_HOLD_SECONDS, person.key_seconds / 2); }

double listening_seconds(double handover_seconds, const person_figures& person, bool slow) {
    return handover_seconds + READY_AFTER_HANDOVER_SECONDS + seconds_to_return(person, slow) +
           (slow ? LISTENS_AFTER_SLOW_RETURN_SECONDS : LISTENS_AFTER_RETURN_SECONDS);
}

std::string retyping_fix(const person_figures& person) {
    const double needed = listening_seconds(0, person);
    // Counted from a handover at 0: the default person needs 0.005 + 3.87 + 0.05 = 3.925 s, within
    // the pause of about 4.99 s, so -p is advised.
    if (needed <= LONG_PAUSE_SECONDS)
        return "convert with -p, which leaves " + format("%.2f s", LONG_PAUSE_SECONDS) +
               " of silence after each program, and type CLOAD\"\" at Ready for each part";
    return "typing CLOAD\"\" takes " + format("%.2f s", needed) + " from Ready, more than the " +
           format("%.2f s", LONG_PAUSE_SECONDS) +
           " of silence -p leaves: stop the player when Ready shows and start it again once CLOAD\"\" is typed";
}

std::string typed_late_reason(const std::string& rom, const std::string& who, double ready_seconds, double typed_seconds,
                              size_t program, double block_seconds, const person_figures& person, bool slow) {
    return "On " + rom + ", " + who + " (Ready at " + format("%.2f s", ready_seconds) + "); " + retyped_command(slow) +
           " typed again at " +
           format("%.2f s", typed_seconds) + ", " + format("%.2f s", typed_seconds - ready_seconds) +
           " after Ready, comes after program " + std::to_string(program) + "'s block began, at " +
           format("%.2f s", block_seconds) + ": " + retyping_fix(person);
}

oric::Retyping retyping_of(const person_figures& person) {
    oric::Retyping r;
    r.enabled = true;
    r.reaction = cycles(person.reaction_seconds);
    r.pace.hold = cycles(hold_seconds(person));
    // Hold and gap add up to one keystroke: 280000 cycles by default, held for 100000 and released
    // for 180000. hold_seconds is at most half a key, so this unsigned subtraction cannot wrap.
    r.pace.gap = cycles(person.key_seconds) - r.pace.hold;
    r.pace.shift_lead = cycles(person.key_seconds);
    return r;
}

person_figures person_of(const check_options& options) {
    person_figures p;
    if (options.person_reaction_seconds) p.reaction_seconds = *options.person_reaction_seconds;
    if (options.person_key_seconds) p.key_seconds = *options.person_key_seconds;
    return p;
}

bool parse_person(const std::string& text, check_options& options, std::string& error) {
    const size_t comma = text.find(',');
    person_figures p;
    // The split is at the first comma; a second one stays in the key part, which seconds_in then
    // rejects.
    if (comma == std::string::npos || !seconds_in(text.substr(0, comma), 0, MOST_REACTION_SECONDS, p.reaction_seconds) ||
        !seconds_in(text.substr(comma + 1), LEAST_KEY_SECONDS, MOST_KEY_SECONDS, p.key_seconds)) {
        error = "--person takes REACTION,KEY in seconds (reaction from 0 to 60, a key from 0.03 to 5), not \"" + text + "\"";
        return false;
    }
    // Stored only once both halves have passed, so a bad text leaves options unchanged.
    options.person_reaction_seconds = p.reaction_seconds;
    options.person_key_seconds = p.key_seconds;
    return true;
}
