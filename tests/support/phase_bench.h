// The real ROMs' bench at every start phase the checker tries, run apart from the checker, for
// tests to hold its verdicts to.
#pragma once
#include <string>
#include <vector>

#include "check/session/person_at_keyboard.h"
#include "oric/tap_programs.h"

/// Per program of want: whether it loaded right (matched, and started where it starts itself)
/// at every start phase on both ROMs of roms_dir, the programs before it too. The tape is the
/// WAV at path as the Oric's input hears it (held sample by sample below 8000 Hz, as the checker
/// judges such a file); CLOAD"",S is typed for a slow tape, and CLOAD"" again at Ready where the
/// tape leaves a person the time; the tape played at speed (a factor). Empty when the WAV or the
/// ROMs cannot be read.
std::vector<bool> bench_loads_at_every_phase(const std::string& path, const std::vector<oric::TapProgram>& want, bool slow,
                                             const std::string& roms_dir, double speed = 1.0);

/// The same, counted: per ROM (1.0, then 1.1), per program of want, at how many start phases it
/// loaded right, the programs before it too; the person at the keyboard as given (the checker's
/// by default). Empty when the WAV or the ROMs cannot be read.
std::vector<std::vector<size_t>> bench_phases_loaded(const std::string& path, const std::vector<oric::TapProgram>& want,
                                                     bool slow, const std::string& roms_dir, double speed = 1.0,
                                                     const person_figures& person = {});
