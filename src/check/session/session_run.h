// The whole session on the real ROMs, as the user lives it: one Oric from power-on through the
// whole recording, CLOAD"" typed once, every later program loaded only when the machine asks for
// it (or Ready shows with the time to type CLOAD"" again), at every start phase.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "check/playing/check_options.h"
#include "check/playing/emulated_load.h"
#include "oric/full_bench.h"

/// One ROM's session at every start phase.
struct rom_session {
    std::string rom;                     ///< "ROM 1.0" or "ROM 1.1"
    bool v10 = false;                    ///< ROM 1.0
    size_t phases = 0;                   ///< start phases tried (one, when it shows the machine never asking for a program)
    std::vector<uint64_t> loaded;        ///< per program: bit k set when it loaded (and started, if it should) at phase k
    uint64_t whole = 0;                  ///< bit k set when every program did
    std::vector<block_outcome> outcome;  ///< per program: its first failure, at the lowest phase that has one
    std::vector<std::string> failed_at;  ///< per program: that phase, as said ("start phase 3 of 40"); empty for the first
    std::vector<std::string> never_asked;  ///< per program: why the machine never asked for it (with the fix); empty when it did
    oric::FullBenchResult first;         ///< the session at phase 0, as it went (each load's bytes kept)
    std::vector<std::vector<int>> differing;  ///< per program: the addresses loaded otherwise at some later phase
};

/// Runs the session of tape on every ROM asked for at every start phase, expecting the programs
/// of expected in order, each loaded by load_by_sample[i] when given, and with CLOAD"",S where
/// slow[i] (the ROM's slow format).
std::vector<rom_session> run_sessions(const oric::TapeEdges& tape, const oric_roms& roms, const check_options& options,
                                      const std::vector<oric::TapProgram>& expected,
                                      const std::vector<uint64_t>& load_by_sample, const std::vector<bool>& slow = {});

/// Why program `missing` (from 0) never loaded in result because nothing asked for it, with the
/// fix; empty when the machine did ask (it then failed to load it).
std::string never_asked_reason(const oric::FullBenchResult& result, const std::vector<oric::TapProgram>& expected,
                               size_t missing, bool v10);
