// Checking one recording: will each program block load on an Oric, and how well is the timing kept.
#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "audio/recording.h"
#include "oric/tap_programs.h"

/// Exit status of a check.
enum check_status {
    CHECK_LOADS = 0,       ///< every block would load
    CHECK_FAILS = 1,       ///< a block would not load
    CHECK_UNREADABLE = 2,  ///< the file cannot be read as audio
};

/// How the recording is played into the emulated Oric.
struct check_options {
    double hysteresis = 0.10;  ///< the comparator's hysteresis, a fraction of the peak
    double highpass_hz = 0;    ///< corner of a coupling high-pass ahead of it; 0 for none
    double speed = 1;          ///< playback speed against nominal (1.01: 1% fast)
    std::string roms_dir;      ///< folder of basic10.rom and basic11b.rom; empty: the loader on a stand-in ROM
    bool rom_10 = true;        ///< play into ROM 1.0 (Oric-1)
    bool rom_11 = true;        ///< play into ROM 1.1 (Atmos)
    std::vector<oric::TapProgram> programs;  ///< what should load, from --tap; empty: what the file carries
    bool margins = true;       ///< find the speed and hysteresis ranges within which every block loads
    std::function<void(double done_seconds, double total_seconds)> progress;
};

/// Checks samples (one channel, full scale at -1 and 1) at rate Hz with the default model and writes the report to out.
check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate, std::ostream& out);

/// Checks samples at rate Hz under options and writes the report to out.
check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate,
                           const check_options& options, std::ostream& out);

/// Checks a recording read from a file, naming its format and channel first.
check_status check_recording(const std::string& name, const recording& r, const check_options& options, std::ostream& out);
