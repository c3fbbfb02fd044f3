// What a check is asked: the model of the way from the player to the Oric, the ROMs, and the report.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/playing/start_phases.h"
#include "oric/tap_programs.h"

/// Exit status of a check.
enum check_status {
    CHECK_LOADS = 0,       ///< every block would load
    CHECK_FAILS = 1,       ///< a block would not load
    CHECK_UNREADABLE = 2,  ///< the file cannot be read as audio
};

/// How the recording is played into the emulated Oric, and how the report is written.
struct check_options {
    double hysteresis = 0.10;  ///< the comparator's hysteresis, a fraction of the peak
    double highpass_hz = 0;    ///< corner of a coupling high-pass ahead of it; 0 for none
    double speed = 1;          ///< playback speed against nominal (1.01: 1% fast)
    std::string roms_dir;      ///< folder of basic10.rom and basic11b.rom; empty: the loader on a stand-in ROM
    bool rom_10 = true;        ///< play into ROM 1.0 (Oric-1)
    bool rom_11 = true;        ///< play into ROM 1.1 (Atmos)
    std::vector<oric::TapProgram> programs;  ///< what should load, from --tap; empty: what the file carries
    bool margins = true;       ///< find the speed and hysteresis ranges within which every block loads
    size_t phases = START_PHASES;  ///< tape start phases tried (at most START_PHASES); fewer only where speed beats certainty, as in fuzzing
    unsigned jobs = 0;         ///< threads for the emulated runs; 0: every core. The report is the same whatever it is
    /// The person at the keyboard as asked (--person): seconds from Ready to their first key, and
    /// per keystroke; unset, the model's own (check/session/person_at_keyboard.h).
    std::optional<double> person_reaction_seconds, person_key_seconds;
    bool json = false;         ///< write the report as JSON, not as text
    /// Told as stretches of the recording are judged: how far into it, of how long, in seconds, and
    /// the blocks judged so far (called from any thread, one call at a time); empty: not told.
    std::function<void(double done_seconds, double total_seconds, size_t blocks)> progress;
};
