// The person at the keyboard: when a load ends at Ready and more of the tape is to come, they
// see Ready, take a moment, and type CLOAD"" and RETURN. The session on the real ROMs has them
// type on the emulated keyboard; the stand-in without ROMs reckons with the same figures.
#pragma once
#include <string>

#include "check/playing/check_options.h"
#include "oric/full_bench.h"

/// How quickly the person reacts and types. The defaults are the keystroke-level model's
/// (Card, Moran and Newell, "The keystroke-level model for user performance time with
/// interactive systems", Communications of the ACM 23(7), 1980): M, the mental act of
/// preparing for a command, 1.35 s; K, one keystroke of an average non-secretarial typist
/// (about 40 words a minute), 0.28 s, SHIFT counting as a keystroke of its own.
struct person_figures {
    double reaction_seconds = 1.35;  ///< from Ready showing to the first key going down
    double key_seconds = 0.28;       ///< from one key going down to the next
};

/// The person a check is asked for: the figures of options where it sets them, else the model's.
person_figures person_of(const check_options& options);

/// What the person types again: CLOAD"" and RETURN.
extern const char* const RETYPED;

/// The command the person types for a program: CLOAD"", or CLOAD"",S for one in the ROM's slow
/// format (which CLOAD"" never finds).
const char* retyped_command(bool slow);

/// Keystrokes of RETYPED, SHIFT counted for each quote: C L O A D SHIFT " SHIFT " RETURN, 10;
/// with slow, of CLOAD"",S and RETURN, 12.
int retyped_keystrokes(bool slow = false);

/// Seconds from Ready showing to RETURN going down: the reaction, then every keystroke before
/// RETURN; with slow, of CLOAD"",S.
double seconds_to_return(const person_figures& person, bool slow = false);

/// How long a key is held of its keystroke's time: a typist's key goes down for about a tenth of
/// a second (the ROM, scanning every 10 ms, needs two scans), or half the keystroke when shorter.
double hold_seconds(const person_figures& person);

/// Seconds from a program's handover to Ready on the screen, as the real ROMs take them (5 ms).
constexpr double READY_AFTER_HANDOVER_SECONDS = 0.005;
/// Seconds from RETURN going down to the ROM's tape routine listening, as the real ROMs take them
/// (48 ms on ROM 1.1, 51 ms on ROM 1.0).
constexpr double LISTENS_AFTER_RETURN_SECONDS = 0.05;
/// The same for CLOAD"",S, whose slow set-up takes longer (87 ms on ROM 1.1, 92 ms on ROM 1.0).
constexpr double LISTENS_AFTER_SLOW_RETURN_SECONDS = 0.09;
/// The silence -p leaves after each program: 220000 samples at 44.1 kHz.
constexpr double LONG_PAUSE_SECONDS = 220000.0 / 44100;

/// When the ROM listens again after a load handed over at handover_seconds, Ready showing and
/// the person typing CLOAD"" (with slow, CLOAD"",S) and RETURN.
double listening_seconds(double handover_seconds, const person_figures& person, bool slow = false);

/// What makes a program load that the person types for too late: -p where its pause leaves them
/// the time, else stopping the player until CLOAD"" is typed.
std::string retyping_fix(const person_figures& person);

/// Why a program is not loaded in time: "On ROM 1.1, program 1 returns to Ready (Ready at 1.07 s);
/// CLOAD"" typed again at 4.94 s, 3.87 s after Ready, comes after program 2's block began, at
/// 1.41 s: " and the fix. who says what led to Ready ("program 1 returns to Ready"); slow: the
/// program is in the slow format, typed for with CLOAD"",S.
std::string typed_late_reason(const std::string& rom, const std::string& who, double ready_seconds, double typed_seconds,
                              size_t program, double block_seconds, const person_figures& person, bool slow = false);

/// The full bench's person, with these figures.
oric::Retyping retyping_of(const person_figures& person);

/// Reads "REACTION,KEY" in seconds (e.g. "1.35,0.28") into options; false with the reason in error.
bool parse_person(const std::string& text, check_options& options, std::string& error);
